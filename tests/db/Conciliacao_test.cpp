// Each register's day against its Z-reduction on the real server, after the import has
// done its work: a day that balances, a coupon missing from the ERP (the difference and
// its number), a waiting and a put-aside sale accounted for, a cancellation within the day,
// two registers on one day, a day without its Z-reduction and one without invoices; and the
// service's own check when a Z-reduction is imported, a difference reported once.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"
#include "import/Conciliacao.h"
#include "import/TabelasDaImportacao.h"
#include "import/VendasDeLado.h"

using namespace qp;
using qp::import::ConciliacaoDoDia;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

const QDate kDia(2016, 12, 5);

class ConciliacaoTest : public qp::test::SalesImportFixture {
protected:
    // A sale of one line of 1 x `valor`, paid in cash, in a batch of its own.
    void vendaPaga(const QString &lote, int cupom, double valor = 10, const QString &set = {})
    {
        venda(lote, cupom, QString("TOTVENDA = %1").arg(valor) + (set.isEmpty() ? QString() : ", " + set));
        linha(lote, cupom, 1001, QString("PCOVENDA = %1").arg(valor));
        pagamento(lote, cupom, "01", valor);
        fila(lote);
    }
    // The day's Z-reduction of the register in a batch of its own: net sales `liquido`,
    // cancellations and discounts on top of it in the gross total; coupons ini to fim.
    void reducao(const QString &lote, const QString &serie, int ini, int fim, double liquido, double canc = 0, double desc = 0,
                 const QString &dataMovi = "05122016")
    {
        pos().exec(QString("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_REI, CONT_Z, CONT_INI, CONT_FIM, GTOT_FIM,"
                           " TOT_CANC, TOT_DESC, TOT_TR01) VALUES (%1, %2, '%3', 1, 10, %4, %5, 1000, %6, %7, %8)")
                       .arg(quoted(lote), quoted(serie), dataMovi)
                       .arg(ini)
                       .arg(fim)
                       .arg(canc)
                       .arg(desc)
                       .arg(liquido));
        fila(lote);
    }
    QList<ConciliacaoDoDia> concilia(const QDate &de = kDia, const QDate &ate = kDia)
    {
        import::Conciliacao leitor(databases.Db_Quor, databases.Db_Pel_Exporta);
        return leitor.confere(de, ate);
    }
};

TEST_F(ConciliacaoTest, ADayThatBalancesAndOneWithACouponMissing)
{
    vendaPaga("L1", 1);
    vendaPaga("L2", 2, 15.5);
    reducao("Z1", "ECF001", 1, 2, 25.5);
    ciclo();
    QList<ConciliacaoDoDia> dias = concilia();
    ASSERT_EQ(dias.size(), 1);
    EXPECT_TRUE(dias[0].confere());
    EXPECT_EQ(dias[0].caixa, "ECF001");
    EXPECT_EQ(dias[0].notas, 2);
    EXPECT_EQ(dias[0].totalErp, 255000);
    EXPECT_TRUE(dias[0].aConferir.isEmpty());

    // Coupon 3 of the day never reached the ERP: the Z of the day, imported again, says
    // so, and the check names it.
    reducao("Z2", "ECF001", 1, 3, 37.5);
    ciclo();
    dias = concilia();
    ASSERT_EQ(dias.size(), 1);
    EXPECT_FALSE(dias[0].confere());
    EXPECT_EQ(dias[0].diferenca, 120000);
    EXPECT_EQ(dias[0].aConferir, QList<qint64>{3});
}

TEST_F(ConciliacaoTest, AWaitingAndAPutAsideSaleAreAccountedFor)
{
    vendaPaga("L1", 1);
    vendaPaga("L2", 2, 10, "CLIENTE = 99"); // an unknown customer: waits
    vendaPaga("L3", 3, 7, "CLIENTE = 98");
    reducao("Z1", "ECF001", 1, 3, 27);
    ciclo();
    import::TabelasDaImportacao tabelas(databases.Db_Quor, log);
    tabelas.prepara();
    import::VendasDeLado lado(databases, log, 4321, tabelas);
    ASSERT_TRUE(lado.poeDeLado("L3", 3, "venda de teste", "operador").front().feito);

    const QList<ConciliacaoDoDia> dias = concilia();
    ASSERT_EQ(dias.size(), 1);
    EXPECT_TRUE(dias[0].confere()) << qp::import::LinhaDaConciliacao(dias[0]).toStdString();
    EXPECT_EQ(dias[0].aguardando, 1);
    EXPECT_EQ(dias[0].totalAguardando, 100000);
    EXPECT_EQ(dias[0].deLado, 1);
    EXPECT_EQ(dias[0].totalDeLado, 70000);
    EXPECT_TRUE(dias[0].aConferir.isEmpty());
}

TEST_F(ConciliacaoTest, ACancellationWithinTheDay)
{
    vendaPaga("L1", 1);
    vendaPaga("L2", 2);
    ciclo();
    venda("C2", 2, "CANCELADA = 'S'");
    fila("C2");
    reducao("Z1", "ECF001", 1, 2, 10, 10);
    ciclo();
    const QList<ConciliacaoDoDia> dias = concilia();
    ASSERT_EQ(dias.size(), 1);
    EXPECT_TRUE(dias[0].confere()) << qp::import::LinhaDaConciliacao(dias[0]).toStdString();
    EXPECT_EQ(dias[0].notas, 1);
    EXPECT_EQ(dias[0].canceladas, 1);
}

