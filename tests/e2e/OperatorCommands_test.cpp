// The operator's commands of the built program on the scratch databases: `--reconcile`
// (its exit statuses, its JSON, that it writes nothing), `--put-aside` and `--restore`
// killed at each of their steps and completed by the next run or import cycle, an import
// that runs meanwhile never seeing half a move, and a running service's `--status` showing
// the sales put aside and the days with a difference apart, without ATENÇÃO for them.
#include "HeadlessImporter.h"
#include "StoreSeed.h"
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qp::test::HeadlessImporter;
using qp::test::ScratchDatabases;

namespace {

// What one finished run of the program left behind. The tests tell outcomes apart by codigo: 0 for
// done or balanced, 1 for a difference or a refused command, 2 for arguments the program does not
// accept.
struct Saida {
    // Stays at -1 when there is no exit status to report: the program did not start, crashed, or
    // ran past the time limit in rodaCom().
    int codigo = -1;
    QString saida; // standard output
    QString erros; // standard error
};

// The program with a settings file of its own on the test's ERP database.
class Programa {
public:
    explicit Programa(const QString &erpDatabase)
    {
        const qp::test::ServerParams s = qp::test::serverParams();
        QFile settings(settingsPath());
        if (settings.open(QIODevice::WriteOnly)) {
            // The last three values go in through a single arg() call, which replaces its markers
            // in one pass, so a percent sign and digit inside the user or password is not taken
            // for another marker.
            settings.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n")
                               .arg(s.host)
                               .arg(s.port)
                               .arg(erpDatabase, s.user, s.password)
                               .toUtf8());
        }
        // An empty file; prepara() points QP_INSTALL_SETTINGS at it, so the runs do not depend on
        // the value this variable has on the machine.
        QFile install(m_dir.filePath("installation.ini"));
        if (install.open(QIODevice::WriteOnly)) {
            install.write("");
        }
    }
    QString settingsPath() const { return m_dir.filePath("QuorPelmora.ini"); }

    Saida roda(const QStringList &argumentos) { return rodaCom(settingsPath(), argumentos); }
    // Takes another settings file, which is how the last test asks for the status of a service
    // that has its own; the working directory and the installation settings remain those of this
    // object.
    Saida rodaCom(const QString &settings, const QStringList &argumentos)
    {
        QProcess p;
        prepara(p, {});
        p.start(QP_BINARY_PATH, argumentos + QStringList{"--settings", settings});
        // waitForFinished() is also false when the program could not start, so a missing binary
        // ends here as -1 too. The kill and second wait make sure that no process outlives the
        // call and that the output read is complete.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished();
            return {-1, QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        }
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Runs it with the test hook at `passo`, waits until it stands there and kills it (SIGKILL).
    bool mataEm(const QStringList &argumentos, const QString &passo, QString *saida)
    {
        QProcess p;
        prepara(p, passo);
        // Both channels in one stream, so the loop finds the hook's marker whichever of them it is
        // written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QP_BINARY_PATH, argumentos + QStringList{"--settings", settingsPath()});
        const QDeadlineTimer limite(60000);
        QString lido;
        // Ends on the marker, after 60 seconds, or when the program exits without reaching the
        // step; the last spares the full wait when a command is refused early.
        while (!lido.contains("QP_TEST_PAUSA " + passo) && !limite.hasExpired() && p.state() != QProcess::NotRunning) {
            // Waits in slices of 200 ms, so the deadline and the process state are looked at again
            // even if nothing is printed.
            p.waitForReadyRead(200);
            lido += QString::fromUtf8(p.readAll());
        }
        // Decided before the kill: what arrives afterwards is added to *saida for the failure
        // message but does not count as having stopped at the step.
        const bool parou = lido.contains("QP_TEST_PAUSA " + passo);
        p.kill();
        p.waitForFinished(30000);
        *saida = lido + QString::fromUtf8(p.readAll());
        return parou;
    }

    // Started with the test hook at `passo`; stands there until killed.
    void inicia(QProcess &p, const QStringList &argumentos, const QString &passo)
    {
        // Returns without waiting for the marker. The caller owns the process and has to read its
        // output until the marker shows, then kill it.
        prepara(p, passo);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QP_BINARY_PATH, argumentos + QStringList{"--settings", settingsPath()});
    }

private:
    // Has to run before start(), because QProcess hands over the environment and working directory
    // only at that moment. An empty passo means a run without a pause.
    void prepara(QProcess &p, const QString &passo)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", m_dir.filePath("installation.ini"));
        // A value inherited from the shell would make ordinary runs stop at a step and time out,
        // so it goes first and is set again only on request.
        env.remove("QP_TEST_ASIDE_PAUSE");
        if (!passo.isEmpty()) {
            env.insert("QP_TEST_ASIDE_PAUSE", passo);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
    }

