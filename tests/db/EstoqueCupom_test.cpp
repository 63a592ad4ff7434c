// The stock side of a sale: items stored with their invoice, one ledger exit per item, the
// products' last sale date and the quantities served on the pre-sale order.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

using EstoqueCupom = SalesImportFixture;

TEST_F(EstoqueCupom, EachItemGetsOneLedgerExit)
{
    erp().exec("UPDATE est_Produtos SET Promocao = 1, Data_Prom_Inicio = '2016-12-01', Data_Prom_Fim = '2016-12-31'"
               " WHERE Id_Produto = 1002");
    venda("E1", 31, "TOTVENDA = 45, OPERADOR = 'maria'");
    linha("E1", 31, 1001, "QTDVENDA = 2.5, QTDEMBAL = 1, UNIDMEDI = 'KG'");
    linha("E1", 31, 1002);
    linha("E1", 31, 1003, "TIPOALIQ = 'F'");
    fila("E1");
    ciclo();

    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "3");
    // Every ledger row points to its own stored item.
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes m JOIN fis_Itens_Saidas i ON i.Id_Item = m.Id_Item"
                       " AND i.Id_Produto = m.Id_Produto AND i.Id_Nota = m.Id_Nota"),
              "3");
    EXPECT_EQ(
        erpLinha("SELECT Id_Loja, Id_Endereco, Id_Empresa, Id_Vendedor, Id_Local_Estoque, Id_Condicao_Pagamento, Entrada_Saida,"
                 " CFOP, Tipo, Id_Nota, Tipo_Contemplado, Id_Item_Contemplado, Data_Movimentacao, Data_Emissao,"
                 " Data_Entrada_Saida, Controle_Serie, Numero, Id_Complemento_Produto, Id_Unidade FROM est_Movimentacoes"
                 " WHERE Id_Produto = 1001"),
        QStringList({"1", "100", "10", "1", "1", "2", "-1", "5.102", "-7", "501", "NULL", "NULL", "2016-12-05", "2016-12-05",
                     "2016-12-05", "001", "31", "NULL", "KG"}));
    EXPECT_EQ(
        erpLinha("SELECT Quantidade, Quantidade_Volumes, Estoque_R, Estoque_F, Valor_Unitario, Valor_Venda, Valor_Tabela,"
                 " Valor_Custo, Valor_Custo_Medio, Promocao, Saldo_Inicial_Flag, Incluido_Por, Incluido_Em IS NOT NULL, Status,"
                 " For_Flag, Cli_Flag, Historico, Cancelado_Por, Estornado_Por, Estornado_Em FROM est_Movimentacoes"
                 " WHERE Id_Produto = 1001"),
        QStringList({"2.5000", "1.0000", "1", "1", "10.0000", "25.0000", "10.0000", "4.0000", "4.5000", "0",
                     "0",      "maria",  "1", "0", "0",       "1",       "NULL",    "NULL",   "NULL",   "NULL"}));
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(Promocao, Valor_Tabela) ORDER BY Id_Produto) FROM est_Movimentacoes"),
              "010.0000,18.0000,010.0000");
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Data_Ultima_Saida ORDER BY Id_Produto) FROM est_Produtos"),
              "2016-12-05,2016-12-05,2016-12-05");
    // The balance the next sale sees counts these exits.
    venda("E2", 32);
    linha("E2", 32, 1001);
    fila("E2");
    ciclo();
    EXPECT_EQ(erpValor("SELECT Saldo FROM fis_Itens_Saidas WHERE Id_Produto = 1001 ORDER BY Id_Item DESC LIMIT 1"), "-2.5000");
}

TEST_F(EstoqueCupom, ThePreSaleOrdersItemsGetTheQuantitiesServed)
{
    // The third item differs from the others in having Situacao 1, and the sale below includes its
    // product.
    erp().exec("INSERT INTO est_Saidas (Id_Nota, Numero, Tipo, Situacao, Id_Condicao_Pagamento) VALUES (900, 55, -2, 0, 5);"
               "INSERT INTO est_Itens_Saidas (Id_Nota, Sequencia_Item, Id_Produto, Quantidade, Situacao) VALUES"
               " (900, 1, 1001, 10, 0), (900, 2, 1002, 4, 0), (900, 3, 1003, 1, 1)");
    venda("O1", 40, "NUMPRE = 55, TOTVENDA = 70");
    linha("O1", 40, 1001, "QTDVENDA = 6, QTDEMBAL = 2");
    linha("O1", 40, 1003);
    fila("O1");
    ciclo();
    // Only 1001 changes, to 6 units in 2 volumes. 1002 was not sold, and 1003 was sold but stays
    // at zero because its order item has Situacao 1.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(Id_Produto, ':', Quantidade_Atendida, '/', Quantidade_Volumes_Atendida)"
                       " ORDER BY Sequencia_Item) FROM est_Itens_Saidas"),
              "1001:6.0000/2.0000,1002:0.0000/0.0000,1003:0.0000/0.0000");

    // The next sale without an order leaves that order alone.
    venda("O2", 41);
    linha("O2", 41, 1002);
    fila("O2");
    ciclo();
    EXPECT_EQ(erpValor("SELECT Quantidade_Atendida FROM est_Itens_Saidas WHERE Id_Produto = 1002"), "0.0000");
}

TEST_F(EstoqueCupom, AnItemTheServerRefusesKeepsTheWholeSaleOutOfTheErp)
{
    // 50 000 000 000 x 10 000.00 does not fit the item's value columns.
    venda("R1", 50, "TOTVENDA = 20");
    linha("R1", 50, 1001);
    linha("R1", 50, 1002, "QTDVENDA = 50000000000, PCOVENDA = 10000, TIPOALIQ = 'X'");
    erp().exec("UPDATE fis_Tributacoes SET CST_ICMS_Saida = '02'; DELETE FROM fis_PIS; DELETE FROM fis_COFINS");
    fila("R1");
    EXPECT_EQ(ciclo().mantidos, 1);
    const QStringList logged = linhasLog();
    ASSERT_EQ(logged.filter("Erro gravando ítem do cupom: 50 - ").size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.filter("gerada corretamente").isEmpty());
    EXPECT_EQ(erpValor("SELECT (SELECT COUNT(*) FROM fis_Notas_Saidas) + (SELECT COUNT(*) FROM fis_Itens_Saidas)"
                       " + (SELECT COUNT(*) FROM est_Movimentacoes)"),
              "0");
    EXPECT_EQ(restoNoPelmora("R1"), 4);
}

} // namespace
