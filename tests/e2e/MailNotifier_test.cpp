// Notification mail against a real SMTP server: plain, STARTTLS and implicit TLS.
#include "QtTestApplication.h"
#include "SmtpTestServer.h"
#include "base/VersionInfo.h"
#include "log/ActivityLog.h"
#include "log/MailNotifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <ostream>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Both string printers stay in the global namespace, where the Qt types live: GoogleTest finds
// PrintTo by argument-dependent lookup, which would miss them in the unnamed namespace below. The
// quotes keep blank entries visible: an empty list prints as { } and a list holding one empty
// string as { "" }.
void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list)
        *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

using qp::log::ActivityLog;
using qp::log::MailAccount;
using qp::log::MailNotifier;
using qp::log::StoreMailSettings;
using qp::test::SmtpTestServer;
using Mode = SmtpTestServer::Mode;

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

const QString kUser = "notificador";
const QString kPassword = "s3nh4-d0-n0t1f1c4d0r";
const QString kSender = "quorpelmora@exemplo.com.br";
const QString kSupport = "suporte@exemplo.com.br";
const QString kErrorPrefix = "Erro enviando Email de notificação: ";
// Expected whenever an account with plainSmtp gets as far as sending, even if the server then
// offers STARTTLS and the mail travels encrypted.
const QString kPlainSmtpWarning = "Atenção: email de notificação sem criptografia obrigatória ([Mail] PlainSmtp=1): a senha "
                                  "da conta de notificação vai sem TLS se o servidor não oferecer STARTTLS.";

// A missing key or a value that is not an array gives an empty list, so a wrong report from the
// server shows up as a failed comparison.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out;
}

// "Name <address>" for each mailbox of a decoded address header.
QStringList mailboxes(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v["name"].toString() + " <" + v["address"].toString() + ">";
    return out;
}

QString header(const QJsonObject &mail, const char *name) { return mail["headers"][QLatin1String(name)].toString(); }

// The version is read from the running build, so the expected subject needs no change when the
// version does.
QString subjectFor(const QString &text) { return "QuorPelmora V. " + qp::FileVersionString() + " - " + text; }

class MailNotifierTest : public ::testing::Test {
protected:
    // Runs once for each test suite, so the plain tests and the parameterized ones each get their
    // own certificate. The directory has to last until the suite's last test, since the
    // certificate is made inside it.
    static void SetUpTestSuite()
    {
        certDir = new QTemporaryDir;
        cert = qp::test::MakeTestCertificate(certDir->path());
    }
    static void TearDownTestSuite()
    {
        delete certDir;
        certDir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        // A fixed time makes the mail body predictable: 13:05:42 on 14 December appears as "14/12
        // 13:05 -> ", with the seconds dropped.
        notifier.setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(13, 5, 42)); });
        notifier.setStoreSettings(store);
        notifier.setEnabled(true);
        // The empty entry in the middle is deliberate: the transport test expects only the two
        // real addresses to reach the server.
        notifier.setRecipients({"ana@exemplo.com.br", "", "bruno@exemplo.com.br"});
        notifier.setSupportAddress(kSupport);
    }

    void startServer(Mode mode)
    {
        ASSERT_TRUE(server.start(mode, kUser, kPassword, cert)) << server.error().toStdString();
        // Only after the start, because account() reads the port from the running server.
        notifier.setAccount(account());
    }

    // Returns a fresh value that tests alter and hand to the notifier. The caFile entry is what
    // makes the test certificate acceptable; the failure cases clear it to have the certificate
    // refused.
    MailAccount account() const
    {
        MailAccount a;
        a.host = "127.0.0.1";
        a.port = server.port();
        a.user = kUser;
        a.password = kPassword;
        a.sender = kSender;
        a.caFile = cert.certFile;
        return a;
    }

    QStringList lines()
    {
        QStringList out;
        // Only the length of the pattern counts: it cuts the 15 characters of date, time and arrow
        // from each line. Taking the pending lines also empties them, so each call returns what
        // was logged since the previous one.
        for (const QString &l : log.takePending())
            out << l.mid(QString("dd/mm hh:nn -> ").size());
        return out;
    }

    static inline QTemporaryDir *certDir = nullptr;
    static inline qp::test::TestCertificate cert;

    QTemporaryDir dir;
    // This host is never contacted: delivery goes to the account's host with the account's login.
    // The store settings decide whether mail may be sent at all, and their two switches choose the
    // kind of TLS.
    StoreMailSettings store{"smtp.loja.com.br", "loja", "senha-da-loja", "587", false, false};
    ActivityLog log;
    // Declared after log, which it is built from; members are initialized in declaration order and
    // destroyed in reverse, so the log outlives the notifier.
    MailNotifier notifier{log};
    SmtpTestServer server;
};

