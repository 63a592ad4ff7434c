// The stock side of a sale decided without a server: one exit per item, the products' last
// sale date and the quantities served on the pre-sale order.
#include "LojaDeTeste.h"

#include "import/venda/RegrasNota.h"

using namespace qp::test;

namespace {

// Flags and numbers are turned into text so that a whole row of columns is compared as one
// QStringList and a failure prints the row.
QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString n(qint64 v) { return QString::number(v); }

TEST(RegrasEstoque, EachItemGetsOneExitAndItsProductTheSaleDay)
{
    CadastroDoCiclo c = lojaDeTeste();
    // The first half of the product key is the customer's Id_Tipo_Inscricao, the second the
    // product. The reference edits the map entry in place, so this must be done before c goes to
    // Gera_NF_Cupom.
    ProdutoTributado &emPromocao = c.produtos[{1, 1002}];
    emPromocao.Promocao = true;
    emPromocao.Data_Prom_Inicio = QDateTime(QDate(2016, 12, 1), QTime(0, 0));
    emPromocao.Data_Prom_Fim = QDateTime(QDate(2016, 12, 31), QTime(0, 0));
    EntradaDaVenda e = vendaDeTeste(31, 45);
    e.venda.OPERADOR = QStringLiteral("maria");
    ItemVendaPdv kg = linhaDeTeste(1001, 10, 2.5);
    kg.UNIDMEDI = QStringLiteral("KG");
    ItemVendaPdv substituicao = linhaDeTeste(1003);
    substituicao.TIPOALIQ = QStringLiteral("F");
    // Product 1001 comes twice, so there are four exits but three products in ultimaSaida.
    e.itens = {kg, linhaDeTeste(1002), substituicao, linhaDeTeste(1001)};

    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, c));
    ASSERT_EQ(nota.saidas.size(), 4);
    for (qsizetype k = 0; k < nota.saidas.size(); ++k) {
        EXPECT_EQ(nota.saidas[k].item, k); // each carries its own item's key
        EXPECT_EQ(nota.saidas[k].Id_Produto, nota.itens[k].Id_Produto);
    }
    const SaidaEstoque &s = nota.saidas[0];
    // The three movement dates are the sale's day, 5 December, while Incluido_Em below is the
    // import's moment, two days later. The unit is the line's own KG.
    EXPECT_EQ(QStringList({n(s.Id_Loja), n(s.Id_Endereco), n(s.Id_Empresa), n(s.Id_Vendedor), n(s.Id_Local_Estoque),
                           n(s.Id_Condicao_Pagamento), n(s.Entrada_Saida), s.CFOP, n(s.Tipo),
                           s.Data_Movimentacao.toString(Qt::ISODate), s.Data_Emissao.toString(Qt::ISODate),
                           s.Data_Entrada_Saida.toString(Qt::ISODate), *s.Controle_Serie, n(s.Numero), s.Id_Unidade}),
              QStringList({"1", "100", "10", "1", "1", "2", "-1", "5.102", "-7", "2016-12-05", "2016-12-05", "2016-12-05", "001",
                           "31", "KG"}));
    // Valor_Venda is 2.5 x 10.00 = 25.00. The volumes stay at 1 because they come from the line's
    // QTDEMBAL, not from its quantity.
    EXPECT_EQ(QStringList({f4(s.Quantidade), f4(s.Quantidade_Volumes), b(s.Estoque_R), b(s.Estoque_F), f4(s.Valor_Unitario),
                           f4(s.Valor_Venda), f4(s.Valor_Tabela), f4(s.Valor_Custo), f4(s.Valor_Custo_Medio), b(s.Promocao),
                           b(s.Saldo_Inicial_Flag), s.Incluido_Por, s.Incluido_Em.toString(Qt::ISODate), n(s.Status),
                           b(s.For_Flag), b(s.Cli_Flag)}),
              QStringList({"2.5000", "1.0000", "1", "1", "10.0000", "25.0000", "10.0000", "4.0000", "4.5000", "0", "0", "maria",
                           "2016-12-07T09:30:00", "0", "0", "1"}));
    QStringList promocoes;
    for (const SaidaEstoque &saida : nota.saidas) {
        // The flag is glued to the front of the price: "010.0000" is no promotion at 10.00, and
        // "18.0000" is a promotion at 8.00, not a price of 18.
        promocoes << b(saida.Promocao) + f4(saida.Valor_Tabela);
    }
    EXPECT_EQ(promocoes, QStringList({"010.0000", "18.0000", "010.0000", "010.0000"}));
    // Each product once, in the order of the items.
    ASSERT_TRUE(nota.ultimaSaida);
    EXPECT_EQ(nota.ultimaSaida->produtos, QList<qint64>({1001, 1002, 1003}));
    EXPECT_EQ(nota.ultimaSaida->data, QDate(2016, 12, 5));
}

