// The settings file: keys, defaults and parsing; the recipients list; the window place;
// the executable a previous update put aside; the installation settings and the command line.
#include "app/CommandLine.h"
#include "app/InstallSettings.h"
#include "app/Settings.h"
#include "base/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qp;
using namespace qp::app;

// Lets googletest print a QString as quoted text in a failure. It must stay in the global
// namespace, outside the unnamed one below: googletest finds it by argument-dependent lookup in
// the namespace of QString, which does not look into unnamed namespaces.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// The same for lists, with each item in quotes, so that an empty item or a stray space can be seen
// in a failure.
void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list)
        *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

namespace {

// Gives each test its own temporary directory and a Settings on a file that does not exist until
// write() makes it. Settings is built once, while the tests rewrite the file under it, so they
// rely on each read seeing the file as it is now.
class SettingsTest : public ::testing::Test {
protected:
    // Replaces the whole file, so no key of an earlier case survives. It returns nothing because
    // ASSERT_TRUE can only leave a void function; a failure there ends write(), not the test that
    // called it. The QFile closes on return, before Settings reads the path.
    void write(const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The raw bytes, for checks on how the file is written. A file that can't be opened gives a
    // marker, so it isn't mistaken for an empty one.
    QByteArray text() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The order of these three members matters: path is built from dir and settings from path, and
    // members are initialised in the order they are declared. The directory is removed when the
    // test ends.
    QTemporaryDir dir;
    QString path = dir.filePath("QuorPelmora.ini");
    Settings settings{path};
};

TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    // The argument is the password to use when the file has none; it comes back unchanged below.
    const db::ConnectionParams c = settings.readConnection("instpass");
    EXPECT_EQ(c.host, "localhost");
    EXPECT_EQ(c.port, 3306);
    EXPECT_EQ(c.database, "Quorvane");
    EXPECT_EQ(c.user, "root");
    EXPECT_EQ(c.password, "instpass");
    EXPECT_EQ(c.tls, db::TlsOptions{});
    EXPECT_EQ(settings.readPosTls(), db::TlsOptions{});
    EXPECT_FALSE(settings.readAtivarEmail());
    EXPECT_TRUE(settings.readEmails().isEmpty());
    // The two switches have opposite defaults: with no file the server is on and e-mail is off.
    EXPECT_TRUE(settings.readAtivarServidor());
    EXPECT_EQ(settings.readUltimoArquivo(), "");
    EXPECT_FALSE(QFile::exists(path)); // reading never creates the file
}

// One file text and the four values read from it. A row that touches one key still checks the
// other three, so a key read from the wrong section would show.
struct KeyCase {
    const char *file;
    bool ativarServidor;
    bool ativarEmail;
    int porta;
    const char *servidor;
};

TEST_F(SettingsTest, ValuesAreParsedByTheirType)
{
    // A switch is on for a number other than 0, so 7 and -1 both count as on. An empty value gives
    // the default, here on for Ativar_Servidor and 3306 for Porta. Spaces around a value are
    // dropped, the case of sections and keys does not matter, and lines that are no setting are
    // passed over.
    const KeyCase cases[] = {
        {"[Servidor]\nAtivar_Servidor=0\n", false, false, 3306, "localhost"},
        {"[Servidor]\nAtivar_Servidor=7\n[Email]\nAtivar_Email=1\n", true, true, 3306, "localhost"},
        {"[Servidor]\nAtivar_Servidor=-1\n", true, false, 3306, "localhost"},
        {"[Servidor]\nAtivar_Servidor=\n", true, false, 3306, "localhost"},
        {"[Conexao]\nPorta=\nServidor=  erp.loja  \n", true, false, 3306, "erp.loja"},
        {"[Conexao]\nPorta= 3307 \n", true, false, 3307, "localhost"},
        {"[conexao]\nservidor=erp2\n[SERVIDOR]\nativar_servidor=0\n", false, false, 3306, "erp2"},
        {"garbage without sections\n=\n[\n", true, false, 3306, "localhost"},
        {"", true, false, 3306, "localhost"},
    };
    for (const KeyCase &k : cases) {
        write(k.file);
        SCOPED_TRACE(k.file);
        // Each of these files must also pass the start-up check, even the garbage and the empty
        // one: only a wrong value in a known key is refused.
        EXPECT_NO_THROW(settings.check(true));
        EXPECT_EQ(settings.readAtivarServidor(), k.ativarServidor);
        EXPECT_EQ(settings.readAtivarEmail(), k.ativarEmail);
        EXPECT_EQ(settings.readConnection({}).port, k.porta);
        EXPECT_EQ(settings.readConnection({}).host, k.servidor);
    }
}

// A number setting that holds no number is refused with its key and file, never taken as
// the default behind the operator's back; so is a port out of range.
TEST_F(SettingsTest, ANumberSettingThatIsNoNumberIsRefusedWithItsKey)
{
    // The key column is the piece the message must hold, section, key and value together. TLS is
    // stricter than the switches above: 2 is refused here, while Ativar_Servidor=7 counts as on.
    // Porta=70000 is a number but above 65535, the highest port.
    const struct {
        const char *file;
        const char *key;
    } cases[] = {
        {"[Conexao]\nPorta=abc\n", "[Conexao] Porta=abc"},
        {"[Conexao]\nPorta=70000\n", "[Conexao] Porta=70000"},
        {"[Servidor]\nAtivar_Servidor=nao\n", "[Servidor] Ativar_Servidor=nao"},
        {"[Email]\nAtivar_Email=sim\n", "[Email] Ativar_Email=sim"},
        {"[Display]\nWidth=x\n", "[Display] Width=x"},
        {"[Conexao]\nTLS=2\n", "[Conexao] TLS=2"},
        {"[Pelmora]\nTLS=sim\n", "[Pelmora] TLS=sim"},
    };
    for (const auto &c : cases) {
        write(c.file);
        SCOPED_TRACE(c.file);
        try {
            settings.check(true);
            // Reached only when check() let the value through. The exception is caught by hand
            // instead of with EXPECT_THROW because its message is checked too.
            ADD_FAILURE() << "accepted";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(c.key)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
    write("[Conexao]\nPorta=abc\n");
    EXPECT_THROW(settings.readConnection({}), Error); // edited while running: refused at the next connection too

    // An explicitly named file must be there, and any file there must be readable.
    QFile::remove(path);
    // The argument says whether the file has to exist: the same missing file passes with false and
    // fails with true.
    EXPECT_NO_THROW(settings.check(false));
    EXPECT_THROW(settings.check(true), Error);
    if (::geteuid() != 0) { // root reads whatever the mode
        write("[Conexao]\nPorta=3306\n");
        // Leaves the owner the right to write but not to read. The file exists and can't be opened
        // for reading, which is refused even when it is not required.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        EXPECT_THROW(settings.check(false), Error);
    }
    // A directory at the path is not the same as a missing file, so it is refused even with false.
    EXPECT_THROW(Settings(dir.path()).check(false), Error);
}

// Each section's TLS for its own connections: the ERP's "Conexao", the point of sale's "Pelmora".
TEST_F(SettingsTest, TlsIsReadPerSection)
{
    // The two sections get opposite switches and different certificates, so a mix-up between them
    // would show. The spaces around the first path must go, and the second path is kept although
    // its TLS is off.
    write("[Conexao]\nTLS=1\nTLS_CA= /etc/quorpelmora/erp-ca.pem \n[Pelmora]\nTLS=0\nTLS_CA=/etc/ssl/pdv.pem\n");
    // The extra brackets are needed: the preprocessor would take the comma inside the braces as
    // one between macro arguments.
    EXPECT_EQ(settings.readConnection({}).tls, (db::TlsOptions{true, "/etc/quorpelmora/erp-ca.pem"}));
    EXPECT_EQ(settings.readPosTls(), (db::TlsOptions{false, "/etc/ssl/pdv.pem"}));
    // This replaces the whole file, so "Conexao" is gone and its TLS falls back to the default
    // instead of borrowing from "Pelmora". TLS=1 without a certificate path is accepted and leaves
    // the path empty.
    write("[Pelmora]\nTLS=1\n");
    EXPECT_EQ(settings.readConnection({}).tls, db::TlsOptions{});
    EXPECT_EQ(settings.readPosTls(), (db::TlsOptions{true, ""}));
}

TEST_F(SettingsTest, ConnectionPasswordInTheFileWinsOverTheInstallationDefault)
{
    write("[Conexao]\nServidor=db\nBase_Dados=Loja\nUsuario=integra\nSenha=s3cr3t\n");
    // The same argument as in the test without a file, but now Senha is in the file and must win
    // over it.
    const db::ConnectionParams c = settings.readConnection("instpass");
    EXPECT_EQ(c.host, "db");
    EXPECT_EQ(c.database, "Loja");
    EXPECT_EQ(c.user, "integra");
    EXPECT_EQ(c.password, "s3cr3t");
}

TEST(SettingsRecipients, SplitAndJoin)
{
    struct Case {
        QString value;
        QStringList lines;
    };
    const Case split[] = {
        {"", {}},
        {"a@x.com", {"a@x.com"}},
        {"a@x.com, b@y.com", {"a@x.com", "b@y.com"}},
        {" a@x.com ,b@y.com ", {"a@x.com", "b@y.com"}},
        {"a@x.com,,b@y.com", {"a@x.com", "", "b@y.com"}},
        {"a@x.com,", {"a@x.com", ""}},
        {",", {"", ""}},
    };
    for (const Case &c : split)
        EXPECT_EQ(Settings::SplitRecipients(c.value), c.lines) << c.value.toStdString();

    EXPECT_EQ(Settings::JoinRecipients({"a@x.com", "", "   ", "b@y.com"}), "a@x.com,b@y.com");
    EXPECT_EQ(Settings::JoinRecipients({" a@x.com"}), " a@x.com"); // kept unchanged
    EXPECT_EQ(Settings::JoinRecipients({"", " "}), "");
    EXPECT_EQ(Settings::JoinRecipients({}), "");
}

TEST_F(SettingsTest, EmailIsWrittenAsSwitchAndJoinedLines)
{
    write("[Email]\nEmails=a@x.com, b@y.com\n");
    EXPECT_EQ(settings.readEmails(), QStringList({"a@x.com", "b@y.com"}));
    // Writing back what was just read changes the form, not the addresses: the space after the
    // comma in the file is gone.
    settings.writeEmail(true, settings.readEmails());
    EXPECT_TRUE(text().contains("Emails=a@x.com,b@y.com"));
    EXPECT_TRUE(settings.readAtivarEmail());
    // The blank lines are dropped on writing. Otherwise the split, which keeps empty pieces, would
    // bring them back as recipients on the next read.
    settings.writeEmail(false, {"c@z.com", "", "d@z.com", "  "});
    EXPECT_FALSE(settings.readAtivarEmail());
    EXPECT_EQ(settings.readEmails(), QStringList({"c@z.com", "d@z.com"}));
}

TEST_F(SettingsTest, DisplayDefaultsCentreTheSizeJustRead)
{
    const QSize designed(800, 600), screen(1920, 1080);
    // WindowPlace holds top, left, width and height, in that order. Centred on the screen, top is
    // (1080 - 600) / 2 = 240 and left is (1920 - 800) / 2 = 560.
    EXPECT_EQ(settings.readDisplay(designed, screen), (WindowPlace{240, 560, 800, 600}));

    // Top and Left default from the stored size, not the designed one; odd differences
    // are divided as integers.
    write("[Display]\nWidth=1001\nHeight=501\n");
    // The odd sizes show the rounding: (1080 - 501) / 2 is 289.5 and gives 289, and (1920 - 1001)
    // / 2 is 459.5 and gives 459.
    EXPECT_EQ(settings.readDisplay(designed, screen), (WindowPlace{289, 459, 1001, 501}));

    // A stored place is taken as it is, even with a top above the screen. The empty Width and the
    // missing Height both fall back to the designed size.
    write("[Display]\nTop=-5\nLeft=10\nWidth=\n");
    EXPECT_EQ(settings.readDisplay(designed, screen), (WindowPlace{-5, 10, 800, 600}));
}

TEST_F(SettingsTest, DisplayIsWrittenTopLeftWidthHeight)
{
    write("[Email]\nAtivar_Email=1\n");
    settings.writeDisplay({10, 20, 300, 400});
    const QByteArray t = text();
    // The position of a text in the file, or -1 when it is missing. Top is therefore asserted to
    // be there first; after that, a missing later key gives -1 and fails its comparison with the
    // key before it.
    const auto at = [&](const char *s) { return t.indexOf(s); };
    ASSERT_GE(at("Top=10"), 0) << t.constData();
    EXPECT_LT(at("[Display]"), at("Top=10"));
    EXPECT_LT(at("Top=10"), at("Left=20"));
    EXPECT_LT(at("Left=20"), at("Width=300"));
    EXPECT_LT(at("Width=300"), at("Height=400"));
    EXPECT_TRUE(t.contains("Ativar_Email=1")); // other keys kept
    // With a designed size and a screen of 1 by 1 the defaults would be quite different, so these
    // numbers can only come from the file.
    EXPECT_EQ(settings.readDisplay({1, 1}, {1, 1}), (WindowPlace{10, 20, 300, 400}));
}

TEST_F(SettingsTest, PutAsideExecutableIsDeletedAndTheKeyEmptied)
{
    // The running executable's path, which need not exist here. It tells deleteUltimoArquivo which
    // directory and which name a put-aside file has to match.
    const QString exe = dir.filePath("QuorPelmora");
    const QString aside = dir.filePath("QuorPelmora_001.exe");
    // Opening for writing is enough to create the empty file, and the temporary QFile closes it at
    // the end of the statement.
    QFile(aside).open(QIODevice::WriteOnly);
    write(("[Update]\nUltimo_Arquivo=" + aside + "\n").toUtf8());

    // An empty result means nothing is left to delete. Otherwise the recorded path comes back, as
    // the next test shows.
    EXPECT_EQ(settings.deleteUltimoArquivo(exe), "");
    EXPECT_FALSE(QFile::exists(aside));
    EXPECT_EQ(settings.readUltimoArquivo(), "");
    EXPECT_TRUE(text().contains("Ultimo_Arquivo="));
}

TEST_F(SettingsTest, PutAsideExecutableThatCannotBeDeletedStaysRecorded)
{
    const QString exe = dir.filePath("QuorPelmora");
    // Already gone: the key stays and the next start tries again.
    const QString gone = dir.filePath("QuorPelmora_002.exe");
    write(("[Update]\nUltimo_Arquivo=" + gone + "\n").toUtf8());
    // A file that is already gone counts as not deleted: its path is returned and the key is left
    // alone.
    EXPECT_EQ(settings.deleteUltimoArquivo(exe), gone);
    EXPECT_EQ(settings.readUltimoArquivo(), gone);

    // A key edited to name any other file never deletes it.
    const QString other = dir.filePath("important.txt");
    QFile(other).open(QIODevice::WriteOnly);
    // The first path is in the executable's directory but its name does not fit; the second has a
    // fitting name in another directory. Either mismatch must leave the path recorded and
    // returned.
    for (const QString &victim : {other, QTemporaryDir().path() + "/QuorPelmora_003.exe"}) {
        write(("[Update]\nUltimo_Arquivo=" + victim + "\n").toUtf8());
        EXPECT_EQ(settings.deleteUltimoArquivo(exe), victim);
    }
    EXPECT_TRUE(QFile::exists(other));

    // An empty key means there is nothing to clean up, and gives the same empty result as a
    // successful deletion.
    write("[Update]\nUltimo_Arquivo=\n");
    EXPECT_EQ(settings.deleteUltimoArquivo(exe), "");
}

TEST(InstallSettingsTest, FileKeysWithEnvironmentOverrides)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    {
        // The inner block closes the file, and so flushes it, before Load reads it. It sets no
        // mail port, so the 465 below is the default.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Mail]\nHost=smtp.site\nUser=notify\nPassword=filepass\nSender=qp@site\nSupport=help@site\n"
                "CAFile=/etc/ssl/site.pem\n"
                "[Update]\nUser=quorvane\nPassword=updpass\n[Web]\nMaker=https://maker\nAbout=https://about\n"
                "[About]\nNotice=Feito por alguém\n[Erp]\nPassword=erppass\n");
    }
    // An environment built here and left empty, not the one of the process, so QP_ variables set
    // on the machine can't change the result.
    QProcessEnvironment env;
    InstallSettings s = InstallSettings::Load(path, env, true);
    EXPECT_EQ(s.mail.host, "smtp.site");
    EXPECT_EQ(s.mail.port, 465);
    EXPECT_EQ(s.mail.user, "notify");
    EXPECT_EQ(s.mail.password, "filepass");
    EXPECT_EQ(s.mail.sender, "qp@site");
    EXPECT_EQ(s.mail.caFile, "/etc/ssl/site.pem");
    EXPECT_EQ(s.supportAddress, "help@site");
    EXPECT_EQ(s.updateUser, "quorvane");
    EXPECT_EQ(s.updatePassword, "updpass");
    EXPECT_EQ(s.makerWebAddress, "https://maker");
    EXPECT_EQ(s.aboutWebAddress, "https://about");
    EXPECT_EQ(s.aboutNotice, "Feito por alguém");
    EXPECT_EQ(s.erpPasswordDefault, "erppass");

    env.insert("QP_MAIL_PASSWORD", "envpass");
    // Inserting an empty text is not the same as leaving the variable out: the variable is there,
    // so it replaces the password in the file with an empty one.
    env.insert("QP_ERP_PASSWORD", "");
    env.insert("QP_MAIL_PORT", "587");
    s = InstallSettings::Load(path, env, true);
    EXPECT_EQ(s.mail.password, "envpass");
    EXPECT_EQ(s.erpPasswordDefault, ""); // set but empty still overrides
    EXPECT_EQ(s.mail.port, 587);

    env.insert("QP_MAIL_PORT", "abc");
    // A port that is no number stops the load instead of falling back to the file or to 465.
    EXPECT_THROW(InstallSettings::Load(path, env, true), Error);
    // The last argument says whether the file must be there. When it need not be, a missing file
    // gives the defaults.
    EXPECT_THROW(InstallSettings::Load(dir.filePath("missing.ini"), {}, true), Error);
    EXPECT_EQ(InstallSettings::Load(dir.filePath("missing.ini"), {}, false).mail.port, 465);

    QProcessEnvironment withPath;
    withPath.insert("QP_INSTALL_SETTINGS", path);
    // The order for finding the file: a path given by the caller, then QP_INSTALL_SETTINGS, then
    // the fixed place under /etc.
    EXPECT_EQ(InstallSettings::ResolvePath({}, withPath), path);
    EXPECT_EQ(InstallSettings::ResolvePath("/x.ini", withPath), "/x.ini");
    EXPECT_EQ(InstallSettings::ResolvePath({}, {}), "/etc/quorpelmora/installation.ini");
}

// The file holds the mail and update passwords: one its group or others may read is
// reported for the start-up log; one the owner alone may read is not.
TEST(InstallSettingsTest, FileReadableByOthersGivesAWarning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Mail]\nPassword=filepass\n");
    }
    // The full text is compared, path included, because the operator has to see which file to
    // restrict.
    const QString warning = "Atenção: o arquivo de configurações da instalação " + path +
                            " pode ser lido por outros usuários; restrinja-o ao usuário do serviço (chmod 600).";
    // The modes are octal. One read bit outside the owner is enough: 0640 opens the file to the
    // group alone and 0604 to others alone, and both warn.
    const struct {
        mode_t mode;
        QStringList warnings;
    } cases[] = {
        {0644, {warning}}, {0640, {warning}}, {0604, {warning}}, {0600, {}}, {0400, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
        // Sets the mode outright, so the umask of whoever runs the tests has no say in the case.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        const InstallSettings s = InstallSettings::Load(path, {}, true);
        EXPECT_EQ(s.warnings, c.warnings);
        // The warning does not stop the load: the password is read whatever the mode.
        EXPECT_EQ(s.mail.password, "filepass");
    }
    EXPECT_EQ(InstallSettings::Load(dir.filePath("missing.ini"), {}, false).warnings, QStringList());
}