    QTemporaryDir m_dir;
};

// GoogleTest builds a new fixture object for each test, so batches and coupon numbers can be used
// again from one test to the next without meeting earlier rows.
class OperatorCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }

    qp::test::RawSql &erp() { return dbs.erpSql(); }
    qp::test::RawSql &pos() { return dbs.exportaSql(); }

    // A sale of one line of 1 x 10.00 paid in cash, today, in a batch of its own;
    // customer 999 makes it wait.
    void venda(const QString &lote, int cupom, int cliente = 1, const QString &data = hoje())
    {
        // The total, the line (1 x 10) and the payment without change agree at 10. No queue row is
        // written here: fila() adds it once per batch, which lets several sales share one batch,
        // as M1 does.
        pos().exec(
            QString("INSERT INTO VENDADTO (ID, NUMCUPOM, CANCELADA, CLIENTE, NUMSERIE, DATAMOVI, TOTVENDA, OPERADOR) VALUES"
                    " ('%1', %2, 'N', %3, 'ECF001', '%4', 10, 'caixa');"
                    "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL, PCOVENDA)"
                    " VALUES ('%1', %2, 1001, 'UN', 18, 'T', 1, 1, 10);"
                    "INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO) VALUES ('%1', %2, '01', 10, 0)")
                .arg(lote)
                .arg(cupom)
                .arg(cliente)
                .arg(data));
    }
    void fila(const QString &lote) { pos().exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, '" + lote + "')"); }
    void reducao(const QString &lote, int ini, int fim, double liquido, const QString &data = hoje())
    {
        // The counters CONT_REI and CONT_Z are fixed at 1, so a second call for the same day
        // describes the same reduction again instead of another one. The first test counts on
        // this: after 20 and then 30 it expects a net of 30, not 50.
        pos().exec(QString("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_REI, CONT_Z, CONT_INI, CONT_FIM, TOT_TR01)"
                           " VALUES ('%1', 'ECF001', '%2', 1, 1, %3, %4, %5)")
                       .arg(lote, data)
                       .arg(ini)
                       .arg(fim)
                       .arg(liquido));
        // Queues its own batch, so callers must not call fila() for it.
        fila(lote);
    }
    // Day first and without separators, the form DATAMOVI is filled with: 5 March 2025 is
    // 05032025. The command line and the JSON use other forms.
    static QString hoje() { return QDate::currentDate().toString("ddMMyyyy"); }
    // Every row of the batch in the point of sale, every column as the server writes it.
    QStringList linhasDoLote(const QString &lote)
    {
        QStringList out;
        for (const char *t : {"VENDADTO", "ITEMVENDADTO", "PAGAMENTODTO", "VALIDACAODTO"}) {
            for (const auto &row : pos().rows(QString("SELECT * FROM %1 WHERE ID = '%2' ORDER BY 1").arg(t, lote))) {
                QStringList valores;
                for (const auto &v : row) {
                    // A null is spelled out, so a column that comes back from a restore as an
                    // empty string instead of null makes the comparison fail.
                    valores << (v ? *v : QString("NULL"));
                }
                out << QString(t) + ": " + valores.join('|');
            }
        }
        return out;
    }
    QString estadoDoLote(const QString &lote)
    {
        // Joins the states of all records of the batch, so comparing with a single letter also
        // proves there is just one record: a move recorded twice would give two letters with a
        // comma.
        return erp().value("SELECT GROUP_CONCAT(Estado) FROM QuorPelmora_Vendas_De_Lado WHERE Lote = '" + lote + "'");
    }
    // What a check could change: every table of the three databases.
    QString somas()
    {
        QStringList out;
        for (qp::test::RawSql *db : {&erp(), &pos()}) {
            for (const auto &t : db->rows("SHOW TABLES")) {
                // The server answers with the table's name and its checksum, hence index 1 below.
                // The name goes into the result as well, so a table created or dropped shows up
                // like a changed row.
                const auto soma = db->rows("CHECKSUM TABLE `" + *t[0] + "`");
                out << *t[0] + "=" + (soma.empty() || !soma.front()[1] ? QString("NULL") : *soma.front()[1]);
            }
        }
        return out.join(',');
    }

    ScratchDatabases dbs;
    // Declared after dbs because its initializer reads dbs.erp, and members are built in the order
    // of declaration.
    Programa programa{dbs.erp};
};

