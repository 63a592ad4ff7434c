// The invoice items decided without a server: the columns of an item, the sale's discount
// and surcharge spread with the remainder item, the fiscal operation code, promotions and
// salespersons. The cases are those the database tests check through a whole cycle.
#include "LojaDeTeste.h"

#include "import/venda/RegrasItens.h"
#include "import/venda/RegrasNota.h"

using namespace qp::test;

namespace {

QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString n(qint64 v) { return QString::number(v); }

// Runs Grava_Itens for customer 1 on the test's sale day. A refusal is reported with ADD_FAILURE,
// which does not stop the test, and an empty result goes back; callers that read value(0) then see
// a default item instead of an access out of range.
ItensDaVenda itensDe(const EntradaDaVenda &e, const CadastroDoCiclo &c, const QString &modo = QStringLiteral("A"))
{
    auto r = Grava_Itens(e, c, c.clientes.value(1), modo, QDate(2016, 12, 5));
    if (const auto *recusa = std::get_if<Recusa>(&r)) {
        ADD_FAILURE() << recusa->texto.toStdString();
        return {};
    }
    return std::get<ItensDaVenda>(r);
}

// The pointer to member lets one function print whichever double column a check needs, in item
// order.
QString coluna(const QList<ItemNota> &itens, double ItemNota::*membro)
{
    QStringList out;
    for (const ItemNota &i : itens) {
        out << f4(i.*membro);
    }
    return out.join(u' ');
}

TEST(RegrasItens, AnItemCarriesItsLineProductAndTaxColumns)
{
    CadastroDoCiclo c = lojaDeTeste();
    ProdutoTributado &p = c.produtos[{1, 1001}];
    // The shop price differs from the line's 9.50 so that a mix-up of Valor_Tabela and
    // Valor_Unitario would show.
    p.Preco_Loja = 12.5;
    p.Aliquota_IPI_Saida = 5;
    p.CST_IPI_Saida = QStringLiteral("50");
    EntradaDaVenda e = vendaDeTeste(1, 23.75);
    ItemVendaPdv l = linhaDeTeste(1001, 9.5, 2.5);
    l.UNIDMEDI = QStringLiteral("KG");
    l.DESCITEM = 0.5;
    l.ACREITEM = 0.25;
    e.itens = {l};

    const ItensDaVenda r = itensDe(e, c);
    ASSERT_EQ(r.itens.size(), 1);
    const ItemNota &i = r.itens[0];
    // Salesperson 300 is the product group's, not the sale's. Sequencia_Item counts from 1.
    EXPECT_EQ(QStringList({n(i.Id_Vendedor), n(i.Id_Produto), i.Descricao, i.Id_Unidade, n(i.Id_Local_Estoque), i.CFOP, i.NCM,
                           n(i.Id_Tributacao), n(i.Sequencia_Item), f4(i.Aliquota_ICMS), f4(i.Aliquota_IPI), f4(i.Aliquota_ISS),
                           f4(i.Aliquota_PIS), f4(i.Aliquota_COFINS), i.Origem_CST_ICMS, *i.CST_ICMS, *i.CST_IPI, *i.CST_PIS,
                           *i.CST_COFINS}),
              QStringList({"300", "1001", "Caneta", "KG", "1", "5.102", "1111", "1", "1", "18.0000", "5.0000", "0.0000", "1.6500",
                           "7.6000", "0", "00", "50", "01", "01"}));
    EXPECT_EQ(
        QStringList({b(i.Substituicao_Tributaria), f4(i.Perc_Substituicao_Tributaria), b(i.Estornado), b(i.Promocao),
                     b(i.Atacado), n(i.Prazo_Entrega), f4(i.Saldo), b(i.Estoque_R), b(i.Estoque_F), f4(i.Quantidade_Atendida),
                     n(i.Situacao), f4(i.Valor_Custo_Compra_Venda), f4(i.Valor_Custo_Reposicao), f4(i.Valor_Custo_Medio)}),
        QStringList({"0", "0.0000", "0", "0", "0", "0", "0.0000", "1", "1", "0.0000", "0", "4.0000", "5.0000", "4.5000"}));
    // Valor_Mercadoria is 9.50 x 2.5 = 23.75 and Valor_Nota equals it: the line's own 0.50 and
    // 0.25 are recorded, but neither taken off nor added.
    EXPECT_EQ(
        QStringList({f4(i.Quantidade), f4(i.Quantidade_Volumes), f4(i.Valor_Tabela), f4(i.Valor_Unitario), f4(i.Valor_Mercadoria),
                     f4(i.Valor_Acrescimo_Item), f4(i.Valor_Desconto_Item), f4(i.Perc_Desconto_Item), f4(i.Perc_Acrescimo_Item),
                     f4(i.Valor_Nota)}),
        QStringList({"2.5000", "1.0000", "12.5000", "9.5000", "23.7500", "0.2500", "0.5000", "0.0000", "0.0000", "23.7500"}));
    EXPECT_FALSE(i.fantasma);
}

// Which item takes what rounding left, and what its taxes and percentages then show.
TEST(RegrasItens, TheSalesAmountsAreSpreadWithTheRemainderOnTheFirstItemOfTheLargestShare)
{
    struct Linha {
        qint64 produto;
        double valor;
    };
    // A share is the line's value over the sale's total, times the amount, brought to two
    // decimals. In "three thirds", 10 / 30 x 10 = 3.33 three times makes 9.99, and the missing
    // 0.01 lifts the first item to 3.34. In "shares above the total", 6.67 x 3 = 20.01, so the
    // remainder is -0.01 and the first item drops to 6.66.
    const struct {
        const char *caso;
        QString modo;
        double total, desconto, acrescimo;
        // In "a repeated product", 1.67 + 1.67 + 6.67 = 10.01, and the -0.01 turns the first
        // line's 1.67 into 1.66.
        QList<Linha> linhas;
        // The percentages set the discount share against the table price of 10.00: 3.33 / 10 =
        // 33.3%, and 66.7% on the repeated product's third line, although that line sold at 20.00.
        const char *descontos, *acrescimos, *percentuais;
    } casos[] = {
        {"three thirds",
         "A",
         30,
         10,
         0,
         {{1001, 10}, {1002, 10}, {1003, 10}},
         "3.3400 3.3300 3.3300",
         "0.0000 0.0000 0.0000",
         "33.3000 33.3000 33.3000"},
        // Truncation also cuts what is left (10 - 9.99 reads 0.0099...): no remainder.
        {"truncated",
         "T",
         30,
         10,
         0,
         {{1001, 10}, {1002, 10}, {1003, 10}},
         "3.3300 3.3300 3.3300",
         "0.0000 0.0000 0.0000",
         "33.3000 33.3000 33.3000"},
        {"shares above the total",
         "A",
         30,
         20,
         0,
         {{1001, 10}, {1002, 10}, {1003, 10}},
         "6.6600 6.6700 6.6700",
         "0.0000 0.0000 0.0000",
         "66.7000 66.7000 66.7000"},
        // The largest share is the third line's, but its product's first item takes the rest.
        {"a repeated product",
         "A",
         30,
         10,
         0,
         {{1001, 5}, {1002, 5}, {1001, 20}},
         "1.6600 1.6700 6.6700",
         "0.0000 0.0000 0.0000",
         "16.7000 16.7000 66.7000"},
        {"too small to share",
         "A",
         30,
         0.01,
         0,
         {{1001, 10}, {1002, 10}, {1003, 10}},
         "0.0000 0.0000 0.0000",
         "0.0000 0.0000 0.0000",
         "0.0000 0.0000 0.0000"},
        {"a surcharge",
         "A",
         30,
         0,
         10,
         {{1001, 10}, {1002, 10}, {1003, 10}},
         "0.0000 0.0000 0.0000",
         "3.3400 3.3300 3.3300",
         "0.0000 0.0000 0.0000"},
        {"no sale total", "A", 0, 5, 1, {{1001, 10}}, "0.0000", "0.0000", "0.0000"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        // The shares are taken over this total from the sale row, not over the sum of the lines:
        // with 0 nothing is shared, although the line is worth 10.00.
        EntradaDaVenda e = vendaDeTeste(1, caso.total);
        e.venda.VALDESC = caso.desconto;
        e.venda.VALACRES = caso.acrescimo;
        for (const Linha &l : caso.linhas) {
            e.itens.append(linhaDeTeste(l.produto, l.valor));
        }
        const ItensDaVenda r = itensDe(e, lojaDeTeste(), caso.modo);
        // When no share survives rounding, as with 0.01 over three equal lines (0.0033 reads
        // 0.00), no item takes the remainder and the cent stays off the items.
        EXPECT_EQ(coluna(r.itens, &ItemNota::Valor_Desconto_Nota), caso.descontos);
        EXPECT_EQ(coluna(r.itens, &ItemNota::Valor_Acrescimo_Nota), caso.acrescimos);
        // The percentages keep the share before the remainder.
        EXPECT_EQ(coluna(r.itens, &ItemNota::Perc_Desconto_Nota), caso.percentuais);
    }

    // The remainder item's net value and taxes follow its corrected share.
    EntradaDaVenda e = vendaDeTeste(1, 30);
    e.venda.VALDESC = 10;
    e.itens = {linhaDeTeste(1001), linhaDeTeste(1002), linhaDeTeste(1003)};
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    ASSERT_EQ(nota.itens.size(), 3);
    // 10.00 - 3.34 = 6.66, and 6.66 x 18% = 1.1988. The uncorrected share of 3.33 would leave 6.67
    // and 1.2006, so the taxes must reflect the remainder.
    EXPECT_EQ(QStringList({f4(nota.itens[0].Valor_Nota), f4(nota.itens[0].Valor_Base_ICMS), f4(nota.itens[0].Valor_ICMS)}),
              QStringList({"6.6600", "6.6600", "1.1988"}));
    // 6.66 + 6.67 + 6.67 = 20.00: with the remainder placed, the items' bases add up to the
    // header's net value.
    EXPECT_EQ(
        QStringList({f4(nota.cabecalho.Valor_Desconto_Nota), f4(nota.cabecalho.Valor_Nota), f4(nota.cabecalho.Valor_Base_ICMS)}),
        QStringList({"10.0000", "20.0000", "20.0000"}));
}

TEST(RegrasItens, ThePercentagesAreAgainstTheTablePriceAndOnlyBesideASaleAmount)
{
    CadastroDoCiclo c = lojaDeTeste();
    c.produtos[{1, 1003}].Preco_Loja = 50;
    c.produtos[{1, 1002}].Preco_Loja = 0;

    EntradaDaVenda acrescimo = vendaDeTeste(1, 50);
    acrescimo.venda.VALACRES = 5;
    acrescimo.itens = {linhaDeTeste(1003, 50)};
    acrescimo.itens[0].ACREITEM = 2;
    const ItemNota a = itensDe(acrescimo, c).itens.value(0);
    // 5 / 50 = 10% and 2 / 50 = 4%. The net value is 50 + 5 = 55: the sale's surcharge enters it,
    // the line's own 2.00 does not.
    EXPECT_EQ(QStringList({f4(a.Valor_Acrescimo_Nota), f4(a.Perc_Acrescimo_Nota), f4(a.Perc_Acrescimo_Item), f4(a.Valor_Nota)}),
              QStringList({"5.0000", "10.0000", "4.0000", "55.0000"}));

    // The line's own amounts without a sale discount or surcharge give no percentage.
    EntradaDaVenda semRateio = vendaDeTeste(3, 10);
    semRateio.itens = {linhaDeTeste(1001)};
    // Against the table price of 10.00 this would read 10% if the sale had a discount beside it.
    semRateio.itens[0].DESCITEM = 1;
    semRateio.itens[0].ACREITEM = 1;
    const ItemNota s = itensDe(semRateio, c).itens.value(0);
    EXPECT_EQ(
        QStringList({f4(s.Perc_Desconto_Item), f4(s.Perc_Acrescimo_Item), f4(s.Valor_Desconto_Item), f4(s.Valor_Acrescimo_Item)}),
        QStringList({"0.0000", "0.0000", "1.0000", "1.0000"}));

    // A table price of 0 gives no percentage, the share all the same.
    EntradaDaVenda semPreco = vendaDeTeste(2, 10);
    semPreco.venda.VALDESC = 1;
    semPreco.itens = {linhaDeTeste(1002)};
    semPreco.itens[0].DESCITEM = 0.5;
    const ItemNota z = itensDe(semPreco, c).itens.value(0);
    // The price would be the divisor, so at 0 the percentages stay 0, while the whole discount of
    // 1.00 still falls on the single item.
    EXPECT_EQ(QStringList({f4(z.Valor_Tabela), f4(z.Valor_Desconto_Nota), f4(z.Perc_Desconto_Nota), f4(z.Perc_Desconto_Item)}),
              QStringList({"0.0000", "1.0000", "0.0000", "0.0000"}));
}

TEST(RegrasItens, TheFiscalOperationCodeFollowsTheIcmsSituationAndTheLastItemsIsTheInvoices)
{
    const struct {
        const char *cst;
        const char *cfop;
    } casos[] = {{"30", "5.405"}, {"60", "5.405"}, {"70", "5.405"}, {"00", "5.102"}, {"10", "5.102"}, {"20", "5.102"},
                 {"40", "5.102"}, {"41", "5.102"}, {"51", "5.102"}, {"90", "5.102"}, {"", "5.102"},   {"X", "5.102"}};
    CadastroDoCiclo c = lojaDeTeste();
    EntradaDaVenda e = vendaDeTeste(1, 10);
    // Each situation gets a product of its own, numbered from 3000, so that one sale holds the
    // twelve lines in table order.
    qint64 id = 3000;
    for (const auto &caso : casos) {
        ProdutoTributado p = produtoDeTeste(id, QString(), false);
        p.CST_ICMS_Saida = QString::fromLatin1(caso.cst);
        EXPECT_EQ(cfopDoProduto(p), QLatin1String(caso.cfop)) << caso.cst;
        c.produtos[{1, id}] = p;
        // The number moves on here, after the product has been stored under it; otherwise the line
        // would name an unregistered product and the sale would be refused.
        e.itens.append(linhaDeTeste(id++));
    }
    const ItensDaVenda r = itensDe(e, c);
    // The first line has situation 30 and the last has X; the invoice takes the last item's code
    // although the items differ.
    EXPECT_EQ(r.itens.first().CFOP, "5.405");
    EXPECT_EQ(r.CFOP, "5.102");

    // The header's accounts are those of the last line's code.
    e.itens.move(0, e.itens.size() - 1);
    // The line with situation 30 is now last, so the invoice's code is 5.405 and accounts 2, 52
    // and 62 are chosen, where 5.102 gives 1, 51 and 61.
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, c));
    EXPECT_EQ(
        QStringList({n(nota.cabecalho.Id_Conta_Padrao), n(nota.cabecalho.Id_Conta_Debito), n(nota.cabecalho.Id_Conta_Credito)}),
        QStringList({"2", "52", "62"}));
}