TEST_F(ConciliacaoTest, TwoRegistersOnOneDayEachWithItsOwn)
{
    erp().exec("INSERT INTO pdv_Caixas VALUES (2, 'ECF002', 'Fab', 'Mod', '002', 'A')");
    vendaPaga("L1", 1);
    vendaPaga("L2", 1, 20, "NUMSERIE = 'ECF002'");
    vendaPaga("L3", 2, 5, "NUMSERIE = 'ECF002'");
    reducao("Z1", "ECF001", 1, 1, 10);
    reducao("Z2", "ECF002", 1, 2, 30);
    ciclo();
    const QList<ConciliacaoDoDia> dias = concilia();
    ASSERT_EQ(dias.size(), 2);
    EXPECT_EQ(dias[0].caixa, "ECF001");
    EXPECT_TRUE(dias[0].confere());
    EXPECT_EQ(dias[0].notas, 1);
    EXPECT_EQ(dias[1].caixa, "ECF002");
    EXPECT_EQ(dias[1].notas, 2);
    EXPECT_EQ(dias[1].diferenca, 50000);
}

TEST_F(ConciliacaoTest, ADayWithoutItsZReductionAndOneWithoutInvoices)
{
    vendaPaga("L1", 1);
    reducao("Z6", "ECF001", 5, 6, 40, 0, 0, "06122016");
    ciclo();
    const QList<ConciliacaoDoDia> dias = concilia(kDia, kDia.addDays(1));
    ASSERT_EQ(dias.size(), 2);
    EXPECT_TRUE(dias[0].semReducao);
    EXPECT_FALSE(dias[0].confere());
    EXPECT_EQ(dias[1].dia, kDia.addDays(1));
    EXPECT_FALSE(dias[1].semReducao);
    EXPECT_EQ(dias[1].notas, 0);
    EXPECT_EQ(dias[1].diferenca, 400000);
    EXPECT_EQ(dias[1].aConferir, (QList<qint64>{5, 6}));

    // Where the ERP has no record of the import, its invoices are found by their type.
    erp().exec("DROP TABLE QuorPelmora_Importacoes");
    const QList<ConciliacaoDoDia> semRegistro = concilia(kDia, kDia.addDays(1));
    ASSERT_EQ(semRegistro.size(), 2);
    EXPECT_EQ(semRegistro[0].notas, 1);
    EXPECT_EQ(semRegistro[0].totalErp, 100000);
}

TEST_F(ConciliacaoTest, TheServiceChecksTheDayWhenItsZReductionComesAndReportsADifferenceOnce)
{
    // Today's sales: the status lists the days of the last week.
    const QDate hoje = QDate::currentDate();
    const QString dataMovi = hoje.toString("ddMMyyyy");
    const QString diaEscrito = hoje.toString("dd/MM/yyyy");
    vendaPaga("L1", 1, 10, "DATAMOVI = '" + dataMovi + "'");
    vendaPaga("L2", 2, 10, "DATAMOVI = '" + dataMovi + "'");
    reducao("Z1", "ECF001", 1, 3, 30, 0, 0, dataMovi);
    const int errosAntes = log.errorCount();
    ciclo();
    QStringList linhas = linhasLog();
    const QString esperada =
        "Conciliação do caixa ECF001 de " + diaEscrito +
        ": diferença de 10,00 - redução Z 30,00, Quorvane 20,00 (2 notas, 0 canceladas), aguardando no Pelmora"
        " 0,00 (0), de lado 0,00 (0); cupons a conferir: 3.";
    EXPECT_TRUE(linhas.contains(esperada)) << linhas.join('\n').toStdString();
    EXPECT_EQ(log.errorCount(), errosAntes + 1);
    ASSERT_EQ(importacao.estado().diferencas.size(), 1);
    EXPECT_EQ(importacao.estado().diferencas.front().diferenca, 100000);
    ASSERT_EQ(importacao.estado().conciliacoes.size(), 1);

    // The same reduction again (the point of sale sent it twice): said, not reported again.
    reducao("Z2", "ECF001", 1, 3, 30, 0, 0, dataMovi);
    ciclo();
    linhas = linhasLog();
    EXPECT_TRUE(linhas.contains(esperada)) << linhas.join('\n').toStdString();
    EXPECT_EQ(log.errorCount(), errosAntes + 1);

    // Nor by another service on the same ERP, which reads what was reported.
    log::ActivityLog outroLog;
    outroLog.setDirectory(dir.path());
    outroLog.setProcessEvents(false);
    db::Databases outras(outroLog);
    ASSERT_TRUE(outras.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    import::ImportacaoDeVendas outra(outras, outroLog, 4321);
    reducao("Z3", "ECF001", 1, 3, 30, 0, 0, dataMovi);
    outra.Processa_Validacoes();
    EXPECT_EQ(outroLog.errorCount(), 0);
    ASSERT_EQ(outra.estado().diferencas.size(), 1);

    // Coupon 3 comes after its day's reduction: the day is checked again and balances.
    vendaPaga("L3", 3, 10, "DATAMOVI = '" + dataMovi + "'");
    ciclo();
    linhas = linhasLog();
    EXPECT_TRUE(
        linhas.contains("Conciliação do caixa ECF001 de " + diaEscrito +
                        ": confere - redução Z 30,00, Quorvane 30,00 (3 notas, 0 canceladas), aguardando no Pelmora 0,00 (0),"
                        " de lado 0,00 (0)."))
        << linhas.join('\n').toStdString();
    EXPECT_TRUE(importacao.estado().diferencas.isEmpty());
    ASSERT_EQ(importacao.estado().conciliacoes.size(), 1);
    EXPECT_EQ(importacao.estado().conciliacoes.front().diferenca, 0);
}

} // namespace
