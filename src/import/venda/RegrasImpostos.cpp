// An item's net value and taxes, and the invoice totals gathered from the items.
#include "import/venda/RegrasImpostos.h"

#include "db/Numbers.h"
#include "import/venda/Valores.h"

namespace qp::import::venda {

namespace {

// One contribution (PIS or COFINS) of an item.
struct Contribuicao {
    // References into the item, so the calculation writes straight to its fields even though this
    // struct is passed by value.
    double &valor;
    double &base;
    double &isento;
    double &outras;
    double &aliquota;
    const QString &cst;
};

// Clears the four amounts first, so a second run after the remainder step keeps nothing from the
// first. An absent code leaves them at 0 and the rate as it was; otherwise v lands in exactly one
// of base, exempt or other.
void calculaContribuicao(Contribuicao c, bool presente, bool pedirAliquota, double v)
{
    c.valor = 0;
    c.base = 0;
    c.isento = 0;
    c.outras = 0;
    if (!presente) {
        return;
    }
    if (pedirAliquota) {
        c.base = valor4(v);
        // With v 200 and a rate of 1.65, the base is 200 and the value 3.30.
        c.valor = valor4(c.base * (c.aliquota / 100));
    } else {
        // No rate applies on this path, so the product's rate is cleared from the item; code 7
        // then counts as exempt and the remaining codes as other.
        c.aliquota = 0;
        if (inteiroDoTexto(c.cst) == 7) {
            c.isento = valor4(v);
        } else {
            c.outras = valor4(v);
        }
    }
}

// Sets all four amounts together, so a recalculation leaves no old figure in the ones that do not
// apply, and marks the item as having ICMS values.
void icms(ItemNota &item, double base, double valor, double isento, double outras)
{
    item.comIcms = true;
    item.Valor_Base_ICMS = valor4(base);
    item.Valor_ICMS = valor4(valor);
    item.Valor_Isento_ICMS = valor4(isento);
    item.Valor_Outras_ICMS = valor4(outras);
}

} // namespace

// Needs the item's discount and surcharge shares set beforehand, because everything below derives
// from the net value: 100 plus 5 less 10 gives 95. It is run again when the rounding remainder
// changes a share, and therefore assigns its results and never adds to them.
void Calcula_Impostos_Item(ItemNota &item, const DadosDoItem &dados)
{
    item.Valor_Nota = valor4((item.Valor_Mercadoria + item.Valor_Acrescimo_Nota) - item.Valor_Desconto_Nota);
    const double v = item.Valor_Nota;

    // Named locals because Contribuicao keeps a reference to the code; they must outlive the calls
    // below.
    const QString cstPis = item.CST_PIS.value_or(QString());
    const QString cstCofins = item.CST_COFINS.value_or(QString());
    // PIS counts a code of blanks as absent, COFINS does not.
    calculaContribuicao(
        {item.Valor_PIS, item.Valor_Base_PIS, item.Valor_Isento_PIS, item.Valor_Outras_PIS, item.Aliquota_PIS, cstPis},
        !cstPis.trimmed().isEmpty(), dados.Pedir_Aliquota_PIS, v);
    calculaContribuicao({item.Valor_COFINS, item.Valor_Base_COFINS, item.Valor_Isento_COFINS, item.Valor_Outras_COFINS,
                         item.Aliquota_COFINS, cstCofins},
                        !cstCofins.isEmpty(), dados.Pedir_Aliquota_COFINS, v);

    // The tax class is compared exactly: "t" is no class and leaves the product's situation.
    if (dados.TIPOALIQ == QLatin1String("T")) {
        item.CST_ICMS = QStringLiteral("00");
    } else if (dados.TIPOALIQ == QLatin1String("I")) {
        item.CST_ICMS = QStringLiteral("40");
    } else if (dados.TIPOALIQ == QLatin1String("N")) {
        item.CST_ICMS = QStringLiteral("41");
    } else if (dados.TIPOALIQ == QLatin1String("F")) {
        item.CST_ICMS = QStringLiteral("60");
    }

    switch (inteiroDoTexto(item.CST_ICMS.value_or(QString()))) {
    case 0:
    case 20:
        // A net value of 95 at a rate of 18 gives a tax of 17.10, rounded inside icms.
        icms(item, v, item.Aliquota_ICMS * v / 100, 0, 0); // v is already the stored base
        break;
    case 10:
    case 30:
    case 50:
    case 51:
    case 70:
    case 90:
        // The whole net value goes to other and no tax is computed, but the item keeps its rate.
        icms(item, 0, 0, 0, v);
        break;
    case 40:
        item.Aliquota_ICMS = 0;
        icms(item, 0, 0, v, 0);
        break;
    case 41:
        // Exempt as for 40, except that the rate stays on the item.
        icms(item, 0, 0, v, 0);
        break;
    case 60:
        item.Aliquota_ICMS = 0;
        icms(item, 0, 0, 0, v);
        break;
    // A code outside the list leaves the ICMS amounts and comIcms as they were.
    default:
        break;
    }
}

// Adds and never resets, so it must run once per item, and only after the remainder step has
// settled the shares and taxes.
void Acumula_Totais_Nota(TotaisNota &t, const ItemNota &item, const QList<ItemPedido> &itensPedido,
                         const QString &truncarArredondar)
{
    // The item's own quantity is the fallback: an order of 10 with 6 sold adds 10 ordered and 6
    // sold, while a product outside the order adds 6 to both.
    double pedida = item.Quantidade;
    for (const ItemPedido &p : itensPedido) {
        if (p.Id_Produto == item.Id_Produto) {
            pedida = p.Quantidade;
            break;
        }
    }
    t.Total_Quantidade_Pedida += pedida;
    t.Total_Quantidade_Vendida += item.Quantidade;
    // The quantity sold is added as the gross weight.
    t.Total_Peso_Bruto += item.Quantidade;
    t.Total_Volumes += item.Quantidade_Volumes;
    // Rounded per item before adding: three discounts of 0.004 add 0.00, where rounding their sum
    // would give 0.01.
    t.Total_Valor_Desconto_Item += Arredonda_Valor(truncarArredondar, 2, item.Valor_Desconto_Item);
    t.Total_Valor_Acrescimo_Item += Arredonda_Valor(truncarArredondar, 2, item.Valor_Acrescimo_Item);

    // The tax amounts are added as the item stores them, with no further rounding.
    t.Total_Valor_Base_IPI += item.Valor_Base_IPI;
    t.Total_Valor_Isento_IPI += item.Valor_Isento_IPI;
    t.Total_Valor_Outras_IPI += item.Valor_Outras_IPI;
    t.Total_Valor_IPI += item.Valor_IPI;
    t.Total_Valor_Base_PIS += item.Valor_Base_PIS;
    t.Total_Valor_Isento_PIS += item.Valor_Isento_PIS;
    t.Total_Valor_Outras_PIS += item.Valor_Outras_PIS;
    t.Total_Valor_PIS += item.Valor_PIS;
    t.Total_Valor_Base_COFINS += item.Valor_Base_COFINS;
    t.Total_Valor_Isento_COFINS += item.Valor_Isento_COFINS;
    t.Total_Valor_Outras_COFINS += item.Valor_Outras_COFINS;
    t.Total_Valor_COFINS += item.Valor_COFINS;
    t.Total_Valor_Base_ICMS += item.Valor_Base_ICMS;
    t.Total_Valor_Isento_ICMS += item.Valor_Isento_ICMS;
    t.Total_Valor_Outras_ICMS += item.Valor_Outras_ICMS;
    t.Total_Valor_ICMS += item.Valor_ICMS;
    t.Total_Valor_Base_ICMS_Substituto += item.Valor_Base_ICMS_Substituto;
    t.Total_Valor_ICMS_Substituto += item.Valor_ICMS_Substituto;
}

} // namespace qp::import::venda