// The metrics page is off unless asked for, and local unless told otherwise; the
// environment wins over the file as for every other key; a wrong value stops the start.
TEST(InstallSettingsTest, MetricsKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    const struct {
        const char *file;
        std::vector<std::pair<const char *, const char *>> env;
        bool enabled;
        const char *listen; // nullptr: the load throws
    } cases[] = {
        {"", {}, false, "127.0.0.1:9464"},
        {"[Metrics]\nListen=0.0.0.0:9100\n", {}, false, "0.0.0.0:9100"},
        {"[Metrics]\nEnabled=1\nListen=monitor.local:9100\n", {}, true, "monitor.local:9100"},
        {"[Metrics]\nEnabled=1\nListen=0.0.0.0:9100\n",
         {{"QP_METRICS_ENABLED", "0"}, {"QP_METRICS_LISTEN", "10.0.0.5:9500"}},
         false,
         "10.0.0.5:9500"},
        {"[Metrics]\nEnabled=0\n", {{"QP_METRICS_ENABLED", "1"}}, true, "127.0.0.1:9464"},
        {"[Metrics]\nEnabled=1\nListen=0.0.0.0:9100\n",
         {{"QP_METRICS_ENABLED", ""}, {"QP_METRICS_LISTEN", ""}},
         false,
         "127.0.0.1:9464"},
        {"[Metrics]\nEnabled=yes\n", {}, false, nullptr},
        {"[Metrics]\nEnabled=0\n", {{"QP_METRICS_ENABLED", "2"}}, false, nullptr},
        {"[Metrics]\nListen=9464\n", {}, false, nullptr},
        {"[Metrics]\nListen=:9464\n", {}, false, nullptr},
        {"[Metrics]\nListen=127.0.0.1:0\n", {}, false, nullptr},
        {"[Metrics]\nListen=127.0.0.1:65536\n", {}, false, nullptr},
        {"[Metrics]\nListen=127.0.0.1:http\n", {}, false, nullptr},
        {"[Metrics]\nListen=[::1]:9464\n", {}, false, nullptr},
        {"", {{"QP_METRICS_LISTEN", "127.0.0.1"}}, false, nullptr},
    };
    for (const auto &c : cases) {
        QProcessEnvironment env;
        // The trace names the file text and the variables of the row on one line, as the rows have
        // no name of their own.
        QString trace = QString::fromUtf8(c.file).replace('\n', ' ');
        for (const auto &[name, value] : c.env) {
            env.insert(name, value);
            trace += QString(" %1=%2").arg(name, value);
        }
        SCOPED_TRACE(trace.toStdString());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        // The rows that must throw have no values to compare, so they stop here.
        if (c.listen == nullptr) {
            EXPECT_THROW(InstallSettings::Load(path, env, true), Error);
            continue;
        }
        const InstallSettings s = InstallSettings::Load(path, env, true);
        EXPECT_EQ(s.metricsEnabled, c.enabled);
        EXPECT_EQ(s.metricsListen, c.listen);
    }
    // With neither file nor variables, the defaults are the same as for an empty file.
    const InstallSettings missing = InstallSettings::Load(dir.filePath("missing.ini"), {}, false);
    EXPECT_FALSE(missing.metricsEnabled);
    EXPECT_EQ(missing.metricsListen, "127.0.0.1:9464");
}

