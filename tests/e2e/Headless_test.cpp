// The built program without a window: headless against scratch databases, the signal that
// ends it, the one-shot import, and arguments it must refuse before starting anything.
#include "TestServer.h"
#include "export/ExportacaoPelmora.h"
#include "log/ActivityLog.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts the built program without a window and checks its exit code, output streams, daily log
// file, server connections and the rows it leaves. SetUp fills the ERP's parameter row with a
// complete point-of-sale connection, and each test then writes its settings file before starting
// the program. A run that ends by itself goes through runToEnd(); a test that must act while the
// program lives calls prepare(), starts the process itself and follows it with waitForOutput() or
// a query. The temporary directory is the child's working directory, which is where the log file
// is looked for.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const qp::test::ServerParams s = qp::test::serverParams();
        // Both statements travel in one call, separated by the semicolon. The row names the real
        // server and the scratch databases, so a test that wants a failure breaks the ERP's
        // settings instead.
        dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, "
                                  "Senha_Pelmora, DB_Importa_Pelmora, DB_Exporta_Pelmora) VALUES ('%1', %2, '%3', '%4', "
                                  "'%5', '%6');"
                                  "INSERT INTO sis_Lojas (Id_Loja) VALUES (1)")
                              .arg(s.host)
                              .arg(s.port)
                              .arg(s.user, s.password, dbs.importa, dbs.exporta));
        QFile install(dir.filePath("installation.ini"));
        ASSERT_TRUE(install.open(QIODevice::WriteOnly));
        install.write("[Web]\nMaker=https://maker.example/\n");
    }

    // Port 0 keeps the ERP's real port, and writeSettings(1) aims at one where nothing listens.
    // Only the ERP connection changes. Truncating lets a test call this again to break a setup
    // that worked a moment before.
    void writeSettings(int port = 0)
    {
        const qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                        "[Servidor]\nAtivar_Servidor=1\n")
                    .arg(erp.host)
                    .arg(port ? port : erp.port)
                    .arg(erp.database, erp.user, erp.password)
                    .toUtf8());
    }

    QString settingsPath() const { return dir.filePath("QuorPelmora.ini"); }

    // Sets everything up but does not start the process, so a caller can still change the
    // environment or redirect the output.
    void prepare(QProcess &p, const QStringList &args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points to the file SetUp wrote, overriding whatever the developer's own environment
        // names.
        env.insert("QP_INSTALL_SETTINGS", dir.filePath("installation.ini"));
        // clock, reconnection, reconnection after switching on, import
        env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProgram(QP_BINARY_PATH);
        p.setArguments(args);
    }

    // Reads the process's standard output until it holds `text`.
    static bool waitForOutput(QProcess &p, QByteArray &out, const QByteArray &text, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        // `out` keeps growing across calls, so a text split over two reads is still found. The
        // text is tested before the process state, so output read in the last round counts even if
        // the process has ended by then.
        while (!out.contains(text)) {
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
                return false;
            // Waits in short slices so that the deadline and the process state are looked at again
            // at least every 100 ms or so.
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        return true;
    }

    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };
    Run runToEnd(const QStringList &args) const
    {
        QProcess p;
        prepare(p, args);
        p.start();
        Run r;
        // False on a timeout and also when the program could not start. The child is killed and
        // waited for, and the caller sees exit code -1 with both outputs empty.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // exitCode() has a meaning only after a normal exit; a crash becomes -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    bool logFileExists() const { return QFile::exists(dir.filePath(qp::log::ActivityLog::fileNameFor(QDate::currentDate()))); }

    QTemporaryDir dir;
    qp::test::ScratchDatabases dbs;
};

