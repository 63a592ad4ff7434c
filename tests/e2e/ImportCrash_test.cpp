// The import killed at random moments: `QuorPelmora --import-once` is SIGKILLed again and
// again over a few hundred sales and restarted until the queue is empty. Afterwards every
// coupon has exactly one invoice, every item one stock exit, and nothing of an imported
// sale is left in the point-of-sale database.
#include "ImportOnceProcess.h"
#include "SalesImportFixture.h"

#include <QMap>
#include <QThread>
#include <chrono>
#include <random>

using qp::test::ImportOnceProcess;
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
    QMap<int, int> linhasPorCupom;
    QStringList v, l, p, c, t, q;
    int cupom = 0;
    for (int lote = 1; cupom < vendas; ++lote) {
        const QString id = QString("'LOTE-%1'").arg(lote);
        for (int k = between(1, 3); k > 0 && cupom < vendas; --k) {
            ++cupom;
            const int linhas = between(1, 5);
            linhasPorCupom[cupom] = linhas;
            v << QString("(%1, %2, 1, 'ECF001', 0, '05122016', '7', 'caixa', %3, 0, 0)").arg(id).arg(cupom).arg(linhas * 10);
            for (int i = 0; i < linhas; ++i) {
                l << QString("(%1, %2, %3, 'UN', 18, 'T', 1, 1, 10)").arg(id).arg(cupom).arg(1001 + between(0, 2));
            }
            const QString guid = QString("'G%1'").arg(cupom);
            if (between(0, 1) == 0) {
                p << QString("(%1, %2, '01', %3, 0, %4)").arg(id).arg(cupom).arg(linhas * 10).arg(guid);
            } else {
                p << QString("(%1, %2, '02', %3, 0, %4)").arg(id).arg(cupom).arg(linhas * 10).arg(guid);
                c << QString("(%1, %2, 2)").arg(id, guid);
            }
        }
        if (between(0, 3) == 0) {
            t << QString("(%1)").arg(id);
        }
        q << QString("(1, %1)").arg(id);
    }
    qp::test::RawSql &pos = dbs.exportaSql();
    pos.exec("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR, OPERADOR, TOTVENDA, VALACRES,"
             " VALDESC) VALUES " + v.join(','));
    pos.exec("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL, PCOVENDA) VALUES " +
             l.join(','));
    pos.exec("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES " + p.join(','));
    if (!c.isEmpty()) {
        pos.exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES " + c.join(','));
    }
    if (!t.isEmpty()) {
        pos.exec("INSERT INTO TITULODTO (ID) VALUES " + t.join(','));
    }
    pos.exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES " + q.join(','));

    ImportOnceProcess program(dbs.erp);
    int mortes = 0;
    bool terminou = false;
    for (int rodada = 0; rodada < 1000 && !terminou; ++rodada) {
        program.start();
        // Later runs get longer on average, so that a slow machine still gets to the end.
        if (program.waitForFinished(between(10, 150 + 5 * rodada))) {
            ASSERT_EQ(program.exitCode(), 0) << program.output().toStdString();
            terminou = pos.value("SELECT COUNT(*) FROM VALIDACAODTO") == "0";
        } else {
            program.kill();
            ++mortes;
        }
    }
    ASSERT_TRUE(terminou) << "the queue was not emptied";
    EXPECT_GT(mortes, 5);
    std::printf("killed %d times\n", mortes);

    qp::test::RawSql &erp = dbs.erpSql();
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Notas_Saidas"), QString::number(vendas));
    EXPECT_EQ(erp.value("SELECT COUNT(DISTINCT Numero) FROM fis_Notas_Saidas"), QString::number(vendas));
    // No identifier was drawn for a sale that was rolled back.
    EXPECT_EQ(erp.value("SELECT Id_Nota_Saida FROM sis_IDs"), QString::number(500 + vendas));
    int linhas = 0;
    QStringList esperado;
    for (auto it = linhasPorCupom.cbegin(); it != linhasPorCupom.cend(); ++it) {
        linhas += it.value();
        esperado << QString("%1:%2").arg(it.key()).arg(it.value());
    }
    EXPECT_EQ(erp.value("SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', (SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota))"
                        " ORDER BY n.Numero) FROM fis_Notas_Saidas n"),
              esperado.join(','));
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM est_Movimentacoes"), QString::number(linhas));
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Itens_Saidas i"
                        " WHERE (SELECT COUNT(*) FROM est_Movimentacoes m WHERE m.Id_Item = i.Id_Item) <> 1"),
              "0");
    EXPECT_EQ(pos.value("SELECT (SELECT COUNT(*) FROM VALIDACAODTO) + (SELECT COUNT(*) FROM VENDADTO)"
                        " + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM PAGAMENTODTO)"
                        " + (SELECT COUNT(*) FROM CARTAODTO) + (SELECT COUNT(*) FROM CHEQUEDTO)"
                        " + (SELECT COUNT(*) FROM TITULODTO) + (SELECT COUNT(*) FROM BAIXATITULODTO)"),
              "0");
}

} // namespace