TEST(InstallSettingsTest, PlainSmtpOnlyWhenAskedFor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    // The expected value is an int because there are three outcomes: off, on and refused. The
    // variable wins in both directions, turning the file's 1 off and turning the switch on with an
    // empty file.
    const struct {
        const char *file;
        const char *env; // QP_MAIL_PLAIN_SMTP, when set
        int plainSmtp;   // -1: the load throws
    } cases[] = {
        {"", nullptr, 0}, {"[Mail]\nPlainSmtp=1\n", nullptr, 1},    {"[Mail]\nPlainSmtp=1\n", "0", 0},
        {"", "1", 1},     {"[Mail]\nPlainSmtp=sim\n", nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.env ? c.env : "-"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        // This file object lives to the end of the pass, so it must be closed here or Load might
        // not see the text.
        f.close();
        QProcessEnvironment env;
        // A null pointer leaves the variable unset, so the value in the file, or the default,
        // decides.
        if (c.env)
            env.insert("QP_MAIL_PLAIN_SMTP", c.env);
        if (c.plainSmtp < 0)
            EXPECT_THROW(InstallSettings::Load(path, env, true), Error);
        else
            EXPECT_EQ(InstallSettings::Load(path, env, true).mail.plainSmtp, c.plainSmtp == 1);
    }
}

TEST(InstallSettingsTest, UpdateTransportAndLimits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    // A size of 0 can mark the rows that throw because 0 is itself a refused size. An empty
    // variable again gives the default: the file asks for 50 MB, the variable is empty, and the
    // limit is 200. The time limit is in seconds, and 86401, one second more than a day, is too
    // long.
    const struct {
        const char *file;
        std::vector<std::pair<const char *, const char *>> env;
        bool plainFtp;
        int maxArchiveMB; // 0: the load throws
        int timeLimit;
    } cases[] = {
        {"", {}, false, 200, 600},
        {"[Update]\nPlainFtp=1\nMaxArchiveMB=50\nTimeLimit=120\n", {}, true, 50, 120},
        {"[Update]\nPlainFtp=1\n", {{"QP_UPDATE_PLAIN_FTP", "0"}, {"QP_UPDATE_TIME_LIMIT", "30"}}, false, 200, 30},
        {"[Update]\nMaxArchiveMB=50\n", {{"QP_UPDATE_MAX_ARCHIVE_MB", ""}, {"QP_UPDATE_PLAIN_FTP", "1"}}, true, 200, 600},
        {"[Update]\nPlainFtp=sim\n", {}, false, 0, 0},
        {"[Update]\nMaxArchiveMB=0\n", {}, false, 0, 0},
        {"[Update]\nMaxArchiveMB=muito\n", {}, false, 0, 0},
        {"", {{"QP_UPDATE_TIME_LIMIT", "-5"}}, false, 0, 0},
        {"[Update]\nTimeLimit=86401\n", {}, false, 0, 0},
    };
    for (const auto &c : cases) {
        QProcessEnvironment env;
        QString trace = QString::fromUtf8(c.file).replace('\n', ' ');
        for (const auto &[name, value] : c.env) {
            env.insert(name, value);
            trace += QString(" %1=%2").arg(name, value);
        }
        SCOPED_TRACE(trace.toStdString());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        // Tested before any other field, since plainFtp and timeLimit mean nothing in a row that
        // throws.
        if (c.maxArchiveMB == 0) {
            EXPECT_THROW(InstallSettings::Load(path, env, true), Error);
            continue;
        }
        const InstallSettings s = InstallSettings::Load(path, env, true);
        EXPECT_EQ(s.updatePlainFtp, c.plainFtp);
        EXPECT_EQ(s.updateMaxArchiveMB, c.maxArchiveMB);
        EXPECT_EQ(s.updateTimeLimitSeconds, c.timeLimit);
    }
}

TEST(InstallSettingsTest, LogKeepDays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("installation.ini");
    // The file is not written yet, so this is the default with no file at all.
    EXPECT_EQ(InstallSettings::Load(path, {}, false).logKeepDays, 90);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Log]\nKeepDays=30\n");
    f.close();
    EXPECT_EQ(InstallSettings::Load(path, {}, true).logKeepDays, 30);
    QProcessEnvironment env;
    env.insert("QP_LOG_KEEP_DAYS", "0");
    // Zero is a valid number of days and must win over the 30 in the file; only negative numbers
    // and words are refused.
    EXPECT_EQ(InstallSettings::Load(path, env, true).logKeepDays, 0);
    for (const char *bad : {"-1", "noventa"}) {
        env.insert("QP_LOG_KEEP_DAYS", bad);
        EXPECT_THROW(InstallSettings::Load(path, env, true), Error) << bad;
    }
}

