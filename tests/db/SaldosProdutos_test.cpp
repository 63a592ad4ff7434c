// The stock balance an item records: the product's fiscal balance before its sale, read
// once per cycle and carried forward with the exits and reversals the import commits.
#include "SalesImportFixture.h"
#include "import/SaldosProdutos.h"

using qp::test::SalesImportFixture;

namespace {

using SaldosProdutos = SalesImportFixture;

// A ledger with a past: entries and exits count, movements outside the fiscal stock do not.
void historia(qp::test::RawSql &erp)
{
    erp.exec("INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_F) VALUES"
             " (1001, 1, 100, 1), (1001, -1, 7.5, 1), (1001, 1, 50, 0), (1002, 1, 3.25, 1)");
}

TEST_F(SaldosProdutos, EachSaleSeesTheExitsOfTheSalesBeforeItButNotThoseOfARolledBackOne)
{
    historia(erp());
    // The second sale's exit is refused by the ERP: its transaction is rolled back.
    erp().exec("CREATE TRIGGER recusa BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
               " IF NEW.Quantidade = 1.25 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'saida recusada'; END IF");
    venda("B1", 1, "TOTVENDA = 50");
    linha("B1", 1, 1001, "QTDVENDA = 2");
    linha("B1", 1, 1001, "QTDVENDA = 3"); // the same product twice: both see the balance before the sale
    linha("B1", 1, 1002);
    venda("B2", 2);
    linha("B2", 2, 1001, "QTDVENDA = 1.25");
    venda("B3", 3);
    linha("B3", 3, 1001);
    for (const char *id : {"B1", "B2", "B3"}) {
        fila(id);
    }
    const auto saldos = [this](int numero) {
        return erpValor(QString("SELECT GROUP_CONCAT(CONCAT(i.Id_Produto, ':', i.Saldo) ORDER BY i.Sequencia_Item)"
                                " FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = %1")
                            .arg(numero));
    };

    const qp::import::RelatorioDoCiclo primeiro = ciclo();
    EXPECT_EQ(primeiro.importadas, 2);
    EXPECT_EQ(primeiro.mantidos, 1);
    EXPECT_EQ(saldos(1), "1001:92.5000,1001:92.5000,1002:3.2500");
    EXPECT_EQ(saldos(3), "1001:87.5000");

    // The next cycle reads the ledger afresh: another program's entry counts from then on.
    erp().exec("DROP TRIGGER recusa");
    erp().exec("INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_F) VALUES (1001, 1, 10, 1)");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(saldos(2), "1001:96.5000");
}

TEST_F(SaldosProdutos, ACancellationInTheSameCycleGivesItsQuantityBack)
{
    historia(erp());
    venda("C1", 10);
    linha("C1", 10, 1001, "QTDVENDA = 4");
    venda("C2", 10, "CANCELADA = 'S'");
    venda("C3", 11);
    linha("C3", 11, 1001);
    for (const char *id : {"C1", "C2", "C3"}) {
        fila(id);
    }
    EXPECT_EQ(ciclo().importadas, 3);
    EXPECT_EQ(erpValor("SELECT Situacao FROM fis_Notas_Saidas WHERE Numero = 10"), "1");
    EXPECT_EQ(erpValor("SELECT i.Saldo FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"
                       " WHERE n.Numero = 11"),
              "92.5000");
    // What was carried is what the ledger holds once the last sale's exit is in.
    EXPECT_EQ(erpValor("SELECT SUM(Entrada_Saida * Quantidade) FROM est_Movimentacoes WHERE Id_Produto = 1001 AND Estoque_F"),
              "91.5000");
}

// The balances a cycle reads in chunks and completes for products it had not listed match
// the ledger's own sums; a product without movements has 0.
TEST_F(SaldosProdutos, BalancesReadTogetherMatchTheLedger)
{
    historia(erp());
    qp::import::SaldosProdutos saldos(databases.Db_Quor);
    EXPECT_TRUE(saldos.vazio());
    saldos.carrega({1001});
    EXPECT_FALSE(saldos.vazio());
    EXPECT_FALSE(saldos.saldo(1002).has_value());
    saldos.completa({1003, 1001, 1002, 1003});
    EXPECT_EQ(saldos.saldo(1001), 92.5);
    EXPECT_EQ(saldos.saldo(1002), 3.25);
    EXPECT_EQ(saldos.saldo(1003), 0.0);

    // A sale's movements move the balances once it stands (a sale undone hands none).
    saldos.aplica({{1002, -1, 0.0001}, {1004, -1, 1}});
    EXPECT_EQ(saldos.saldo(1001), 92.5);
    EXPECT_EQ(saldos.saldo(1002), 3.2499);
    saldos.recarrega();
    EXPECT_EQ(saldos.saldo(1002), 3.25);
}

} // namespace