TEST_F(HeadlessTest, RunsKeepsTickingAndEndsCleanlyOnSigterm)
{
    writeSettings();
    QProcess p;
    prepare(p, {"--headless", "--settings", settingsPath()});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // This line marks the end of the connection phase. The checks below rely on it: the log file
    // and all the connections must be there by now.
    ASSERT_TRUE(waitForOutput(p, out, "Integração com Pelmora ativa!")) << out.constData();
    EXPECT_TRUE(out.contains("Conectando em ")) << out.constData();

    // Still running, and its clock tick reopens the daily log file: removed, it comes back.
    const QString logFile = dir.filePath(qp::log::ActivityLog::fileNameFor(QDate::currentDate()));
    // The file must exist before it is removed, or its return would prove nothing.
    ASSERT_TRUE(QFile::exists(logFile));
    ASSERT_TRUE(QFile::remove(logFile));
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(logFile) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(logFile));
    ASSERT_EQ(p.state(), QProcess::Running);

    // Its four connections (the ERP, the ERP's identifier draws, both point-of-sale
    // databases) are on the server until the signal ends it (the test's own three fixture
    // connections use the same databases).
    qp::test::RawSql admin;
    // Counts the connections on the three scratch databases and takes off the fixture's own: seven
    // in the process list leave four for the program.
    const auto serviceConnections = [&] {
        return admin
                   .value(QString("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB IN ('%1', '%2', '%3')")
                              .arg(dbs.erp, dbs.importa, dbs.exporta))
                   .toInt() -
               3;
    };
    EXPECT_EQ(serviceConnections(), 4);

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    // Waits longer than the two seconds allowed below, so a slow end is reported with its measured
    // time.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LE(elapsed.elapsed(), 2000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // waitForOutput() stopped reading at its text; what came afterwards, the closing line
    // included, is still to be read.
    out += p.readAllStandardOutput();
    EXPECT_TRUE(out.trimmed().endsWith("Encerrando...")) << out.constData();
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Encerrando..."));
    // The server notices the closed connections a moment later.
    QDeadlineTimer closing(30000);
    while (serviceConnections() != 0 && !closing.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(serviceConnections(), 0);
}

TEST_F(HeadlessTest, SigtermEndsItInTimeEvenInsideABlockingConnectionAttempt)
{
    // A port that takes the connection but never greets: the connection attempt blocks.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so bind() picks a free one and getsockname() below tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The kernel completes connections up to the backlog without accept() being called, so the
    // client gets through and then waits for a greeting that does not come.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Closes the socket on every way out from here, a failed assertion included.
    const auto closeListener = qScopeGuard([&] { ::close(listener); });

    const qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The port is held in network byte order. On a little-endian machine 8080 would otherwise be
    // written as 36895. Database and password can be left out, since the login is never reached.
    f.write(QString("[Conexao]\nServidor=127.0.0.1\nPorta=%1\nUsuario=%2\n").arg(ntohs(address.sin_port)).arg(erp.user).toUtf8());
    // `f` lives until the end of the test, so without this the text could still be in its buffer
    // when the program reads the file.
    f.close();

    QProcess p;
    prepare(p, {"--headless", "--settings", settingsPath()});
    p.start();
    QByteArray out;
    ASSERT_TRUE(waitForOutput(p, out, "Conectando em ")) << out.constData();
    QThread::msleep(100); // inside the attempt by now

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // The same two seconds as for a clean end: a blocked connection attempt must not delay it.
    EXPECT_LE(elapsed.elapsed(), 2000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1); // ended, but not through the clean path
    EXPECT_TRUE(p.readAllStandardError().contains("encerramento forçado"));
}

