// What a database connection gives away, and to whom: TLS verified when the settings ask for
// it (against a server with its own CA that takes TCP clients over TLS only), no password to
// a server that asks for it in a revealing form, no file to a server that asks for one.
#include "RogueMysqlServer.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "db/ConnectionMessages.h"
#include "db/Databases.h"
#include "db/DbError.h"
#include "log/ActivityLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::db;

namespace {

const QString kSettings = QStringLiteral("/etc/quorpelmora/QuorPelmora.ini");

QString tlsVersion(Connection &c)
{
    const ResultSet rs =
        c.execute("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'SSL_VERSION'");
    return rs.rows.empty() ? QString() : rs.rows.front().value(0).toString();
}

// The second line the service logs when `p` cannot be opened (empty when it opened).
QString refusal(const ConnectionParams &p, unsigned *code = nullptr)
{
    Connection c;
    c.setParams(p);
    try {
        c.open();
    } catch (const DbError &e) {
        if (code)
            *code = e.code();
        return ExplainConnectFailure(p, e, ErpSources(kSettings));
    }
    return {};
}

TEST(ConnectionTls, RequiredTlsReachesTheServerEncryptedAndVerified)
{
    const test::ServerParams server = test::tlsServerParams();
    Connection c;
    c.setParams(test::connectionParams(server, {}));
    ASSERT_TRUE(c.params().tls.required);
    c.open();
    EXPECT_TRUE(tlsVersion(c).startsWith("TLSv1.")) << tlsVersion(c).toStdString();

    // Without a CA file the system's CAs vouch for the server: here, the one OpenSSL is told of.
    ConnectionParams system = test::connectionParams(server, {});
    system.tls.caFile.clear();
    qputenv("SSL_CERT_FILE", server.tlsCa.toLocal8Bit());
    c.setParams(system);
    c.open();
    EXPECT_TRUE(tlsVersion(c).startsWith("TLSv1."));
    qunsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(refusal(system).contains("não foi verificado com as CAs do sistema")) << refusal(system).toStdString();
}

TEST(ConnectionTls, RefusedConnectionsNameTheSettingAndTheCause)
{
    const test::ServerParams server = test::tlsServerParams();
    ConnectionParams otherCa = test::connectionParams(server, {});
    otherCa.tls.caFile = test::tlsOtherCa();
    ConnectionParams otherName = test::connectionParams(server, {});
    otherName.host = "127.0.0.2"; // the same server, at an address its certificate does not name
    ConnectionParams noCaFile = test::connectionParams(server, {});
    noCaFile.tls.caFile = "/nonexistent/ca.pem";
    ConnectionParams plain = test::connectionParams(server, {});
    plain.tls = {};
    ConnectionParams toPlainServer = test::connectionParams({});
    toPlainServer.tls = {true, server.tlsCa};

    const QString setting = "confira TLS e TLS_CA da seção [Conexao] de " + kSettings;
    const struct {
        const char *name;
        ConnectionParams params;
        unsigned code;
        QString says;
    } cases[] = {
        {"a CA that did not sign the certificate", otherCa, 2026,
         "O certificado do servidor 127.0.0.1:" + QString::number(server.port) + " não foi verificado com a CA de " +
             test::tlsOtherCa() + "; " + setting},
        {"a name the certificate does not carry", otherName, 2026,
         "O certificado do servidor 127.0.0.2:" + QString::number(server.port) + " não é para o nome 127.0.0.2; " + setting},
        {"a CA file that is not there", noCaFile, 2026, "O arquivo de CAs /nonexistent/ca.pem não pode ser lido; " + setting},
        {"no TLS to a server that requires it", plain, 1045,
         "recusou o usuário " + server.user + " ou a sua senha; confira Usuario e Senha da seção [Conexao] de " + kSettings +
             ", ou, se o servidor exigir TLS, TLS e TLS_CA da seção [Conexao]"},
        {"TLS required from a server without it", toPlainServer, 2026,
         "não aceita TLS, que TLS=1 exige; nada foi enviado a ele; " + setting},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned code = 0;
        const QString text = refusal(c.params, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_FALSE(text.contains(server.password));
    }
}

// A server, or a man in the middle, asks for the password in a form that reveals it.
TEST(ConnectionTls, NoPasswordGoesToWhoeverAsksForIt)
{
    const QString password = "Senha-Que-Nao-Sai";
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.user = "quorpelmora";
    p.password = password;

    // TLS required, and the server offers none: not even the login leaves.
    {
        test::RogueMysqlServer rogue({});
        p.port = rogue.port();
        p.tls = {true, {}};
        EXPECT_TRUE(refusal(p).contains("não aceita TLS"));
        EXPECT_FALSE(rogue.loginReceived());
        EXPECT_EQ(rogue.received(), QByteArray());
    }

    const struct {
        const char *greeting;
        const char *switchTo;
        QByteArray data;
    } cases[] = {
        {"mysql_native_password", "mysql_clear_password", {}},
        {"mysql_native_password", "dialog", "\x04Password: "},
        {"mysql_native_password", "sha256_password", QByteArray(20, 'k') + '\0'},
        {"mysql_native_password", "caching_sha2_password", QByteArray(20, 'k') + '\0'},
        // A greeting that names the method: the first answer is a scramble, and the server asks again.
        {"mysql_clear_password", "mysql_clear_password", {}},
        {"dialog", "dialog", "\x04Password: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.greeting) + " -> " + c.switchTo);
        test::RogueMysqlServer::Script script;
        script.greetingPlugin = c.greeting;
        script.switchTo = c.switchTo;
        if (!c.data.isEmpty())
            script.switchData = c.data;
        test::RogueMysqlServer rogue(script);
        p.port = rogue.port();
        p.tls = {};
        const QString text = refusal(p);
        EXPECT_TRUE(text.contains("pediu para o usuário quorpelmora uma autenticação que entregaria a senha sem proteção"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("a senha não foi enviada")) << text.toStdString();
        EXPECT_TRUE(text.contains("confira TLS e TLS_CA da seção [Conexao]")) << text.toStdString();
        EXPECT_FALSE(rogue.received().contains(password.toUtf8()));
    }
}

TEST(ConnectionTls, NoFileGoesToAServerThatAsksForOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("segredo.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("conteudo-que-nao-sai\n");
    f.close();

    test::RogueMysqlServer::Script script;
    script.acceptLogin = true;
    script.localInfile = QFile::encodeName(path);
    test::RogueMysqlServer rogue(script);
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.port = rogue.port();
    p.user = "quorpelmora";
    Connection c;
    c.setParams(p);
    EXPECT_THROW(c.open(), DbError); // its first statement is the one the server answered so
    ASSERT_TRUE(rogue.loginReceived());
    EXPECT_FALSE(rogue.received().contains("conteudo-que-nao-sai"));
}

// The ERP from section "Conexao", both point-of-sale databases from section "Pelmora".
TEST(ConnectionTls, EachSectionCountsForItsOwnConnections)
{
    const test::ServerParams server = test::tlsServerParams();
    test::ScratchDatabases dbs(server, server);
    test::SeedStore(dbs);
    QTemporaryDir dir;
    log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    Databases databases(log);
    databases.setErpSettingsPath(kSettings);

    databases.posTls = {true, server.tlsCa};
    ASSERT_TRUE(databases.Conecta_DB_Quor(dbs.erpParams())) << log.takePending().join('\n').toStdString();
    for (Connection *c : {&databases.Db_Quor, &databases.Db_Quor_Ids, &databases.Db_Pel_Importa, &databases.Db_Pel_Exporta})
        EXPECT_TRUE(tlsVersion(*c).startsWith("TLSv1.")) << c->name().toStdString();

    // The point of sale without TLS: refused, and the line says where it is switched on.
    databases.posTls = {};
    EXPECT_FALSE(databases.Conecta_DB_Quor(dbs.erpParams()));
    EXPECT_TRUE(databases.Db_Quor.isOpen());
    EXPECT_TRUE(databases.falhas.importa.contains("se o servidor exigir TLS, TLS e TLS_CA da seção [Pelmora] de " + kSettings))
        << databases.falhas.importa.toStdString();
}

} // namespace
