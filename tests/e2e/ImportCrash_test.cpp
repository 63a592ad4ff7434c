// The import killed at random moments: `QuorPelmora --import-once` is SIGKILLed again and
// again over a few hundred sales and some of their cancellations, and restarted until the
// queue is empty. Afterwards every coupon has exactly one invoice with one title and the
// instalments and payments its payment gives, every item one stock exit, a cancelled
// coupon's exits reversed once, and nothing is left in the point-of-sale database.
#include "ImportOnceProcess.h"
#include "QueueSeed.h"
#include "SalesImportFixture.h"

#include <chrono>
#include <random>

using qp::test::ImportOnceProcess;
using qp::test::QueuedBatch;
using qp::test::QueuedSale;
using qp::test::ScratchDatabases;

namespace {

TEST(ImportCrash, EverySaleEndsUpImportedExactlyOnce)
{
    ScratchDatabases dbs;
    qp::test::SeedStore(dbs);

    const unsigned seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    SCOPED_TRACE("random seed " + std::to_string(seed));
    const auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    // 300 sales in batches of one to three, one to five lines each, paid in cash or by card
    // (with its card row); some batches also carry a receivable title.
    const int vendas = 300;
    std::vector<QueuedBatch> lotes;
    int cupom = 0;
    for (int lote = 1; cupom < vendas; ++lote) {
        QueuedBatch b{QString("LOTE-%1").arg(lote), {}, false};
        for (int k = between(1, 3); k > 0 && cupom < vendas; --k) {
            QueuedSale s{++cupom, {}, false};
            for (int i = between(1, 5); i > 0; --i) {
                s.produtos.push_back(1001 + between(0, 2));
            }
            s.cartao = between(0, 1) == 1;
            b.vendas.push_back(s);
        }
        b.titulo = between(0, 3) == 0;
        lotes.push_back(b);
    }
    // Then one coupon in ten is cancelled, in batches of one or two cancellations.
    std::vector<int> aCancelar;
    for (int c = 1; c <= vendas; ++c) {
        if (between(0, 9) == 0) {
            aCancelar.push_back(c);
        }
    }
    for (size_t i = 0; i < aCancelar.size();) {
        QueuedBatch b{QString("CANC-%1").arg(i), {}, false};
        for (int k = between(1, 2); k > 0 && i < aCancelar.size(); --k) {
            b.cancelamentos.push_back(aCancelar[i++]);
        }
        lotes.push_back(b);
    }
    qp::test::RawSql &pos = dbs.exportaSql();
    qp::test::SeedQueue(pos, lotes);

    ImportOnceProcess program(dbs.erp);
    int mortes = 0;
    int ocupadas = 0;
    bool terminou = false;
    for (int rodada = 0; rodada < 1000 && !terminou; ++rodada) {
        program.start();
        // Later runs get longer on average, so that a slow machine still gets to the end.
        if (program.waitForFinished(between(10, 150 + 5 * rodada))) {
            // Right after a kill the server may not have closed the killed run's session yet,
            // and with it its hold on the queue: the new run says so and leaves the queue alone.
            if (program.exitCode() == 1 &&
                program.output().contains("Outro importador está processando a fila de vendas do Pelmora (")) {
                ++ocupadas;
                continue;
            }
            ASSERT_EQ(program.exitCode(), 0) << program.output().toStdString();
            terminou = pos.value("SELECT COUNT(*) FROM VALIDACAODTO") == "0";
        } else {
            program.kill();
            ++mortes;
        }
    }
    ASSERT_TRUE(terminou) << "the queue was not emptied";
    EXPECT_GT(mortes, 5);
    std::printf("killed %d times, %d runs found the queue still held\n", mortes, ocupadas);

    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
}

} // namespace