struct Transport {
    const char *name;
    Mode mode;
    bool Smtp_Seguro;
    bool AutoTLS;
    bool plainSmtp = false; // the installation's [Mail] PlainSmtp
};

void PrintTo(const Transport &t, std::ostream *os) { *os << t.name; }

class MailTransportTest : public MailNotifierTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(MailTransportTest, DeliversTheNotificationAsAMailClientReadsIt)
{
    const Transport t = GetParam();
    startServer(t.mode);
    store.Smtp_Seguro = t.Smtp_Seguro;
    store.AutoTLS = t.AutoTLS;
    notifier.setStoreSettings(store);
    // Replaces the account set by startServer, this time with the installation's permission for
    // plain SMTP.
    MailAccount a = account();
    a.plainSmtp = t.plainSmtp;
    notifier.setAccount(a);

    // The text carries markup characters, a line break and accents, so one mail exercises the
    // escaping, the <br> and the charset checked below. The final false makes it an ordinary
    // notice, so the support address is not among the recipients.
    ASSERT_TRUE(notifier.Envia_Email_Notificacao("Erro ocorrido no QuorPelmora.",
                                                 "Grava_Parcela(): Erro <1062> & cia\nDuplicação", false));
    EXPECT_EQ(lines(), t.plainSmtp ? QStringList{kPlainSmtpWarning} : QStringList());

    const QList<QJsonObject> mails = server.waitForMails(1);
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject m = mails[0];
    // In the STARTTLS rows this proves that the connection really was upgraded, even where plain
    // SMTP was allowed and AutoTLS was off.
    EXPECT_EQ(m["tls"].toBool(), t.mode != Mode::Plain);
    ASSERT_EQ(server.logins().size(), 1);
    EXPECT_EQ(server.logins()[0]["tls"].toBool(), t.mode != Mode::Plain);
    EXPECT_TRUE(m["authenticated"].toBool());
    EXPECT_EQ(m["mail_from"].toString(), kSender);
    EXPECT_EQ(strings(m["rcpt_tos"]), QStringList({"ana@exemplo.com.br", "bruno@exemplo.com.br"}));
    EXPECT_EQ(mailboxes(m["from"]), QStringList({"QuorPelmora <" + kSender + ">"}));
    EXPECT_EQ(mailboxes(m["to"]), QStringList({"QuorPelmora <ana@exemplo.com.br>", "QuorPelmora <bruno@exemplo.com.br>"}));
    EXPECT_EQ(mailboxes(m["disposition_notification_to"]), QStringList({"QuorPelmora <" + kSender + ">"}));
    EXPECT_EQ(header(m, "subject"), subjectFor("Erro ocorrido no QuorPelmora."));
    EXPECT_EQ(m["content_type"].toString(), "text/html");
    EXPECT_EQ(m["charset"].toString().toLower(), "utf-8");
    // The text reads as written: markup characters escaped, the line break kept.
    EXPECT_EQ(m["body"].toString(), "14/12 13:05 -> Grava_Parcela(): Erro &lt;1062&gt; &amp; cia<br>\r\nDuplicação");
    EXPECT_FALSE(QByteArray::fromBase64(m["raw"].toString().toLatin1()).contains(kPassword.toUtf8()));
}

