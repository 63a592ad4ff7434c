// The service hands errors to the mail notifier with the installation's account and the
// mail settings of the ERP's store row, against a real SMTP server and the real database.
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "SmtpTestServer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using qp::test::ServiceHarness;
using qp::test::SmtpTestServer;
using qp::test::WaitUntil;

// Runs one error through the whole mail path: a real SMTP server with StartTls is started, its
// address and login go into the installation's mail settings, and a service built on them logs an
// error that must arrive as a mail. PrintTo stays outside the anonymous namespace, beside QString,
// where gtest's argument-dependent lookup finds it and prints failed comparisons as text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

TEST(ServiceMail, ErrorsAreMailedWithTheStoreSettingsLoadedAtConnection)
{
    const QString password = "s3nh4-d0-n0t1f1c4d0r";
    // Declared before the server and the harness, so destroyed after them: the certificate files
    // outlast both.
    QTemporaryDir certDir;
    const qp::test::TestCertificate cert = qp::test::MakeTestCertificate(certDir.path());
    SmtpTestServer server;
    ASSERT_TRUE(server.start(SmtpTestServer::Mode::StartTls, "notificador", password, cert)) << server.error().toStdString();

    ServiceHarness h;
    // Host, port and login here differ from those in h.install.mail, so a mail reaching the test
    // server shows that the installation's were used.
    h.dbs.erpSql().exec("UPDATE sis_Lojas SET Smtp_Host = 'smtp.loja', Usuario_Smtp = 'loja', Senha_Smtp = 'x',"
                        " Porta_Smtp = '587', Smtp_Seguro = 0, AutoTLS = 0");
    h.writeSettings(false, 0, "[Email]\nAtivar_Email=1\nEmails=ana@exemplo.com.br, bruno@exemplo.com.br\n");
    h.install.mail.host = "127.0.0.1";
    // Known only once the server has started.
    h.install.mail.port = server.port();
    h.install.mail.user = "notificador";
    h.install.mail.password = password;
    h.install.mail.sender = "quorpelmora@exemplo.com.br";
    h.install.mail.caFile = cert.certFile;
    app::Service &s = h.make();
    s.start();
    EXPECT_TRUE(s.view().emailEnabled());
    EXPECT_EQ(s.view().emailRecipients(), QStringList({"ana@exemplo.com.br", "bruno@exemplo.com.br"}));

    // The error is logged only after a connected startup, since the test expects the store's
    // settings to be loaded by then.
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone && h.startupConnected; }));
    s.log().Registra_Erro("Grava_Parcela(): Erro gravando parcela do cupom: teste");
    EXPECT_GE(h.lineIndex("Email de notificação enviado."), 0);
    const QList<QJsonObject> mails = server.waitForMails(1);
    // Stops here on an empty list, before mails[0] is read.
    ASSERT_EQ(mails.size(), 1);
    QStringList to;
    for (const QJsonValue &v : mails[0]["rcpt_tos"].toArray())
        to << v.toString();
    // One mail carries both recipients, in the order of the Emails setting and without the space
    // after its comma.
    EXPECT_EQ(to, QStringList({"ana@exemplo.com.br", "bruno@exemplo.com.br"}));
    EXPECT_TRUE(mails[0]["body"].toString().contains("Erro gravando parcela do cupom: teste"));
    EXPECT_FALSE(h.lines.join('\n').contains(password));
}

} // namespace