TEST(CommandLineTest, ModesAndWrongArguments)
{
    // ParseCommandLine expects the program's name first, as in the arguments of a process, so it
    // is added here and the cases list only the options.
    const auto parse = [](QStringList args) {
        args.prepend("QuorPelmora");
        return ParseCommandLine(args);
    };
    EXPECT_EQ(parse({}).commandLine->mode, RunMode::Window);
    EXPECT_EQ(parse({"--headless"}).commandLine->mode, RunMode::Headless);
    EXPECT_EQ(parse({"--import-once"}).commandLine->mode, RunMode::ImportOnce);
    EXPECT_EQ(parse({"--version"}).commandLine->mode, RunMode::Version);
    EXPECT_EQ(parse({"--help"}).commandLine->mode, RunMode::Help);

    // The list has a space after a comma and a name given twice. Both are tidied up: spaces are
    // trimmed, and a repeated step runs once.
    const auto exp = parse({"--export", "customers, groups,customers"});
    ASSERT_TRUE(exp.commandLine);
    EXPECT_EQ(exp.commandLine->mode, RunMode::Export);
    EXPECT_EQ(exp.commandLine->exportSteps, QStringList({"groups", "customers"})); // fixed order
    EXPECT_EQ(parse({"--export=all"}).commandLine->exportSteps,
              QStringList({"groups", "products", "barcodes", "customers", "salespersons"}));

    QTemporaryDir dir;
    QFile existing(dir.filePath("new.ini"));
    // Opening creates the file, which is needed because a settings path named on the command line
    // must exist.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    const auto withSettings = parse({"--headless", "--settings", dir.filePath("new.ini")});
    ASSERT_TRUE(withSettings.commandLine);
    EXPECT_EQ(withSettings.commandLine->settingsPath, dir.filePath("new.ini"));

    const auto configure = parse({"--configure-pos", "--pos-host", "pdv.loja", "--pos-user", "integra", "--pos-import-db",
                                  "pel_imp", "--pos-export-db", "pel_exp", "--pos-port", "3307"});
    ASSERT_TRUE(configure.commandLine) << configure.error.toStdString();
    EXPECT_EQ(configure.commandLine->mode, RunMode::ConfigurePos);
    EXPECT_EQ(configure.commandLine->pos.host, "pdv.loja");
    EXPECT_EQ(configure.commandLine->pos.port, 3307);
    EXPECT_EQ(configure.commandLine->pos.user, "integra");
    EXPECT_EQ(configure.commandLine->pos.importDb, "pel_imp");
    EXPECT_EQ(configure.commandLine->pos.exportDb, "pel_exp");
    // The same command without a port gives 3306, so the port is the only one of these options
    // that may be left out here.
    EXPECT_EQ(parse({"--configure-pos", "--pos-host", "h", "--pos-user", "u", "--pos-import-db", "i", "--pos-export-db", "e"})
                  .commandLine->pos.port,
              3306);

    // The operator's commands: the check's days (the last seven by default), a put-aside's
    // batch, coupon and reason, a restore's record.
    const QDate hoje(2025, 3, 14);
    // Passes a fixed day as today, so the default period does not depend on when the test runs.
    const auto operador = [&](QStringList args) {
        args.prepend("QuorPelmora");
        return ParseCommandLine(args, hoje);
    };
    const auto semana = operador({"--reconcile"});
    ASSERT_TRUE(semana.commandLine);
    EXPECT_EQ(semana.commandLine->mode, RunMode::Reconcile);
    // Seven days counting today: from the 8th to the 14th, both ends included.
    EXPECT_EQ(semana.commandLine->from, QDate(2025, 3, 8));
    EXPECT_EQ(semana.commandLine->to, hoje);
    EXPECT_FALSE(semana.commandLine->json);
    // A single day becomes a period whose two ends are that day. Dates are read as day, month,
    // year: 01/03/2025 is 1 March.
    const auto dia = operador({"--reconcile", "--day", "01/03/2025", "--json"});
    ASSERT_TRUE(dia.commandLine) << dia.error.toStdString();
    EXPECT_EQ(dia.commandLine->from, QDate(2025, 3, 1));
    EXPECT_EQ(dia.commandLine->to, QDate(2025, 3, 1));
    EXPECT_TRUE(dia.commandLine->json);
    const auto periodo = operador({"--reconcile", "--from", "01/02/2025", "--to", "28/02/2025"});
    ASSERT_TRUE(periodo.commandLine);
    EXPECT_EQ(periodo.commandLine->from, QDate(2025, 2, 1));
    EXPECT_EQ(periodo.commandLine->to, QDate(2025, 2, 28));
    const auto poe = operador({"--put-aside", "PDV01-1", "--coupon", "1201", "--reason", " venda de teste "});
    ASSERT_TRUE(poe.commandLine) << poe.error.toStdString();
    EXPECT_EQ(poe.commandLine->mode, RunMode::PutAside);
    EXPECT_EQ(poe.commandLine->batch, "PDV01-1");
    EXPECT_EQ(poe.commandLine->coupon, 1201);
    // The reason is stored without the spaces around it. That is also why a reason of only spaces
    // is refused below, the same as none.
    EXPECT_EQ(poe.commandLine->reason, "venda de teste");
    // With no coupon given the field holds no value, which differs from a coupon numbered 0.
    EXPECT_FALSE(operador({"--put-aside", "L", "--reason", "r"}).commandLine->coupon.has_value());
    EXPECT_EQ(operador({"--restore", "12"}).commandLine->asideId, 12);
    EXPECT_EQ(operador({"--list-aside", "--json"}).commandLine->mode, RunMode::ListAside);
    // The refusals, by kind: a date that does not exist or is written year first; half a period, a
    // reversed one, or one mixed with a single day; an option without the command it belongs to; a
    // missing or blank reason; a coupon or record number that is no number or out of range; and
    // two commands at once.
    const QStringList erradas[] = {
        {"--reconcile", "--day", "31/02/2025"},
        {"--reconcile", "--day", "2025-03-01"},
        {"--reconcile", "--from", "01/03/2025"},
        {"--reconcile", "--to", "01/03/2025"},
        {"--reconcile", "--from", "02/03/2025", "--to", "01/03/2025"},
        {"--reconcile", "--day", "01/03/2025", "--from", "01/03/2025", "--to", "02/03/2025"},
        {"--day", "01/03/2025"},
        {"--json"},
        {"--status", "--json"},
        {"--put-aside", "L1"},
        {"--put-aside", "L1", "--reason", "  "},
        {"--put-aside", "L1", "--reason", "r", "--coupon", "x"},
        {"--put-aside", "L1", "--reason", "r", "--coupon", "-1"},
        {"--reason", "r"},
        {"--restore", "0"},
        {"--restore", "x"},
        {"--reconcile", "--list-aside"},
        {"--put-aside", "L1", "--reason", "r", "--restore", "1"},
    };
    for (const QStringList &args : erradas) {
        // A refused line gives no command line and always an error text, so the operator is told
        // why nothing ran.
        const ParsedCommandLine p = operador(args);
        EXPECT_FALSE(p.commandLine) << args.join(' ').toStdString();
        EXPECT_FALSE(p.error.isEmpty());
    }

    // Mostly the same kinds of mistake for the other modes. An empty step inside a list is
    // refused, not skipped. A settings path must be an existing file, so a directory fails as
    // well. The point of sale's password is not an option here: giving it is an error.
    const QStringList wrong[] = {
        {"--bogus"},
        {"positional"},
        {"--export"},
        {"--export", ""},
        {"--export", "groups,,products"},
        {"--export", "orders"},
        {"--headless", "--import-once"},
        {"--import-once", "--export", "all"},
        {"--settings", dir.path()},
        {"--settings", dir.filePath("no/such/dir.ini")},
        {"--settings", dir.filePath("missing.ini")}, // named, so it must be there
        {"--configure-pos", "--pos-host", "h", "--pos-user", "u", "--pos-import-db", "i"},
        {"--configure-pos", "--pos-host", "h", "--pos-user", "u", "--pos-import-db", "i", "--pos-export-db", "e", "--pos-port",
         "x"},
        {"--configure-pos", "--headless"},
        {"--headless", "--pos-host", "h"},
        {"--pos-password", "segredo"},
        {"--install-settings", dir.filePath("missing.ini")},
    };
    for (const QStringList &args : wrong) {
        const ParsedCommandLine p = parse(args);
        EXPECT_FALSE(p.commandLine) << args.join(' ').toStdString();
        EXPECT_FALSE(p.error.isEmpty());
    }
}