// The empty first argument leaves the suite name without a prefix. The row names become part of
// the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, MailTransportTest,
                         ::testing::Values(Transport{"PlainAllowedByTheInstallation", Mode::Plain, false, false, true},
                                           Transport{"StartTlsWhenOfferedWithPlainAllowed", Mode::StartTls, false, false, true},
                                           // Neither switch: a password goes over STARTTLS all the same.
                                           Transport{"StartTlsForThePassword", Mode::StartTls, false, false},
                                           Transport{"StartTls", Mode::StartTls, false, true},
                                           Transport{"ImplicitTls", Mode::ImplicitTls, true, false},
                                           Transport{"BothSwitchesMeanImplicitTls", Mode::ImplicitTls, true, true}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(MailNotifierTest, FailuresAreLoggedOnceAndNeverThrown)
{
    struct Case {
        const char *name;
        Mode mode;
        bool Smtp_Seguro;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the account passed to them.
        MailAccount (*change)(MailAccount);
    };
    const Case cases[] = {
        {"login refused", Mode::StartTls, false,
         [](MailAccount a) {
             a.password = "senha-errada-123";
             return a;
         }},
        {"server down", Mode::Plain, false,
         [](MailAccount a) {
             // The peer keeps running on its own port while the account points at port 1, so the
             // connection itself fails.
             a.port = 1;
             return a;
         }},
        {"certificate not trusted", Mode::ImplicitTls, true,
         [](MailAccount a) {
             a.caFile.clear();
             return a;
         }},
        // An offered STARTTLS with a certificate nobody vouches for is no reason to send in clear.
        {"certificate not trusted on an offered STARTTLS", Mode::StartTls, false,
         [](MailAccount a) {
             a.caFile.clear();
             return a;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer peer;
        ASSERT_TRUE(peer.start(c.mode, kUser, kPassword, cert)) << peer.error().toStdString();
        MailAccount a = account();
        a.port = peer.port();
        // Applied after the peer's port is set; the other way round, the port 1 of the "server
        // down" case would be overwritten.
        a = c.change(a);
        notifier.setAccount(a);
        store.Smtp_Seguro = c.Smtp_Seguro;
        notifier.setStoreSettings(store);

        // Starts as true so that a send that throws, and therefore assigns nothing, also fails the
        // check on the result.
        bool sent = true;
        EXPECT_NO_THROW(sent = notifier.Envia_Email_Notificacao("Erro ocorrido no QuorPelmora.", "x", false));
        EXPECT_FALSE(sent);
        const QStringList logged = lines();
        ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
        EXPECT_TRUE(logged[0].startsWith(kErrorPrefix)) << logged[0].toStdString();
        EXPECT_GT(logged[0].size(), kErrorPrefix.size());
        // Checks the password this case actually used, which for the refused login is the wrong
        // one.
        EXPECT_FALSE(logged[0].contains(a.password));
        EXPECT_TRUE(peer.mails().isEmpty());
    }
}

// Whoever strips STARTTLS from the path gets no password: without TLS the mail is not sent,
// unless the installation allows plain SMTP.
TEST_F(MailNotifierTest, APasswordGoesOverTlsOnly)
{
    const QString refused = kErrorPrefix + "o servidor 127.0.0.1 não oferece STARTTLS, e a senha da conta de notificação não é "
                                           "enviada sem TLS (SMTP sem criptografia só com [Mail] PlainSmtp=1 na configuração da "
                                           "instalação)";
    const struct {
        const char *name;
        bool AutoTLS;
        bool plainSmtp;
        QStringList logged;
    } cases[] = {
        {"neither switch", false, false, {refused}},
        {"AutoTLS required even with plain allowed", true, true, {refused}},
        {"plain allowed", false, true, {kPlainSmtpWarning}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer plain;
        ASSERT_TRUE(plain.start(Mode::Plain, kUser, kPassword)) << plain.error().toStdString();
        MailAccount a = account();
        a.port = plain.port();
        a.plainSmtp = c.plainSmtp;
        notifier.setAccount(a);
        store.AutoTLS = c.AutoTLS;
        notifier.setStoreSettings(store);
        const bool sent = notifier.Envia_Email_Notificacao("Erro ocorrido no QuorPelmora.", "x", false);
        // The expected log doubles as the expected outcome: only the row whose sole line is the
        // warning sends. The refused rows must show 0 logins as well as 0 mails, which proves the
        // refusal comes before the password leaves.
        const bool expected = c.logged == QStringList{kPlainSmtpWarning};
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(lines(), c.logged);
        EXPECT_EQ(plain.logins().size(), expected ? 1 : 0);
        EXPECT_EQ(plain.mails().size(), expected ? 1 : 0);
    }
}

TEST_F(MailNotifierTest, NothingIsSentOrLoggedWithoutSwitchRecipientsOrStoreSettings)
{
    // A working server is up, so an empty mailbox at the end means nothing was sent, not that
    // there was nowhere to send it.
    startServer(Mode::Plain);
    struct Case {
        const char *name;
        bool enabled;
        QStringList recipients;
        StoreMailSettings store;
    };
    const StoreMailSettings full = store;
    // Starts from a copy of the complete settings each time, so a row differs from a valid setup
    // in exactly one field.
    auto with = [&full](QString StoreMailSettings::*field, const QString &value) {
        StoreMailSettings s = full;
        s.*field = value;
        return s;
    };
    const QStringList two{"ana@exemplo.com.br", "bruno@exemplo.com.br"};
    const Case cases[] = {
        {"mail switched off", false, two, full},
        {"empty list", true, {}, full},
        {"only blank lines", true, {"", "  "}, full},
        {"Senha_Smtp blank", true, two, with(&StoreMailSettings::Senha_Smtp, "")},
        {"Smtp_Host only spaces", true, two, with(&StoreMailSettings::Smtp_Host, "   ")},
        {"Porta_Smtp blank", true, two, with(&StoreMailSettings::Porta_Smtp, "")},
        {"Usuario_Smtp blank", true, two, with(&StoreMailSettings::Usuario_Smtp, " ")},
    };
    bool sent = true;
    log.setMailSender([&](const QString &s, const QString &b, bool f) {
        sent = notifier.Envia_Email_Notificacao(s, b, f);
        return sent;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notifier.setEnabled(c.enabled);
        notifier.setRecipients(c.recipients);
        notifier.setStoreSettings(c.store);
        // Reset to true for each row: it turns false only if the log really called the sender and
        // the notifier declined. Were the sender never called, the check below would fail.
        sent = true;
        log.Registra_Erro("Grava_Nota(): Erro gravando nota.");
        EXPECT_FALSE(sent);
        // Declining is silent: neither a sending error nor the "Email de notificação enviado."
        // line joins the original error.
        EXPECT_EQ(lines(), QStringList({"Grava_Nota(): Erro gravando nota."}));
        EXPECT_EQ(notifier.recipients(), c.recipients);
    }
    EXPECT_TRUE(server.mails().isEmpty());
}

TEST_F(MailNotifierTest, ForcedNoticeGoesToTheSupportAddressEvenWithMailOff)
{
    startServer(Mode::StartTls);
    store.AutoTLS = true;
    notifier.setStoreSettings(store);
    notifier.setEnabled(false);
    notifier.setRecipients({});
    int changes = 0;
    // Connected without a receiver object, the lambda runs during the emission itself, so the
    // count is up to date as soon as the send returns.
    QObject::connect(&notifier, &MailNotifier::recipientsChanged, [&] { ++changes; });

    ASSERT_TRUE(notifier.Envia_Email_Notificacao("Atualização do Pelmora", "Pelmora atualizado para a versão: 66", true));
    // The forced notice does more than add a recipient for one mail: the support address stays in
    // the list, and the change is signalled once.
    EXPECT_EQ(notifier.recipients(), QStringList({kSupport}));
    EXPECT_EQ(changes, 1);
    QList<QJsonObject> mails = server.waitForMails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(strings(mails[0]["rcpt_tos"]), QStringList({kSupport}));
    EXPECT_EQ(header(mails[0], "subject"), subjectFor("Atualização do Pelmora"));
    EXPECT_EQ(mails[0]["body"].toString(), "14/12 13:05 -> Pelmora atualizado para a versão: 66");
    // Headers travel as 7-bit text: the accented subject is encoded, not sent raw.
    const QByteArray raw = QByteArray::fromBase64(mails[0]["raw"].toString().toLatin1());
    // The cast matters where char is signed: a raw UTF-8 byte such as 0xC3 would read as -61 and
    // pass as below 0x80.
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));

    // Already listed, in other letter case: not added a second time.
    notifier.setRecipients({"ana@exemplo.com.br", "SUPORTE@Exemplo.COM.br"});
    ASSERT_TRUE(notifier.Envia_Email_Notificacao("Atualização do Pelmora", "x", true));
    EXPECT_EQ(notifier.recipients(), QStringList({"ana@exemplo.com.br", "SUPORTE@Exemplo.COM.br"}));
    // Still 1: neither setRecipients nor a forced notice that finds the support address already
    // listed emits the signal.
    EXPECT_EQ(changes, 1);
    // The server's count is cumulative, so the second mail is awaited as 2 and read at index 1.
    mails = server.waitForMails(2);
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(strings(mails[1]["rcpt_tos"]), QStringList({"ana@exemplo.com.br", "SUPORTE@Exemplo.COM.br"}));
    // Direct sends that succeed log nothing; the confirmation line appears only when the send goes
    // through the log's error call, as in the next test.
    EXPECT_EQ(lines(), QStringList());
}

TEST_F(MailNotifierTest, RegistraErroLogsTheSentMail)
{
    startServer(Mode::StartTls);
    // Closes the loop between the two objects: the log calls the notifier for each error it
    // records, and adds the confirmation line after the error when the sender returns true.
    log.setMailSender([this](const QString &s, const QString &b, bool f) { return notifier.Envia_Email_Notificacao(s, b, f); });

    log.Registra_Erro("Grava_Parcela(): Erro gravando parcela do cupom: 12");

    EXPECT_EQ(lines(), QStringList({"Grava_Parcela(): Erro gravando parcela do cupom: 12", "Email de notificação enviado."}));
    const QList<QJsonObject> mails = server.waitForMails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(header(mails[0], "subject"), subjectFor("Erro ocorrido no QuorPelmora."));
    EXPECT_EQ(mails[0]["body"].toString(), "14/12 13:05 -> Grava_Parcela(): Erro gravando parcela do cupom: 12");
}

} // namespace