TEST(RegrasItens, APromotionAppliesFromItsFirstToItsLastDay)
{
    // The stamps are at midnight, yet an end of 5 December 00:00 still covers that day: the date
    // counts, not the hour.
    const auto dia = [](int d, int m) { return std::optional<QDateTime>(QDateTime(QDate(2016, m, d), QTime(0, 0))); };
    const std::optional<QDateTime> nenhum;
    const struct {
        const char *caso;
        bool promocao;
        std::optional<QDateTime> inicio, fim;
        bool aplica;
    } casos[] = {
        {"ends on the sale day", true, dia(1, 12), dia(5, 12), true},
        {"starts on the sale day", true, dia(5, 12), dia(31, 12), true},
        {"ended the day before", true, dia(1, 11), dia(4, 12), false},
        {"no start: always started", true, nenhum, dia(31, 12), true},
        {"no end: never applies", true, dia(1, 12), nenhum, false},
        {"not in promotion", false, dia(1, 12), dia(31, 12), false},
    };
    CadastroDoCiclo c = lojaDeTeste();
    for (const auto &caso : casos) {
        // The same product is reused, so its three fields are rewritten for each case; one left
        // out would carry over the previous window.
        ProdutoTributado &p = c.produtos[{1, 1001}];
        p.Promocao = caso.promocao;
        p.Data_Prom_Inicio = caso.inicio;
        p.Data_Prom_Fim = caso.fim;
        EXPECT_EQ(Em_Promocao(p, QDate(2016, 12, 5)), caso.aplica) << caso.caso;
        EntradaDaVenda e = vendaDeTeste(1);
        e.itens = {linhaDeTeste(1001)};
        EXPECT_EQ(f4(itensDe(e, c).itens.value(0).Valor_Tabela), caso.aplica ? "8.0000" : "10.0000") << caso.caso;
    }
}

