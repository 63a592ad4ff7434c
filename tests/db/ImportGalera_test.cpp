// The store's ERP on a three-node Galera cluster, the point of sale on a plain server. Named
// locks and locking reads hold on one node only there: two importers through two nodes
// are kept from storing a sale twice by the queue's lease and the import's record, which
// every node certifies. A node killed in the middle of an import loses nothing.
#include "GaleraCluster.h"
#include "QueueSeed.h"
#include "RacingImporters.h"
#include "StoreSeed.h"

#include <QElapsedTimer>
#include <cstdio>
#include <thread>

using namespace qp::test;

namespace {

#define QP_REQUIRE_GALERA()                                                                                                      \
    do {                                                                                                                         \
        QString why;                                                                                                             \
        if (!GaleraCluster::available(&why)) {                                                                                   \
            GTEST_SKIP() << qPrintable(why);                                                                                     \
        }                                                                                                                        \
    } while (false)

// Ten races of 300 sales of five lines each, through nodes 1 and 2, each importer starting
// first in turn; half of them with the queue held by one importer at a time (the lease), half
// without any hold, where only the record keeps each sale single.
TEST(ImportGalera, TwoImportersThroughTwoNodesStoreEverySaleOnce)
{
    QP_REQUIRE_GALERA();
    for (int corrida = 0; corrida < 10; ++corrida) {
        const bool hold = corrida % 4 < 2;
        SCOPED_TRACE("race " + std::to_string(corrida) + (hold ? ", queue held" : ", no hold"));
        GaleraScratchDatabases dbs;
        SeedStore(dbs);
        const auto lotes = RegularQueue(300, 5);
        SeedQueue(dbs.exportaSql(), lotes);

        RacingImporters::Options o;
        o.erp[0] = dbs.erpParams(1);
        o.erp[1] = dbs.erpParams(2);
        o.umImportadorPorFila = hold;
        o.primeiro = corrida % 2;
        o.atrasoMs = 20;
        const auto [a, b] = RacingImporters::Corre(o);
        std::printf("race %d (%s): %d and %d sales committed, %d and %d cycles, %d and %d busy, %d and %d interrupted\n", corrida,
                    hold ? "held" : "free", a.importadas, b.importadas, a.ciclos, b.ciclos, a.ocupados, b.ocupados,
                    a.interrompidos, b.interrompidos);
        const auto erp = dbs.erpSql(3);
        ExpectImportedExactlyOnce(*erp, dbs.exportaSql(), lotes);
        EXPECT_EQ(erp->value("SELECT COUNT(*) FROM QuorPelmora_Importacoes WHERE Tipo = 'V'"), "300");
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

// The node an importer works through is killed in the middle: what it had committed stands,
// what it had under way is gone with the node, and a run through another node completes
// the queue exactly.
TEST(ImportGalera, ANodeKilledMidImportLeavesEverySaleOnceAfterTheNextRun)
{
    QP_REQUIRE_GALERA();
    GaleraScratchDatabases dbs;
    SeedStore(dbs);
    const auto lotes = RegularQueue(600, 5);
    SeedQueue(dbs.exportaSql(), lotes);

    RacingImporters::Resultado primeiro;
    std::thread importador([&] { primeiro = RacingImporters::Sozinho(dbs.erpParams(2), 120000, 2); });
    const auto node1 = dbs.erpSql(1);
    QElapsedTimer relogio;
    relogio.start();
    while (node1->value("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt() < 60 && !relogio.hasExpired(120000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        KilledGaleraNode node2(2);
        importador.join();
        const int antes = node1->value("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt();
        EXPECT_GE(antes, 60);
        EXPECT_LT(antes, 600) << "the node was killed too late to tell";

        // The dead importer's lease is still running: a run through node 1 finds the queue
        // taken and leaves it alone until the lease has expired (here made to expire now).
        EXPECT_GT(RacingImporters::Sozinho(dbs.erpParams(1), 1000).ocupados, 0);
        EXPECT_EQ(node1->value("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt(), antes);
        node1->exec("UPDATE QuorPelmora_Filas SET Expira = NOW(3) - INTERVAL 1 SECOND");
        RacingImporters::Sozinho(dbs.erpParams(1), 240000);
        ExpectImportedExactlyOnce(*node1, dbs.exportaSql(), lotes);
        node2.restart();
    }
    ExpectImportedExactlyOnce(*dbs.erpSql(2), dbs.exportaSql(), lotes);
}

} // namespace