TEST_F(OperatorCommandsTest, ReconcileSaysWhetherTheDaysBalanceInItsExitStatusAndJsonAndWritesNothing)
{
    venda("L1", 1);
    fila("L1");
    venda("L2", 2);
    fila("L2");
    reducao("Z1", 1, 2, 20);
    ASSERT_EQ(programa.roda({"--import-once"}).codigo, 0);

    // Taken after the import, so only the reconciliation lies between the two sums.
    const QString antes = somas();
    Saida s = programa.roda({"--reconcile"});
    EXPECT_EQ(s.codigo, 0) << s.saida.toStdString() << s.erros.toStdString();
    EXPECT_TRUE(s.saida.contains("O dia confere.")) << s.saida.toStdString();
    EXPECT_TRUE(s.erros.isEmpty()) << s.erros.toStdString();
    EXPECT_EQ(somas(), antes);

    // Coupon 3 never reached the ERP.
    reducao("Z2", 1, 3, 30);
    // The reduction has to be imported before the reconciliation can see it. The day then has a
    // net of 30 against two notes of 10, which leaves 10 and coupon 3 unexplained.
    ASSERT_EQ(programa.roda({"--import-once"}).codigo, 0);
    s = programa.roda({"--reconcile", "--json", "--day", QDate::currentDate().toString("dd/MM/yyyy")});
    EXPECT_EQ(s.codigo, 1);
    const QJsonDocument doc = QJsonDocument::fromJson(s.saida.toUtf8());
    ASSERT_TRUE(doc.isArray()) << s.saida.toStdString();
    ASSERT_EQ(doc.array().size(), 1);
    const QJsonObject dia = doc.array().first().toObject();
    // Presence is checked apart from the values because a missing key reads as false, 0 or an
    // empty text; without this, the z_missing check below would pass with no such key.
    for (const char *campo : {"register", "day", "z_net", "erp_total", "erp_count", "cancelled_count", "waiting_total",
                              "waiting_count", "aside_total", "aside_count", "difference", "unexplained_coupons", "z_missing"}) {
        EXPECT_TRUE(dia.contains(campo)) << campo;
    }
    EXPECT_EQ(dia.value("register").toString(), "ECF001");
    EXPECT_EQ(dia.value("day").toString(), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(dia.value("z_net").toDouble(), 30);
    EXPECT_EQ(dia.value("erp_total").toDouble(), 20);
    EXPECT_EQ(dia.value("erp_count").toInt(), 2);
    EXPECT_EQ(dia.value("difference").toDouble(), 10);
    EXPECT_EQ(dia.value("unexplained_coupons").toArray(), QJsonArray{3});
    EXPECT_FALSE(dia.value("z_missing").toBool());

    // A day before the last seven is outside the default period.
    s = programa.roda({"--reconcile", "--from", "01/01/2016", "--to", "31/12/2016"});
    // A period with nothing in it counts as balanced, not as an error.
    EXPECT_EQ(s.codigo, 0);
    EXPECT_TRUE(s.saida.contains("Nenhuma redução Z nem nota da importação em 01/01/2016 a 31/12/2016."))
        << s.saida.toStdString();

    // In turn: a date that does not exist, a start without an end, a day together with a period, a
    // put-aside without a reason, and an id that is not a number.
    for (const QStringList &errado :
         {QStringList{"--reconcile", "--day", "31/02/2025"}, QStringList{"--reconcile", "--from", "01/03/2025"},
          QStringList{"--reconcile", "--day", "01/03/2025", "--from", "01/03/2025", "--to", "02/03/2025"},
          QStringList{"--put-aside", "L1"}, QStringList{"--restore", "x"}}) {
        EXPECT_EQ(programa.roda(errado).codigo, 2) << errado.join(' ').toStdString();
    }
}

TEST_F(OperatorCommandsTest, AMoveKilledAtEachStepIsCompletedByTheNextRunOrCycle)
{
    // One interruption: the step to stop at, whether the move is a restore, and whether an import
    // cycle or another command has to complete it.
    struct Caso {
        const char *passo;
        bool restauracao;
        bool peloCiclo;
    };
    // Two steps for each direction, and in each direction one is completed by a cycle and the
    // other by a command.
    const Caso casos[] = {
        {"guardada", false, true}, {"removida", false, false}, {"voltando", true, false}, {"recolocada", true, true}};
    int n = 0;
    for (const Caso &caso : casos) {
        // The databases are kept through the loop, so every case has its own batch and coupon, K1
        // with coupon 1 up to K4 with coupon 4.
        const QString lote = QString("K%1").arg(++n);
        SCOPED_TRACE(std::string(caso.passo) + (caso.peloCiclo ? " by a cycle" : " by a run"));
        venda(lote, n, 999);
        fila(lote);
        const QStringList antes = linhasDoLote(lote);
        const QString cupom = QString::number(n);
        if (caso.restauracao) {
            const Saida s = programa.roda({"--put-aside", lote, "--coupon", cupom, "--reason", "teste"});
            ASSERT_EQ(s.codigo, 0) << s.saida.toStdString();
        }
        // The highest id is the record the put-aside just above created; it can only be read once
        // that command has ended.
        const QString id = caso.restauracao ? erp().value("SELECT MAX(Id) FROM QuorPelmora_Vendas_De_Lado") : QString();
        QString saida;
        // Must be an assertion: if the program never stood at the step, the checks below would be
        // judging an ordinary finished move.
        ASSERT_TRUE(programa.mataEm(caso.restauracao ? QStringList{"--restore", id}
                                                     : QStringList{"--put-aside", lote, "--coupon", cupom, "--reason", "teste"},
                                    caso.passo, &saida))
            << saida.toStdString();
        if (caso.peloCiclo) {
            const Saida s = programa.roda({"--import-once"});
            EXPECT_NE(s.codigo, -1) << s.saida.toStdString();
            EXPECT_TRUE(s.saida.contains("interrompida, foi concluída.")) << s.saida.toStdString();
        } else {
            // The next run of a command completes it first, whatever that run is asked to do.
            const Saida s = programa.roda({"--put-aside", "NINGUEM", "--reason", "teste"});
            // No such batch exists, so the command's own request fails with 1, yet the interrupted
            // move is completed all the same.
            EXPECT_EQ(s.codigo, 1);
            EXPECT_TRUE(s.saida.contains("interrompida, foi concluída.")) << s.saida.toStdString();
        }
        EXPECT_EQ(estadoDoLote(lote), caso.restauracao ? "R" : "L");
        if (caso.restauracao) {
            EXPECT_EQ(linhasDoLote(lote), antes);
        } else {
            EXPECT_TRUE(linhasDoLote(lote).isEmpty());
        }
    }
    // Customer 999 keeps these sales waiting, so even the cycles that ran with a sale back in the
    // queue made no note.
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    const Saida lista = programa.roda({"--list-aside", "--json"});
    EXPECT_EQ(lista.codigo, 0);
    const QJsonArray registros = QJsonDocument::fromJson(lista.saida.toUtf8()).array();
    // Restored records stay in the list: two sales still aside and two restored.
    ASSERT_EQ(registros.size(), 4) << lista.saida.toStdString();
    // The newest record comes first, so this is K4, the restored one, and restored_at has to be
    // filled.
    const QJsonObject ultimo = registros.first().toObject();
    for (const char *campo : {"id", "batch", "coupon", "register", "day", "total", "reason", "user", "at", "restored_at"}) {
        EXPECT_TRUE(ultimo.contains(campo)) << campo;
    }
    EXPECT_EQ(ultimo.value("batch").toString(), "K4");
    EXPECT_EQ(ultimo.value("total").toDouble(), 10);
    EXPECT_FALSE(ultimo.value("restored_at").isNull());
}

TEST_F(OperatorCommandsTest, AnImportMeanwhileNeverSeesHalfAMove)
{
    venda("M1", 1, 999); // waits
    venda("M1", 2);      // would import, in the same batch
    fila("M1");
    QProcess poe;
    programa.inicia(poe, {"--put-aside", "M1", "--coupon", "1", "--reason", "teste"}, "guardada");
    QString lido;
    const QDeadlineTimer limite(60000);
    while (!lido.contains("QP_TEST_PAUSA guardada") && !limite.hasExpired()) {
        poe.waitForReadyRead(200);
        lido += QString::fromUtf8(poe.readAll());
    }
    // Without the marker the import below might run before the move has begun, and would then
    // prove nothing.
    ASSERT_TRUE(lido.contains("QP_TEST_PAUSA guardada")) << lido.toStdString();
    // The record is in the ERP, the rows still in the point of sale: the import keeps off.
    const Saida durante = programa.roda({"--import-once"});
    // The stopped command still holds the queue, so the import gives up with 1, and the counts
    // below show that it touched neither side.
    EXPECT_EQ(durante.codigo, 1);
    EXPECT_TRUE(durante.saida.contains("Outro importador está processando a fila de vendas do Pelmora ("))
        << durante.saida.toStdString();
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    EXPECT_EQ(pos().value("SELECT COUNT(*) FROM VENDADTO"), "2");
    poe.kill();
    // The process has to be gone before the next import, which must find the queue free although
    // its holder had no chance to release it.
    poe.waitForFinished(30000);

    // Killed there: the next cycle finishes the move, then imports the other sale.
    const Saida depois = programa.roda({"--import-once"});
    EXPECT_EQ(depois.codigo, 0) << depois.saida.toStdString();
    EXPECT_EQ(estadoDoLote("M1"), "L");
    EXPECT_EQ(erp().value("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas"), "2");
    // Coupon 1 left through the completed move and coupon 2 through the import; with both gone the
    // batch's queue row goes too, so the sum of the four tables is 0.
    EXPECT_EQ(pos().value("SELECT (SELECT COUNT(*) FROM VENDADTO) + (SELECT COUNT(*) FROM ITEMVENDADTO) +"
                          " (SELECT COUNT(*) FROM PAGAMENTODTO) + (SELECT COUNT(*) FROM VALIDACAODTO)"),
              "0");
}

TEST_F(OperatorCommandsTest, ARunningServiceShowsSalesAsideAndDaysWithADifferenceApart)
{
    venda("L1", 1);
    fila("L1");
    venda("L2", 2, 999); // waits
    fila("L2");
    reducao("Z1", 1, 3, 30); // coupon 3 is missing
    HeadlessImporter service(dbs.erp);
    ASSERT_TRUE(service.start());
    // Uses the service's settings file, so the status asked for is that of this service, while the
    // other commands go through the fixture's own file on the same ERP database.
    const auto status = [&] { return programa.rodaCom(service.settingsPath(), {"--status"}); };
    Saida s;
    // The cycles run on their own time, so the status is asked again until both facts are there; s
    // keeps the last answer for the checks that follow.
    ASSERT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            s = status();
            return s.saida.contains("Aguardando por erro: 1") && s.saida.contains("com diferença na conciliação");
        },
        60000))
        << s.saida.toStdString() << service.output().toStdString();
    // The line break is part of the check: the attention line ends after the waiting sale and does
    // not mention the day with a difference.
    EXPECT_TRUE(s.saida.contains("Situação: ATENÇÃO - 1 aguardando por erro\n")) << s.saida.toStdString();

    // Put aside while the service goes on with its cycles: it waits for the queue's lease.
    const Saida poe = programa.roda({"--put-aside", "L2", "--reason", "venda de teste"});
    // Without --coupon the whole batch is put aside, here the single sale of L2.
    ASSERT_EQ(poe.codigo, 0) << poe.saida.toStdString();
    ASSERT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            s = status();
            return s.codigo == 0 && s.saida.contains("Postas de lado: 1");
        },
        60000))
        << s.saida.toStdString();
    EXPECT_TRUE(s.saida.contains("Situação: OK")) << s.saida.toStdString();
    EXPECT_TRUE(s.saida.contains("Aguardando por erro: 0")) << s.saida.toStdString();
    EXPECT_TRUE(s.saida.contains("  - Cupom 2 (lote L2, caixa ECF001, dia ")) << s.saida.toStdString();
    // Putting coupon 2 aside does not explain coupon 3, so the day is still listed although the
    // situation is now OK.
    EXPECT_TRUE(s.saida.contains(
        "Dias com diferença na conciliação com as reduções Z (últimos 7 dias): 1\n  - Conciliação do caixa ECF001 de "))
        << s.saida.toStdString();
    EXPECT_TRUE(service.output().contains("Conciliação do caixa ECF001 de ")) << service.output().toStdString();
    EXPECT_GE(service.terminate(), 0);
}

} // namespace