TEST(RegrasItens, EachItemIsCreditedToTheGroupOrToTheSalesSalesperson)
{
    CadastroDoCiclo c = lojaDeTeste();
    ProdutoTributado semGrupo;
    semGrupo.Id_Produto = 7777;
    c.produtos[{1, 7777}] = semGrupo;
    // With code 7, product 1001 goes to 300 by its group and 1003 to 200, whom the code finds. For
    // 1003 an empty or unknown code gives -1, and the bare product 7777 gives 0, not 200. The
    // invoice header differs: there a blank code gives 1.
    const struct {
        const char *vendedor;
        qint64 produto;
        qint64 esperado;
    } casos[] = {{"7", 1001, 300}, {"7", 1003, 200}, {"", 1003, -1}, {"99", 1003, -1}, {"7", 7777, 0}};
    for (const auto &caso : casos) {
        EntradaDaVenda e = vendaDeTeste(1);
        e.venda.VENDEDOR = QString::fromLatin1(caso.vendedor);
        e.itens = {linhaDeTeste(caso.produto)};
        EXPECT_EQ(itensDe(e, c).itens.value(0).Id_Vendedor, caso.esperado) << caso.vendedor << " " << caso.produto;
    }
}

TEST(RegrasItens, TaxSubstitutionTakesTheLinesRateAndTheBalanceIsTheOneBeforeTheSale)
{
    EntradaDaVenda e = vendaDeTeste(1);
    ItemVendaPdv l = linhaDeTeste(1001);
    // "F" makes the item tax substituted: the line's 18 goes to Perc_Substituicao_Tributaria,
    // Aliquota_ICMS becomes 0 and the 10.00 counts as other.
    l.TIPOALIQ = QStringLiteral("F");
    e.itens = {l, linhaDeTeste(1001)};
    e.saldos.insert(1001, -2.5);
    const ItensDaVenda r = itensDe(e, lojaDeTeste());
    ASSERT_EQ(r.itens.size(), 2);
    const ItemNota &i = r.itens[0];
    EXPECT_EQ(QStringList({b(i.Substituicao_Tributaria), f4(i.Perc_Substituicao_Tributaria), *i.CST_ICMS, f4(i.Aliquota_ICMS),
                           f4(i.Valor_Outras_ICMS)}),
              QStringList({"1", "18.0000", "60", "0.0000", "10.0000"}));
    // Both items of the product see the balance before the sale's own exits.
    EXPECT_EQ(f4(r.itens[0].Saldo), "-2.5000");
    // The first line's unit is not deducted for the second, which would read -3.5. A negative
    // balance is passed on as it is.
    EXPECT_EQ(f4(r.itens[1].Saldo), "-2.5000");
    EXPECT_EQ(r.itens[1].Sequencia_Item, 2);
}

