#include "base/Errors.h"
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

#include <sys/stat.h>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // No text mode, so CRLF and eight-bit bytes reach the disk untouched. A failed assertion here
    // returns from this helper only, not from the test that called it.
    void put(const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The marker tells an absent file from an empty one when a comparison fails.
    QByteArray bytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    // Built from dir, so it must be declared after it. The file does not exist until a test or a
    // write creates it.
    QString path = dir.filePath(QStringLiteral("QuorPelmora.ini"));
};

// Mixes CRLF ends, a comment, stray spaces, odd letter case, an empty value and numbers that do
// not parse, since both the reading and the rewriting tests start from it.
const QByteArray kSample = "; gerado na instalacao\r\n"
                           "[Conexao]\r\n"
                           "Servidor =  db.exemplo.local  \r\n"
                           "Porta=abc\r\n"
                           "Usuario=\r\n"
                           "\r\n"
                           "[email]\r\n"
                           "ATIVAR_EMAIL=1\r\n"
                           "Emails= a@x.com, b@y.com ,c@z.com\r\n"
                           "\r\n"
                           "[Servidor]\r\n"
                           "Ativar_Servidor = 0\r\n"
                           "[Flags]\r\n"
                           "Dois=2\r\n"
                           "Xis=x\r\n"
                           "Menos=-3\r\n"
                           "Grande=99999999999\r\n";

} // namespace

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    qp::IniFile ini(path);
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readString(QStringLiteral("Conexao"), QStringLiteral("Servidor"), QStringLiteral("localhost")),
              QStringLiteral("localhost"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Conexao"), QStringLiteral("Porta"), 3306), 3306);
    EXPECT_TRUE(ini.readBool(QStringLiteral("Servidor"), QStringLiteral("Ativar_Servidor"), true));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Conexao"), QStringLiteral("Servidor")));
}

TEST_F(IniFileTest, ReadsTrimmedValuesByCaseInsensitiveNames)
{
    put(kSample);
    qp::IniFile ini(path);

    // nullopt: the reader gives whatever default it is handed.
    const struct {
        const char *section;
        const char *key;
        std::optional<QString> text;
        std::optional<int> integer;
        std::optional<bool> boolean;
    } cases[] = {
        {"conexao", "SERVIDOR", QStringLiteral("db.exemplo.local"), {}, {}},
        {"Conexao", "Porta", QStringLiteral("abc"), {}, {}},
        {"Conexao", "Usuario", QString(), {}, {}},
        {"Email", "Ativar_Email", QStringLiteral("1"), 1, true},
        {"EMAIL", "emails", QStringLiteral("a@x.com, b@y.com ,c@z.com"), {}, {}},
        {"Servidor", "Ativar_Servidor", QStringLiteral("0"), 0, false},
        {"Flags", "Dois", QStringLiteral("2"), 2, true},
        {"Flags", "Xis", QStringLiteral("x"), {}, {}},
        {"Flags", "Menos", QStringLiteral("-3"), -3, true},
        {"Flags", "Grande", QStringLiteral("99999999999"), {}, {}},
        {"Conexao", "Base_Dados", {}, {}, {}}, // missing key
        {"Servidor", "Servidor", {}, {}, {}},  // a key of another section
        {"Display", "Width", {}, {}, {}},      // missing section
    };
    for (const auto &c : cases) {
        const QString s = QString::fromLatin1(c.section);
        const QString k = QString::fromLatin1(c.key);
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.hasKey(s, k), c.text.has_value());
        EXPECT_EQ(ini.readString(s, k, QStringLiteral("padrão")), c.text.value_or(QStringLiteral("padrão")));
        EXPECT_EQ(ini.readInteger(s, k, 7), c.integer.value_or(7));
        EXPECT_EQ(ini.readInteger(s, k, -1), c.integer.value_or(-1));
        EXPECT_EQ(ini.readBool(s, k, true), c.boolean.value_or(true));
        EXPECT_EQ(ini.readBool(s, k, false), c.boolean.value_or(false));
    }
}