TEST_F(HeadlessTest, WrongArgumentsExitNonZeroWithoutStarting)
{
    writeSettings();
    QFile bad(dir.filePath("porta.ini"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[Conexao]\nServidor=127.0.0.1\nPorta=abc\n");
    // Written out now, because `bad` stays in scope while the program reads the file.
    bad.close();
    const struct {
        QStringList args;
        QByteArray says;
    } wrong[] = {
        {{"--bogus"}, "bogus"},
        {{"--headless", "--import-once"}, "não podem ser usados juntos"},
        {{"--export", "orders"}, "orders"},
        {{"--headless", "--settings", dir.filePath("no/such/dir/x.ini")}, "arquivo inexistente"},
        // A named settings file that is not there is no reason to run on the defaults.
        {{"--headless", "--settings", dir.filePath("faltando.ini")}, "--settings: arquivo inexistente: "},
        {{"--status", "--settings", dir.filePath("faltando.ini")}, "--settings: arquivo inexistente: "},
        // Nor is a number setting that is no number.
        {{"--headless", "--settings", bad.fileName()}, "[Conexao] Porta=abc não é um número"},
    };
    for (const auto &w : wrong) {
        const Run r = runToEnd(w.args);
        EXPECT_EQ(r.exitCode, 2) << w.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(w.says)) << r.err.constData();
        // A refusal goes to standard error alone, so a script reading standard output gets
        // nothing.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // One check covers all the runs above, as they share the working directory: any that had
    // opened the log would have left the file.
    EXPECT_FALSE(logFileExists());

    const Run version = runToEnd({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the major number is fixed, so a new minor version does not break the test.
    EXPECT_TRUE(version.out.startsWith("QuorPelmora 1.")) << version.out.constData();
    const Run help = runToEnd({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--import-once"));
}

TEST_F(HeadlessTest, ExportRunsTheStepsWithTheirLinesAndExitsZeroWithItsClosingRow)
{
    writeSettings();
    // Two groups and no customers, hence the totals of 2 and 0 expected below.
    dbs.erpSql().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (1, 'Um'), (2, 'Dois')");
    const Run r = runToEnd({"--export", "groups,customers", "--settings", settingsPath()});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    // Each line must be present; their order is not checked.
    for (const char *line : {"Exportando Tabelas para o Pelmora ...", "Total de Grupos Exportados: 2 - Erros: 0",
                             "Total de Clientes Exportados: 0 - Erros: 0", "Finalizando exportação ...",
                             "Final da Exportação das Tabelas para o Pelmora!"})
        EXPECT_TRUE(r.out.contains(line)) << line << "\n" << r.out.constData();
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "2");
    // The closing row belongs to a completed export; the cancelled and refused runs below expect
    // none.
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "1");
    EXPECT_TRUE(logFileExists());

    // An ERP that cannot be reached: no run, exit 1.
    writeSettings(1);
    EXPECT_EQ(runToEnd({"--export", "groups", "--settings", settingsPath()}).exitCode, 1);
}

TEST_F(HeadlessTest, SigtermCancelsAnExportBetweenTwoRowsAndKeepsWhatItRead)
{
    writeSettings();
    // seq_1_to_300000 is a virtual table of MariaDB's Sequence engine. It makes the export long
    // enough for the signal to arrive in the middle.
    dbs.erpSql().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao) SELECT seq, CONCAT('Grupo ', seq) FROM seq_1_to_300000");
    QProcess p;
    prepare(p, {"--export", "groups", "--settings", settingsPath()});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // A failed assertion would leave the export running; the guard ends it before the databases
    // are dropped.
    auto stop = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    });
    // Under way: the first statements of rows have reached the import database.
    QDeadlineTimer started(30000);
    while (dbs.importaSql().value("SELECT COUNT(*) > 0 FROM GRUPOPRODUTODTO") != "1" && !started.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(started.hasExpired()) << p.readAllStandardOutput().constData();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << out.constData() << err.constData();
    // A forced end exits with 1 as well; the absence of this message is what shows that the export
    // stopped by its own cancellation.
    EXPECT_FALSE(err.contains("encerramento forçado")) << err.constData();
    EXPECT_TRUE(out.trimmed().endsWith("*** Cancelado pelo usuário!")) << out.right(2000).constData();
    EXPECT_FALSE(out.contains("Finalizando exportação ...")) << out.right(2000).constData();

    // Every row counted as exported is in the table, and the run stopped short of the end.
    const QString escritas = dbs.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO");
    // With 12000 rows in the table, for example, the total line must say 12000: fewer than 300000,
    // and none written without being counted.
    EXPECT_LT(escritas.toInt(), 300000);
    EXPECT_TRUE(out.contains("Total de Grupos Exportados: " + escritas.toUtf8() + " - Erros: 0")) << out.right(2000).constData();
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

TEST_F(HeadlessTest, ExportIsRefusedWhileAnotherRunHoldsTheImportDatabase)
{
    writeSettings();
    const qp::test::ServerParams s = qp::test::serverParams();
    qp::log::ActivityLog unused;
    qp::db::PosConnectionFields pos;
    pos.servidor = s.host;
    pos.porta = s.port;
    pos.bancoImportacao = dbs.importa;
    // Built only to ask for its lock name, and never run. Server, port and import database are
    // those of the child's export, so that both arrive at the same name.
    qp::exp::ExportacaoPelmora other(qp::test::connectionParams(dbs.erp), pos, unused, {});
    qp::test::RawSql holder;
    // The lock belongs to this connection, so `holder` has to stay alive until the child has
    // ended. The timeout of 0 means no waiting, and 1 means the lock was obtained.
    ASSERT_EQ(holder.value("SELECT GET_LOCK('" + other.nomeDaExportacao() + "', 0)"), "1");

    const Run r = runToEnd({"--export", "groups", "--settings", settingsPath()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Outra exportação para o Pelmora está em andamento (")) << r.out.constData();
    // The refusal comes before the opening line, so no step of the export has begun.
    EXPECT_FALSE(r.out.contains("Exportando Tabelas para o Pelmora ...")) << r.out.constData();
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

// Under systemd standard output and error are the journal's streams ($JOURNAL_STREAM names
// them): every line carries its level, errors at "<3>", so that `journalctl -p err` finds
// them; a configuration error before the start too.
TEST_F(HeadlessTest, UnderTheJournalEachLineCarriesItsPriority)
{
    writeSettings(1); // nothing listens there
    const QString outPath = dir.filePath("journal.txt");
    QFile journal(outPath);
    // Creates the file empty: stat() below needs it to exist to give its device and inode.
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(outPath).constData(), &st), 0);
    // The form systemd uses, device and inode in decimal joined by a colon. It matches the file
    // that both outputs are sent to.
    const QString stream = QString("%1:%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));

    QProcess p;
    prepare(p, {"--import-once", "--settings", settingsPath()});
    // processEnvironment() returns a copy, so the changed one has to be set again.
    QProcessEnvironment env = p.processEnvironment();
    env.insert("JOURNAL_STREAM", stream);
    p.setProcessEnvironment(env);
    // Both streams open the same file separately; appending keeps one from overwriting the other's
    // lines.
    p.setStandardOutputFile(outPath, QIODevice::Append);
    p.setStandardErrorFile(outPath, QIODevice::Append);
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = journal.readAll().split('\n');
    journal.close();
    int errors = 0;
    for (const QByteArray &line : lines) {
        // The newline at the end of the file leaves an empty last piece after the split.
        if (line.isEmpty())
            continue;
        // The syslog levels: 3 for an error, 4 for a warning, 6 for information.
        EXPECT_TRUE(line.startsWith("<3>") || line.startsWith("<4>") || line.startsWith("<6>")) << line.constData();
        if (line.contains("Erro conectando") || line.contains("não respondeu")) {
            EXPECT_TRUE(line.startsWith("<3>")) << line.constData();
            ++errors;
        }
        if (line.contains("Conectando em ")) {
            EXPECT_TRUE(line.startsWith("<6>")) << line.constData();
        }
    }
    // Two error lines in all. A line holding both texts would count once, so a repeated or missing
    // message changes the total.
    EXPECT_EQ(errors, 2);

    // Refused before the start: on standard error, at the error level.
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
    journal.close();
    QProcess refused;
    prepare(refused, {"--headless", "--settings", dir.filePath("faltando.ini")});
    // Must follow prepare(), which sets an environment without the journal's variable.
    refused.setProcessEnvironment(env);
    refused.setStandardOutputFile(outPath, QIODevice::Append);
    refused.setStandardErrorFile(outPath, QIODevice::Append);
    refused.start();
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 2);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().startsWith("<3>QuorPelmora: --settings: arquivo inexistente: "));
}

TEST_F(HeadlessTest, ImportOnceExitsZeroOnAnEmptyQueueAndNonZeroWhenTheErpIsUnreachable)
{
    writeSettings();
    const Run ok = runToEnd({"--import-once", "--settings", settingsPath()});
    EXPECT_EQ(ok.exitCode, 0) << ok.out.constData() << ok.err.constData();
    EXPECT_TRUE(ok.out.contains("Conectando em ")) << ok.out.constData();
    EXPECT_TRUE(logFileExists());

    writeSettings(1); // nothing listens there
    const Run down = runToEnd({"--import-once", "--settings", settingsPath()});
    EXPECT_NE(down.exitCode, 0);
    // -1 is Run's mark for a crash or a timeout; the program has to end by itself with an error.
    EXPECT_NE(down.exitCode, -1);
    EXPECT_TRUE(down.out.contains("Conecta_DB_Quor(): Erro conectando ao banco de dados ")) << down.out.constData();
}

} // namespace
