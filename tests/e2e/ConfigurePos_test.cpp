// `QuorPelmora --configure-pos`: the point-of-sale connection stored in the ERP's parameter
// row without the window, only once both databases answer with it; the password never on
// the command line.
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Runs the built program as a child process and judges it by its exit code, its merged output and
// what the ERP's parameter row holds afterwards. SetUp seeds the scratch databases, clears the
// point-of-sale columns and writes a settings file that reaches the ERP alone. From there
// configure() builds the arguments, run() starts the program and hands it the password, and row()
// reads the outcome back over the test's own connection. The settings file must be written before
// run(), which names it on every call.
class ConfigurePosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seeding comes first because the UPDATE below changes only rows that already exist.
        qp::test::SeedStore(dbs);
        // The row as a fresh ERP has it: nothing about the point of sale.
        dbs.erpSql().exec("UPDATE sis_Parametros SET Servidor_Pelmora = NULL, Porta_Pelmora = NULL, Usuario_Pelmora = NULL, "
                          "Senha_Pelmora = NULL, DB_Importa_Pelmora = NULL, DB_Exporta_Pelmora = NULL");
        const qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
        QFile f(settingsPath());
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last arg() takes three strings in one pass, so a "%1" inside the password is not
        // replaced in turn. The file is flushed when `f` goes out of scope, before a child process
        // reads it.
        f.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n")
                    .arg(erp.host)
                    .arg(erp.port)
                    .arg(erp.database, erp.user, erp.password)
                    .toUtf8());
    }
    QString settingsPath() const { return dir.filePath("QuorPelmora.ini"); }

    struct Run {
        // Stays -1 when the program did not start, ran out of time or crashed; no expected exit
        // code can match it.
        int exitCode = -1;
        QString out;
    };
    // The program with these arguments; the password from $QP_POS_PASSWORD when given,
    // else `input` on standard input.
    Run run(const QStringList &args, const std::optional<QString> &envPassword, const QByteArray &input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", "");
        // An inherited password would otherwise stand in for the one a test leaves out or pipes
        // in.
        env.remove("QP_POS_PASSWORD");
        if (envPassword)
            env.insert("QP_POS_PASSWORD", *envPassword);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        // One stream for both outputs, so the checks do not depend on which of them a message goes
        // to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QP_BINARY_PATH, args + QStringList{"--settings", settingsPath()});
        if (!p.waitForStarted(30000))
            return {};
        p.write(input);
        // Ends standard input. Without it a program waiting for a password that never comes would
        // hang until the timeout below.
        p.closeWriteChannel();
        // On a timeout the QProcess destructor kills the child, so nothing is left running.
        if (!p.waitForFinished(60000))
            return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
    // Port 0 means the server's own port; any other value replaces it, as 1 does for a port where
    // nothing listens. The password is left out on purpose: it goes through run().
    QStringList configure(const QString &importDb, const QString &exportDb, int port = 0,
                          const qp::test::ServerParams &server = qp::test::serverParams()) const
    {
        return {"--configure-pos", "--pos-host", server.host,       "--pos-port", QString::number(port ? port : server.port),
                "--pos-user",      server.user,  "--pos-import-db", importDb,     "--pos-export-db",
                exportDb};
    }
    QString row()
    {
        // The password is compared inside the query, so the result shows 1 or 0 and not the
        // password itself. CONCAT_WS skips NULLs, and comparing a NULL password gives NULL too, so
        // an unconfigured row comes back as an empty text without separators.
        return dbs.erpSql().value("SELECT CONCAT_WS('|', Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, "
                                  "Senha_Pelmora = '" +
                                  qp::test::serverParams().password +
                                  "', DB_Importa_Pelmora, "
                                  "DB_Exporta_Pelmora) FROM sis_Parametros");
    }

    QTemporaryDir dir;
    qp::test::ScratchDatabases dbs;
};