TEST_F(IniFileTest, EachWriteReachesTheFileAndKeepsTheOtherLines)
{
    put(kSample);
    qp::IniFile ini(path);

    ini.writeString(QStringLiteral("EMAIL"), QStringLiteral("emails"), QStringLiteral("x@y.com,z@w.com"));
    EXPECT_EQ(qp::IniFile(path).readString(QStringLiteral("Email"), QStringLiteral("Emails")), QStringLiteral("x@y.com,z@w.com"));

    ini.writeString(QStringLiteral("Conexao"), QStringLiteral("Base_Dados"), QStringLiteral("Quorvane"));
    ini.writeBool(QStringLiteral("Email"), QStringLiteral("Ativar_Email"), false);
    ini.writeInteger(QStringLiteral("Display"), QStringLiteral("Top"), -12);
    ini.writeString(QStringLiteral("Update"), QStringLiteral("Ultimo_Arquivo"), QStringLiteral("a\r\nb=c"));

    EXPECT_EQ(bytes(), QByteArray("; gerado na instalacao\n"
                                  "[Conexao]\n"
                                  "Servidor =  db.exemplo.local  \n"
                                  "Porta=abc\n"
                                  "Usuario=\n"
                                  "Base_Dados=Quorvane\n"
                                  "\n"
                                  "[email]\n"
                                  "ATIVAR_EMAIL=0\n"
                                  "Emails=x@y.com,z@w.com\n"
                                  "\n"
                                  "[Servidor]\n"
                                  "Ativar_Servidor = 0\n"
                                  "[Flags]\n"
                                  "Dois=2\n"
                                  "Xis=x\n"
                                  "Menos=-3\n"
                                  "Grande=99999999999\n"
                                  "\n"
                                  "[Display]\n"
                                  "Top=-12\n"
                                  "\n"
                                  "[Update]\n"
                                  "Ultimo_Arquivo=a  b=c\n"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("display"), QStringLiteral("top"), 0), -12);
    EXPECT_FALSE(ini.readBool(QStringLiteral("Email"), QStringLiteral("Ativar_Email"), true));
}

TEST_F(IniFileTest, FirstWriteCreatesTheFile)
{
    qp::IniFile ini(path);
    ini.writeInteger(QStringLiteral("Display"), QStringLiteral("Width"), 800);
    ini.writeBool(QStringLiteral("Email"), QStringLiteral("Ativar_Email"), true);
    EXPECT_TRUE(ini.exists());
    // The first section gets no blank line before it, as there is nothing to separate it from.
    EXPECT_EQ(bytes(), QByteArray("[Display]\nWidth=800\n\n[Email]\nAtivar_Email=1\n"));
}

namespace {

// Permission bits of a path, as stat gives them.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    // No expected mode equals this value, so a missing file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return static_cast<mode_t>(-1);
    // The mask drops the file type bits that stat returns in the same field.
    return st.st_mode & 07777;
}

} // namespace

// The file holds the ERP password: one the writer creates is its owner's alone, whatever
// the process's umask; one the operator made keeps the mode it has, neither widened nor
// narrowed by the rewrite.
TEST_F(IniFileTest, ModeOfTheFileAfterAWrite)
{
    const struct {
        const char *name;
        mode_t umask;
        std::optional<mode_t> existing; // nullopt: the write creates the file
        mode_t expected;
    } cases[] = {
        {"created, umask 000", 0000, std::nullopt, 0600}, {"created, umask 022", 0022, std::nullopt, 0600},
        {"created, umask 077", 0077, std::nullopt, 0600}, {"existing 0644, umask 077", 0077, 0644, 0644},
        {"existing 0640, umask 022", 0022, 0640, 0640},   {"existing 0600, umask 000", 0000, 0600, 0600},
        {"existing 0660, umask 000", 0000, 0660, 0660},
    };
    const mode_t saved = ::umask(0022);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.existing) {
            put("[Email]\nAtivar_Email=0\n");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.existing), 0);
        }
        ::umask(c.umask);
        qp::IniFile ini(path);
        ini.writeString(QStringLiteral("Conexao"), QStringLiteral("Senha"), QStringLiteral("segredo"));
        ini.writeBool(QStringLiteral("Email"), QStringLiteral("Ativar_Email"), true);
        ::umask(0022);
        EXPECT_EQ(QString::number(modeOf(path), 8), QString::number(c.expected, 8));
        EXPECT_TRUE(qp::IniFile(path).readBool(QStringLiteral("Email"), QStringLiteral("Ativar_Email"), false));
    }
    ::umask(saved);
}