TEST(RegrasEstoque, ThePreSaleOrdersItemsGetTheQuantitiesServed)
{
    PedidoPreVenda pedido;
    pedido.Id_Nota = 900;
    pedido.Id_Condicao_Pagamento = 5;
    // Product 1001 is ordered twice, 1002 is ordered but not sold, and the sale's 1003 is not
    // ordered, so the sale touches one order item, 71.
    pedido.itens = {{71, 1001, 10}, {72, 1002, 4}, {73, 1001, 2}};
    EntradaDaVenda e = vendaDeTeste(40, 70);
    e.venda.NUMPRE = numero(55);
    e.pedido = pedido;
    ItemVendaPdv seis = linhaDeTeste(1001, 10, 6);
    seis.QTDEMBAL = 2;
    e.itens = {seis, linhaDeTeste(1003)};
    NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    ASSERT_EQ(nota.itensAtendidos.size(), 1);
    // What is recorded is the 6 sold, not the 10 ordered, with QTDEMBAL as the volumes.
    EXPECT_EQ(QStringList({n(nota.itensAtendidos[0].Id_Item), f4(nota.itensAtendidos[0].Quantidade_Atendida),
                           f4(nota.itensAtendidos[0].Quantidade_Volumes_Atendida)}),
              QStringList({"71", "6.0000", "2.0000"}));

    // Two items of one product serve the order's first item of it; the later one stands.
    e.itens = {linhaDeTeste(1001, 10, 2), linhaDeTeste(1001, 10, 3)};
    nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    ASSERT_EQ(nota.itensAtendidos.size(), 1);
    EXPECT_EQ(nota.itensAtendidos[0].Id_Item, 71);
    // 3, not 2 + 3 = 5: the second line overwrites the first, and item 73 stays unserved.
    EXPECT_EQ(f4(nota.itensAtendidos[0].Quantidade_Atendida), "3.0000");

    // Without an order nothing is served.
    e.pedido.reset();
    e.venda.NUMPRE = numero(0);
    EXPECT_TRUE(planoDe(Gera_NF_Cupom(e, lojaDeTeste())).itensAtendidos.isEmpty());
}

TEST(RegrasEstoque, ACancelledCouponsInvoiceMovesNoStock)
{
    EntradaDaVenda e = vendaDeTeste(20, 25);
    // Tipo_Geracao "SP" turns the plan into a cancelled coupon's. The lines still become invoice
    // items, but no exit, last sale date or receivable is planned.
    e.Tipo_Geracao = QStringLiteral("SP");
    e.itens = {linhaDeTeste(1001, 15), linhaDeTeste(1002)};
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    EXPECT_EQ(nota.itens.size(), 2);
    EXPECT_TRUE(nota.saidas.isEmpty());
    EXPECT_FALSE(nota.ultimaSaida);
    EXPECT_FALSE(nota.titulo);
    for (const ItemNota &i : nota.itens) {
        // An ordinary sale's items carry 0 here.
        EXPECT_EQ(i.Situacao, 1);
    }
}

} // namespace