TEST(CommandLineTest, TimerIntervalsFromTheEnvironment)
{
    QProcessEnvironment env;
    // The temporary directory is removed at the end of this statement, so the path is sure to name
    // a file that does not exist.
    env.insert("QP_INSTALL_SETTINGS", QTemporaryDir().path() + "/gone.ini");
    EXPECT_THROW(MakeServiceOptions({}, env), Error); // an explicit file must exist

    // With the variable gone and no path on the command line, no file is named any more, so a
    // missing one is not an error.
    env.remove("QP_INSTALL_SETTINGS");
    // Four times in milliseconds, in a fixed order: clock, reconnect, quick reconnect, import. The
    // values all differ, so two swapped fields would show.
    env.insert("QP_TIMER_INTERVALS", "100,200,50,30");
    CommandLine cl;
    cl.installSettingsPath = {};
    const ServiceOptions o = MakeServiceOptions(cl, env);
    EXPECT_EQ(o.intervals.clockMs, 100);
    EXPECT_EQ(o.intervals.reconnectMs, 200);
    EXPECT_EQ(o.intervals.reconnectSoonMs, 50);
    EXPECT_EQ(o.intervals.importMs, 30);
    // All four numbers are required and must be above zero. A wrong list throws instead of leaving
    // some timers at their defaults.
    for (const char *bad : {"1,2,3", "1,2,3,x", "1,2,0,4"}) {
        env.insert("QP_TIMER_INTERVALS", bad);
        EXPECT_THROW(MakeServiceOptions(cl, env), Error) << bad;
    }
}

} // namespace
