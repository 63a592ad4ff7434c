// An item's net value and its PIS, COFINS and ICMS, and the invoice totals of the items,
// decided without a server; the cases are those the database tests check.
#include "LojaDeTeste.h"

#include "import/venda/RegrasImpostos.h"
#include "import/venda/RegrasNota.h"

using namespace qp::test;

namespace {

// An item of 100.00 with the product's situation codes and rates as Grava_Itens sets them.
ItemNota itemDe(const std::optional<QString> &cstPis, const std::optional<QString> &cstCofins, const QString &cstIcms,
                double aliquotaIcms)
{
    ItemNota i;
    i.Valor_Mercadoria = 100;
    // An absent code becomes an empty string, not an unset optional, and its rate is 0. The 0 rate
    // expected for "no tax row" is therefore the starting one, whereas the exempt and other cases
    // start from 1.65 and 7.6 and must have them cleared.
    i.CST_PIS = cstPis.value_or(QString());
    i.CST_COFINS = cstCofins.value_or(QString());
    i.Aliquota_PIS = cstPis ? 1.65 : 0;
    i.Aliquota_COFINS = cstCofins ? 7.6 : 0;
    i.CST_ICMS = cstIcms;
    i.Aliquota_ICMS = aliquotaIcms;
    return i;
}

TEST(RegrasImpostos, PisAndCofinsFollowTheirSituationCodes)
{
    const std::optional<QString> nenhum;
    // One code goes to both taxes, with separate expectations because PIS and COFINS treat blanks
    // differently.
    const struct {
        const char *caso;
        std::optional<QString> cst;
        bool pedirAliquota;
        QStringList pis, cofins; // rate, base, value, exempt, other
    } casos[] = {
        {"rate asked",
         QStringLiteral("01"),
         true,
         {"1.6500", "100.0000", "1.6500", "0.0000", "0.0000"},
         {"7.6000", "100.0000", "7.6000", "0.0000", "0.0000"}},
        {"exempt",
         QStringLiteral("07"),
         false,
         {"0.0000", "0.0000", "0.0000", "100.0000", "0.0000"},
         {"0.0000", "0.0000", "0.0000", "100.0000", "0.0000"}},
        {"other",
         QStringLiteral("49"),
         false,
         {"0.0000", "0.0000", "0.0000", "0.0000", "100.0000"},
         {"0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        // Blanks: absent for PIS (its rate kept), present for COFINS, and not 7.
        {"blanks",
         QStringLiteral("  "),
         false,
         {"1.6500", "0.0000", "0.0000", "0.0000", "0.0000"},
         {"0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        {"no tax row",
         nenhum,
         false,
         {"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"},
         {"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},
    };
    for (const auto &caso : casos) {
        ItemNota i = itemDe(caso.cst, caso.cst, QStringLiteral("00"), 18);
        // With the rate asked, the net 100.00 becomes the base: 100 x 1.65% = 1.65 for PIS and 100
        // x 7.6% = 7.60 for COFINS. Without it the base stays 0 and the code decides where, if
        // anywhere, the value goes.
        Calcula_Impostos_Item(i, {QStringLiteral("T"), caso.pedirAliquota, caso.pedirAliquota});
        EXPECT_EQ(QStringList({f4(i.Aliquota_PIS), f4(i.Valor_Base_PIS), f4(i.Valor_PIS), f4(i.Valor_Isento_PIS),
                               f4(i.Valor_Outras_PIS)}),
                  caso.pis)
            << caso.caso;
        EXPECT_EQ(QStringList({f4(i.Aliquota_COFINS), f4(i.Valor_Base_COFINS), f4(i.Valor_COFINS), f4(i.Valor_Isento_COFINS),
                               f4(i.Valor_Outras_COFINS)}),
                  caso.cofins)
            << caso.caso;
    }
}

TEST(RegrasImpostos, IcmsFollowsTheLinesTaxClassOrTheProductsSituation)
{
    const struct {
        const char *cstProduto, *tipoAliq;
        double aliquota;
        QStringList esperado; // situation, rate, base, value, exempt, other
    } casos[] = {
        {"90", "T", 18, {"00", "18.0000", "100.0000", "18.0000", "0.0000", "0.0000"}},
        {"00", "F", 18, {"60", "0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        {"00", "I", 18, {"40", "0.0000", "0.0000", "0.0000", "100.0000", "0.0000"}},
        {"00", "N", 18, {"41", "18.0000", "0.0000", "0.0000", "100.0000", "0.0000"}},
        {"20", "t", 12, {"20", "12.0000", "100.0000", "12.0000", "0.0000", "0.0000"}}, // lower case: not a class
        {"", "X", 7, {"", "7.0000", "100.0000", "7.0000", "0.0000", "0.0000"}},        // empty reads as 00
        {"02", "X", 7, {"02", "7.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},      // not touched
        {"30", "", 7, {"30", "7.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        {"51", "", 7, {"51", "7.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
    };
    for (const auto &caso : casos) {
        ItemNota i = itemDe(std::nullopt, std::nullopt, QString::fromLatin1(caso.cstProduto), caso.aliquota);
        Calcula_Impostos_Item(i, {QString::fromLatin1(caso.tipoAliq), false, false});
        // The situation is dereferenced, so it must be set even when empty: the "" case stays ""
        // and is taxed like 00, 100 x 7% = 7.00.
        EXPECT_EQ(QStringList({*i.CST_ICMS, f4(i.Aliquota_ICMS), f4(i.Valor_Base_ICMS), f4(i.Valor_ICMS), f4(i.Valor_Isento_ICMS),
                               f4(i.Valor_Outras_ICMS)}),
                  caso.esperado)
            << caso.cstProduto << "/" << caso.tipoAliq;
    }
}

TEST(RegrasImpostos, TheNetValueIsTheMerchandisePlusSurchargeLessDiscount)
{
    ItemNota i = itemDe(QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("00"), 18);
    i.Valor_Mercadoria = 10;
    i.Valor_Acrescimo_Nota = 0.5;
    i.Valor_Desconto_Nota = 1;
    // Valor_Nota is worked out here, before the bases that rest on it: 10 + 0.50 - 1 = 9.50, and
    // 9.50 x 18% = 1.71.
    Calcula_Impostos_Item(i, {QStringLiteral("T"), true, true});
    EXPECT_EQ(QStringList({f4(i.Valor_Nota), f4(i.Valor_Base_ICMS), f4(i.Valor_ICMS), f4(i.Valor_Base_PIS)}),
              QStringList({"9.5000", "9.5000", "1.7100", "9.5000"}));
}

TEST(RegrasImpostos, TheHeaderTotalsAddUpTheItems)
{
    // The amounts show the order of the steps. Truncating each 0.129 first gives 0.12 + 0.12 =
    // 0.24, where truncating the sum 0.258 would give 0.25; the surcharges 0.009 and 0.019 give
    // 0.00 + 0.01 = 0.01, not 0.02. Under "A", 0.006 rounds up to 0.01 and 0.004 down to 0.
    const struct {
        QString modo;
        double acrescimos[2];
        QStringList esperado;
    } casos[] = {
        {QStringLiteral("A"),
         {0.006, 0.004},
         {"5.0000", "5.0000", "2.0000", "0.2600", "0.0100", "50.0000", "9.0000", "50.0000", "0.8250", "3.8000"}},
        // The register's "T" truncates each item's amounts before they are added.
        {QStringLiteral("T"),
         {0.009, 0.019},
         {"5.0000", "5.0000", "2.0000", "0.2400", "0.0100", "50.0000", "9.0000", "50.0000", "0.8250", "3.8000"}},
    };
    for (const auto &caso : casos) {
        CadastroDoCiclo c = lojaDeTeste();
        // The mode belongs to the register, so it is set on ECF001, the one the test sale names,
        // before the plan is made.
        c.caixas[QStringLiteral("ECF001")].Truncar_Arredondar = caso.modo;
        EntradaDaVenda e = vendaDeTeste(1, 50);
        e.itens = {linhaDeTeste(1001, 10, 2), linhaDeTeste(1002, 10, 3)};
        for (int k = 0; k < 2; ++k) {
            e.itens[k].DESCITEM = 0.129;
            e.itens[k].ACREITEM = caso.acrescimos[k];
        }
        const CabecalhoNota h = planoDe(Gera_NF_Cupom(e, c)).cabecalho;
        // The weights are the quantities, 2 + 3 = 5, and the volumes one per line. The base is 20
        // + 30 = 50: the lines' own discounts and surcharges do not change it.
        EXPECT_EQ(QStringList({f4(h.Peso_Liq_Volumes), f4(h.Peso_Bruto_Volumes), f4(h.Volumes), f4(h.Valor_Desconto_Item),
                               f4(h.Valor_Acrescimo_Item), f4(h.Valor_Base_ICMS), f4(h.Valor_ICMS), f4(h.Valor_Base_PIS),
                               f4(h.Valor_PIS), f4(h.Valor_COFINS)}),
                  caso.esperado)
            << caso.modo.toStdString();
    }
}

TEST(RegrasImpostos, TheOrderedQuantityIsThePreSaleOrdersForTheProductElseTheItemsOwn)
{
    ItemNota a;
    a.Id_Produto = 1001;
    a.Quantidade = 2;
    a.Quantidade_Volumes = 1;
    // The copy brings a's one volume along, which makes Total_Volumes 2.
    ItemNota b = a;
    b.Id_Produto = 1002;
    b.Quantidade = 3;
    const QList<ItemPedido> semPedido;
    const QList<ItemPedido> pedido = {{1, 1001, 4}, {2, 1001, 9}}; // the first of the product counts
    // Without an order the total is 2 + 3 = 5. With it, a takes 4 and b, which is not on the
    // order, keeps its own 3, so 7; adding the order's second item too would give 16.
    for (const auto &[itens, esperado] : {std::pair{semPedido, 5.0}, std::pair{pedido, 7.0}}) {
        // The totals add up from call to call, so each case needs a fresh object.
        TotaisNota t;
        Acumula_Totais_Nota(t, a, itens, QStringLiteral("A"));
        Acumula_Totais_Nota(t, b, itens, QStringLiteral("A"));
        EXPECT_EQ(t.Total_Quantidade_Pedida, esperado);
        EXPECT_EQ(t.Total_Quantidade_Vendida, 5);
        EXPECT_EQ(t.Total_Peso_Bruto, 5);
        EXPECT_EQ(t.Total_Volumes, 2);
    }
}

} // namespace
