// One queue, one importer at a time, and an import that never hangs nor loses a sale:
// importers started side by side on the same queue, locks held elsewhere on the tables
// the import reads and deletes, and the headless service stopped in the middle of a
// backlog. After each, the queue goes into the ERP exactly once.
#include "HeadlessImporter.h"
#include "ImportOnceProcess.h"
#include "QueueSeed.h"
#include "SalesImportFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <ostream>
#include <signal.h>

using qp::test::HeadlessImporter;
using qp::test::ImportOnceProcess;
using qp::test::QueuedBatch;
using qp::test::ScratchDatabases;

namespace {

const QString kFilaOcupada = "Outro importador está processando a fila de vendas do Pelmora (";

class ImportQueue : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }

    int invoices() { return dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt(); }
    int queued() { return dbs.exportaSql().value("SELECT COUNT(*) FROM VALIDACAODTO").toInt(); }

    ScratchDatabases dbs;
};

TEST_F(ImportQueue, TwoImportersStartedTogetherShareTheQueueWithoutDoingASaleTwice)
{
    const std::vector<QueuedBatch> lotes = qp::test::RegularQueue(600, 5);
    qp::test::SeedQueue(dbs.exportaSql(), lotes);

    ImportOnceProcess a(dbs.erp), b(dbs.erp);
    a.start();
    b.start();
    // Both are waited on in turns, so that neither blocks on a full output pipe.
    QDeadlineTimer deadline(600000);
    bool aEnded = false, bEnded = false;
    while (!(aEnded && bEnded) && !deadline.hasExpired()) {
        aEnded = aEnded || a.waitForFinished(50);
        bEnded = bEnded || b.waitForFinished(50);
    }
    ASSERT_TRUE(aEnded && bEnded);

    int skipped = 0;
    for (const ImportOnceProcess *run : {&a, &b}) {
        const std::string output = run->output().toStdString();
        if (run->exitCode() == 1) {
            // The importer that found the queue taken says so once and leaves it alone.
            EXPECT_EQ(run->output().count(kFilaOcupada), 1) << output;
            ++skipped;
        } else {
            EXPECT_EQ(run->exitCode(), 0) << output;
            EXPECT_FALSE(run->output().contains(kFilaOcupada)) << output;
        }
    }
    // The import of 600 sales lasts far longer than both programs take to reach the queue.
    EXPECT_EQ(skipped, 1);

    if (queued() > 0) {
        ImportOnceProcess rest(dbs.erp);
        EXPECT_EQ(rest.run(), 0) << rest.output().toStdString();
    }
    EXPECT_EQ(dbs.erpSql().value("SELECT COUNT(*) FROM est_Movimentacoes"), "3000");
    // Identifiers drawn ahead and not used are gaps; the counter is never behind an invoice.
    EXPECT_GE(dbs.erpSql().value("SELECT Id_Nota_Saida FROM sis_IDs").toInt(),
              dbs.erpSql().value("SELECT MAX(Id_Nota) FROM fis_Notas_Saidas").toInt());
    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
}

TEST_F(ImportQueue, AServiceThatFindsTheQueueTakenSaysItOnceAndTakesOverWhenItIsFree)
{
    const std::vector<QueuedBatch> lotes = qp::test::RegularQueue(3000, 1);
    qp::test::SeedQueue(dbs.exportaSql(), lotes);

    HeadlessImporter first(dbs.erp), second(dbs.erp);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(HeadlessImporter::waitUntil([&] { return invoices() > 0 || !first.running(); }, 60000))
        << first.output().toStdString();
    ASSERT_TRUE(first.running()) << first.output().toStdString();
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(HeadlessImporter::waitUntil([&] { return second.output().contains(kFilaOcupada) || !second.running(); }, 60000))
        << second.output().toStdString();
    // Some more of its cycles find the queue taken; they skip without a word.
    QThread::msleep(500);
    std::printf("%d of 3000 sales imported while the second service waited\n", invoices());
    ASSERT_GT(queued(), 0) << "the first service finished the backlog before the second one could look at the queue";
    EXPECT_EQ(second.output().count(kFilaOcupada), 1) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains("Processando Cupom:")) << second.output().toStdString();

    // Once the first one has stopped, the second one drains what is left.
    EXPECT_GE(first.terminate(), 0);
    EXPECT_EQ(first.exitCode(), 0) << first.output().toStdString();
    EXPECT_TRUE(HeadlessImporter::waitUntil([&] { return queued() == 0 || !second.running(); }, 120000))
        << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("Processando Cupom:")) << second.output().toStdString();
    EXPECT_GE(second.terminate(), 0);
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
}