TEST(RegrasItens, EachKindOfCustomerTakesItsOwnTaxRow)
{
    CadastroDoCiclo c = lojaDeTeste();
    ProdutoTributado pessoa = produtoDeTeste(3100, QString(), false);
    pessoa.Id_Tributacao = 31;
    ProdutoTributado empresa = pessoa;
    empresa.Id_Tributacao = 32;
    empresa.CST_ICMS_Saida = QStringLiteral("60");
    c.produtos[{1, 3100}] = pessoa;
    c.produtos[{2, 3100}] = empresa;
    Cliente cliente = c.clientes.value(1);
    // Registration type 2 selects the row keyed {2, 3100}, with Id_Tributacao 32, whose situation
    // 60 in turn gives 5.405. Grava_Itens is called directly because itensDe passes customer 1
    // unchanged.
    cliente.Id_Tipo_Inscricao = 2;
    EntradaDaVenda e = vendaDeTeste(2);
    e.itens = {linhaDeTeste(3100)};
    const auto r = Grava_Itens(e, c, cliente, QStringLiteral("A"), QDate(2016, 12, 5));
    const ItemNota i = std::get<ItensDaVenda>(r).itens.value(0);
    EXPECT_EQ(QStringList({n(i.Id_Tributacao), i.CFOP}), QStringList({"32", "5.405"}));
}

TEST(RegrasItens, ACancelledCouponWithoutLinesHasOnePlaceholderItem)
{
    const ItensDaVenda r = Insere_Item_Fantasma();
    ASSERT_EQ(r.itens.size(), 1);
    const ItemNota &i = r.itens[0];
    EXPECT_TRUE(i.fantasma);
    EXPECT_EQ(QStringList({n(i.Id_Produto), i.Id_Unidade, i.CFOP, f4(i.Quantidade), f4(i.Valor_Mercadoria), n(i.Situacao),
                           n(i.Sequencia_Item), n(i.Id_Vendedor), n(i.Id_Tributacao), i.Origem_CST_ICMS, b(i.Estoque_R)}),
              QStringList({"-1", "PC", "5.102", "0.0000", "0.0000", "1", "1", "-1", "-1", "0", "0"}));
    // The codes are unset, not empty; on an ordinary item an empty ICMS code is a value and reads
    // as 00.
    EXPECT_FALSE(i.CST_ICMS || i.CST_IPI || i.CST_PIS || i.CST_COFINS);
    // The placeholder still carries an operation code, from which the header of such an invoice
    // gets its accounts.
    EXPECT_EQ(r.CFOP, "5.102");
}

} // namespace