TEST_F(IniFileTest, AWriteStartsFromWhatIsOnDiskNow)
{
    put("[Update]\nUltimo_Arquivo=\n");
    qp::IniFile ini(path);
    put("[Update]\nUltimo_Arquivo=\n[Servidor]\nAtivar_Servidor=0\n");
    // The file changed after construction, and reads do not notice until reload.
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Servidor"), QStringLiteral("Ativar_Servidor")));
    ini.reload();
    EXPECT_FALSE(ini.readBool(QStringLiteral("Servidor"), QStringLiteral("Ativar_Servidor"), true));

    put("[Update]\nUltimo_Arquivo=\n[Email]\nEmails=a@b.com\n");
    // No reload comes before this write. The result must keep [Email], which this object has never
    // read, and must not bring back [Servidor], which it still remembers but the disk no longer
    // has.
    ini.writeString(QStringLiteral("Update"), QStringLiteral("Ultimo_Arquivo"), QStringLiteral("/tmp/velho"));
    EXPECT_EQ(bytes(), QByteArray("[Update]\nUltimo_Arquivo=/tmp/velho\n[Email]\nEmails=a@b.com\n"));
}

TEST_F(IniFileTest, ReadsAndKeepsTheEightBitCodePage)
{
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this value
    // tells the two apart.
    put("[Update]\r\nUltimo_Arquivo=C:\\Programas\\Atualiza\xE7\xE3o \x80.exe\r\n");
    qp::IniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("Update"), QStringLiteral("Ultimo_Arquivo")),
              QStringLiteral("C:\\Programas\\Atualização €.exe"));

    ini.writeString(QStringLiteral("Email"), QStringLiteral("Emails"), QStringLiteral("joão@x.com"));
    EXPECT_EQ(bytes(), QByteArray("[Update]\nUltimo_Arquivo=C:\\Programas\\Atualiza\xE7\xE3o \x80.exe\n"
                                  "\n[Email]\nEmails=jo\xE3o@x.com\n"));

    // A character the code page lacks turns the whole file into UTF-8.
    ini.writeString(QStringLiteral("Email"), QStringLiteral("Emails"), QStringLiteral("ω@x.com"));
    // Lines not being written are converted as well: \xE7 becomes \xC3\xA7. A file with mixed
    // encodings could not be read back.
    EXPECT_EQ(bytes(), QByteArray("[Update]\nUltimo_Arquivo=C:\\Programas\\Atualiza\xC3\xA7\xC3\xA3o \xE2\x82\xAC.exe\n"
                                  "\n[Email]\nEmails=\xCF\x89@x.com\n"));
    // A new reader has to recognise the UTF-8 by itself and return the same text as before the
    // switch.
    EXPECT_EQ(qp::IniFile(path).readString(QStringLiteral("Update"), QStringLiteral("Ultimo_Arquivo")),
              QStringLiteral("C:\\Programas\\Atualização €.exe"));
}

TEST_F(IniFileTest, UnwritableFileThrows)
{
    // Opening a path in a directory that does not exist is no error; the write throws, and does
    // not create the directory.
    qp::IniFile ini(dir.filePath(QStringLiteral("nao-existe/QuorPelmora.ini")));
    EXPECT_THROW(ini.writeInteger(QStringLiteral("Display"), QStringLiteral("Top"), 1), qp::IoError);
}