// A lock held by another program on a table the import needs: the import gives up after
// the session's lock wait timeout instead of waiting for good, ends its cycle like after a
// lost connection, and the next run, with the lock gone, imports every sale exactly once.
struct HeldLock {
    const char *name;
    const char *take; // on a connection of the export database that stays open
    const char *release;
    // Invoices the blocked run commits before it gives up: a group of sales commits whole,
    // and how many sales a group holds depends on the machine's speed.
    int fewestInvoices;
    int mostInvoices;
};

// Test names show the case, not the bytes of the struct.
void PrintTo(const HeldLock &lock, std::ostream *os) { *os << lock.name; }

class ImportQueueLocked : public ImportQueue, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(ImportQueueLocked, TheImportGivesUpAndTheNextRunImportsEverySaleOnce)
{
    // Batches LOTE-1 (sale 1), LOTE-2 (2, 3) and LOTE-3 (4, 5, 6).
    const std::vector<QueuedBatch> lotes = qp::test::RegularQueue(6, 2);
    qp::test::SeedQueue(dbs.exportaSql(), lotes);

    qp::test::RawSql holder(dbs.exporta);
    holder.exec(GetParam().take);
    ImportOnceProcess program(dbs.erp);
    program.start();
    const bool ended = program.waitForFinished(120000);
    holder.exec(GetParam().release);
    ASSERT_TRUE(ended) << "still waiting for the lock after 2 minutes";
    EXPECT_NE(program.exitCode(), 0) << program.output().toStdString();
    // The server ended the wait (the session's own limit), not the client's read timeout,
    // which would report a lost connection instead.
    EXPECT_TRUE(program.output().contains("Lock wait timeout exceeded")) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains("Conexão com o banco de dados perdida")) << program.output().toStdString();
    // The cycle ended at the lock: nothing after it was imported.
    const int committed = invoices();
    EXPECT_GE(committed, GetParam().fewestInvoices);
    EXPECT_LE(committed, GetParam().mostInvoices);
    // The rolled-back sales' identifiers (and those drawn ahead) are gaps.
    EXPECT_GE(dbs.erpSql().value("SELECT Id_Nota_Saida FROM sis_IDs").toInt(), 500 + committed);

    EXPECT_EQ(program.run(), 0) << program.output().toStdString();
    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
}

INSTANTIATE_TEST_SUITE_P(ImportQueue, ImportQueueLocked,
                         ::testing::Values(
                             // Held before the run: the very first read of the queue waits on it.
                             HeldLock{"QueueTableLockedForWriting", "LOCK TABLES VALIDACAODTO WRITE", "UNLOCK TABLES", 0, 0},
                             // The lines of LOTE-2 locked in an open transaction: the group holding sale 2 is
                             // committed (sale 1 and the sales after 2 may be in it), then removing its lines
                             // from the point of sale waits. What is left stays for the next run, which finds
                             // the committed invoices and only removes their rows.
                             HeldLock{"LinesOfABatchLockedInATransaction",
                                      "START TRANSACTION; SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = 'LOTE-2' FOR UPDATE",
                                      "ROLLBACK", 2, 6}),
                         [](const ::testing::TestParamInfo<HeldLock> &lock) { return std::string(lock.param.name); });

TEST_F(ImportQueue, SigtermStopsTheServiceBetweenTwoSalesOfABacklogAndNothingIsLost)
{
    const std::vector<QueuedBatch> lotes = qp::test::RegularQueue(3000, 1);
    qp::test::SeedQueue(dbs.exportaSql(), lotes);

    HeadlessImporter service(dbs.erp);
    ASSERT_TRUE(service.start());
    // Well into the backlog, at any sale of a batch.
    ASSERT_TRUE(HeadlessImporter::waitUntil([&] { return invoices() >= 100 || !service.running(); }, 60000))
        << service.output().toStdString();
    ASSERT_TRUE(service.running()) << service.output().toStdString();

    const qint64 took = service.terminate();
    ASSERT_GE(took, 0) << "still running 10 s after SIGTERM";
    EXPECT_LE(took, 2000);
    EXPECT_EQ(service.exitCode(), 0) << service.output().toStdString();
    EXPECT_TRUE(service.output().trimmed().endsWith("Encerrando...")) << service.output().toStdString();
    std::printf("stopped in %lld ms with %d of 3000 sales imported\n", static_cast<long long>(took), invoices());
    EXPECT_GT(queued(), 0) << "the backlog was gone before the signal";
    EXPECT_LT(invoices(), 3000);

    ImportOnceProcess rest(dbs.erp);
    EXPECT_EQ(rest.run(), 0) << rest.output().toStdString();
    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
}

} // namespace