TEST_F(ConfigurePosTest, GoodValuesAreStoredAndTheImportRuns)
{
    const auto server = qp::test::serverParams();
    qp::test::QueueOneSale(dbs.exportaSql(), 1, 1);

    // The empty row: one clear line says where to set it, and nothing is tried.
    Run before = run({"--import-once"}, std::nullopt);
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_TRUE(before.out.contains("A conexão com o Pelmora não está configurada: preencha Servidor_Pelmora"))
        << before.out.toStdString();
    EXPECT_TRUE(before.out.contains("QuorPelmora --configure-pos"));
    EXPECT_FALSE(before.out.contains("Conectando em @")) << before.out.toStdString();

    // The password on standard input, as a script pipes it.
    const Run r = run(configure(dbs.importa, dbs.exporta), std::nullopt, server.password.toUtf8() + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Conexão com o Pelmora gravada em sis_Parametros do ERP ")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(server.password)) << r.out.toStdString();
    // The 1 in fourth place is row()'s password comparison: the stored password equals the one
    // piped in.
    EXPECT_EQ(row(), QString("%1|%2|%3|1|%4|%5").arg(server.host).arg(server.port).arg(server.user, dbs.importa, dbs.exporta));

    // No password is given this time, so the import can only connect with what the previous run
    // stored.
    const Run import = run({"--import-once"}, std::nullopt);
    EXPECT_EQ(import.exitCode, 0) << import.out.toStdString();
    EXPECT_EQ(dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
}

TEST_F(ConfigurePosTest, AConnectionThatFailsStoresNothingAndSaysWhy)
{
    const auto server = qp::test::serverParams();
    // Taken before the first attempt; the row must still read the same after each case.
    const QString empty = row();
    // Each case spoils one value of an otherwise good configuration, and the output must contain
    // every text in `says`. The last case names the ERP's database as the export one: it exists
    // and accepts the login, so only its missing table gives it away.
    const struct {
        const char *name;
        QStringList args;
        std::optional<QString> password;
        QStringList says;
    } cases[] = {
        {"a wrong password",
         configure(dbs.importa, dbs.exporta),
         QString("not-the-password"),
         {"recusou o usuário " + server.user, "confira --pos-user e a senha", "Access denied"}},
        {"a database that does not exist",
         configure(dbs.importa, "nao_existe"),
         server.password,
         {"O banco de dados nao_existe não existe em", "confira --pos-export-db", "Unknown database"}},
        {"a port where nothing listens",
         configure(dbs.importa, dbs.exporta, 1),
         server.password,
         {"O servidor " + server.host + ":1 não respondeu; confira --pos-host e --pos-port"}},
        {"a database that is not the point of sale's",
         configure(dbs.importa, dbs.erp),
         server.password,
         {"O banco " + dbs.erp + " não parece ser o banco de exportação do Pelmora", "VALIDACAODTO"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.args, c.password);
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        for (const QString &part : c.says)
            EXPECT_TRUE(r.out.contains(part)) << part.toStdString() << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Nada foi gravado.")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("not-the-password"));
        // Checked inside the loop, so a stored value is blamed on the case that wrote it.
        EXPECT_EQ(row(), empty);
    }

    // No password at all (nothing on standard input): refused before anything starts.
    const Run none = run(configure(dbs.importa, dbs.exporta), std::nullopt);
    // Exit code 2 means the call itself was refused, against 1 for a connection that was tried and
    // failed.
    EXPECT_EQ(none.exitCode, 2) << none.out.toStdString();
    EXPECT_TRUE(none.out.contains("a senha não foi informada")) << none.out.toStdString();
    EXPECT_EQ(row(), empty);
}

// The settings file's TLS counts for every connection: the ERP's ("Conexao") and both of
// the point of sale's ("Pelmora"), when they are checked and when the import runs.
TEST_F(ConfigurePosTest, TheTlsOfTheSettingsFileCountsForEveryConnection)
{
    const qp::test::ServerParams server = qp::test::tlsServerParams();
    // A second set of databases on the TLS server; this test leaves the fixture's own set aside.
    qp::test::ScratchDatabases tls(server, server);
    qp::test::SeedStore(tls);
    tls.erpSql().exec("UPDATE sis_Parametros SET Servidor_Pelmora = NULL");
    qp::test::QueueOneSale(tls.exportaSql(), 1, 1);
    // Rewrites the whole file, [Conexao] with TLS on and [Pelmora] as given. The assertion returns
    // from the lambda only, not from the test.
    const auto settings = [&](const QString &pelmora) {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\nTLS=1\nTLS_CA=%6\n[Pelmora]\n%7")
                    .arg(server.host)
                    .arg(server.port)
                    .arg(tls.erp, server.user, server.password, server.tlsCa, pelmora)
                    .toUtf8());
    };
    const QStringList args = configure(tls.importa, tls.exporta, 0, server);

    // The ERP's section keeps its TLS, so the failure can only come from the point of sale's.
    settings("TLS=0\n");
    const Run plain = run(args, server.password);
    EXPECT_EQ(plain.exitCode, 1) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("se o servidor exigir TLS, TLS e TLS_CA da seção [Pelmora] de " + settingsPath()))
        << plain.out.toStdString();
    // COUNT of a column ignores NULLs, so 0 means that no server was stored.
    EXPECT_EQ(tls.erpSql().value("SELECT COUNT(Servidor_Pelmora) FROM sis_Parametros"), "0");

    settings("TLS=1\nTLS_CA=" + server.tlsCa + "\n");
    const Run r = run(args, server.password);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    const Run import = run({"--import-once"}, std::nullopt);
    EXPECT_EQ(import.exitCode, 0) << import.out.toStdString();
    EXPECT_EQ(tls.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");

    // The export writes through non-blocking statements on two connections: over TLS too.
    const Run exportRun = run({"--export", "groups,products,customers"}, std::nullopt);
    EXPECT_EQ(exportRun.exitCode, 0) << exportRun.out.toStdString();
    EXPECT_NE(tls.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "0") << exportRun.out.toStdString();
    EXPECT_NE(tls.importaSql().value("SELECT COUNT(*) FROM CLIENTEDTO"), "0") << exportRun.out.toStdString();
}

} // namespace
