// An item's net value and taxes, and the invoice totals gathered from the items.
#include "import/CupomImport.h"

#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "import/CamposCupom.h"

namespace qp::import {

using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;

namespace {

// PIS or COFINS of one item, by its situation code and whether that code asks for the rate.
void calculaContribuicao(db::Query &item, const QString &tributo, bool presente, bool pedirAliquota, double v)
{
    // Builds the column name from prefix and tax, so "Valor_Base_" with PIS reaches Valor_Base_PIS
    // and one routine serves both taxes.
    const auto f = [&item, &tributo](const char *prefixo) { return item.field(QLatin1String(prefixo) + tributo); };
    // All four values start at 0 because the row may be calculated a second time; each branch
    // below then fills only its own.
    SetValor(f("Valor_"), 0);
    SetValor(f("Valor_Base_"), 0);
    SetValor(f("Valor_Isento_"), 0);
    SetValor(f("Valor_Outras_"), 0);
    if (!presente) {
        return;
    }
    if (pedirAliquota) {
        SetValor(f("Valor_Base_"), v);
        // The tax comes from the base as the field holds it, not from v: a base of 200 at a rate
        // of 1.5 gives 3.
        SetValor(f("Valor_"), GetFieldFloat(f("Valor_Base_")) * (GetFieldFloat(f("Aliquota_")) / 100));
    } else {
        SetValor(f("Aliquota_"), 0);
        // Code 07 compares as the number 7 and books the whole net value as exempt; other codes
        // without a rate book it under Outras.
        if (GetFieldInt(f("CST_")) == 7) {
            SetValor(f("Valor_Isento_"), v);
        } else {
            SetValor(f("Valor_Outras_"), v);
        }
    }
}

} // namespace

// Works on the current item row, which the caller must have in append or edit state with goods
// value, shares, rates and codes already set. The results are derived afresh from those inputs, so
// aplicaResto can run it again after changing a share.
void CupomImport::Calcula_Impostos_Item(const DadosItem &dados)
{
    db::Query &item = Itens_Notas_Quor_Query;
    const auto i = [&item](const char *column) { return item.field(QLatin1String(column)); };

    // Goods of 100 with a surcharge share of 5 and a discount share of 10 give a net value of 95,
    // the amount the taxes below start from.
    SetValor(i("Valor_Nota"), (GetFieldFloat(i("Valor_Mercadoria")) + GetFieldFloat(i("Valor_Acrescimo_Nota"))) -
                                  GetFieldFloat(i("Valor_Desconto_Nota")));
    const double v = GetFieldFloat(i("Valor_Nota"));

    // PIS counts a code of blanks as absent, COFINS does not.
    calculaContribuicao(item, QStringLiteral("PIS"), !i("CST_PIS").asString().trimmed().isEmpty(), dados.Pedir_Aliquota_PIS, v);
    calculaContribuicao(item, QStringLiteral("COFINS"), !i("CST_COFINS").asString().isEmpty(), dados.Pedir_Aliquota_COFINS, v);

    // These four letters of the sale line replace the ICMS code taken from the product's tax data;
    // with another letter the product's own code stays.
    if (dados.TIPOALIQ == QLatin1String("T")) {
        SetTexto(i("CST_ICMS"), QStringLiteral("00"));
    } else if (dados.TIPOALIQ == QLatin1String("I")) {
        SetTexto(i("CST_ICMS"), QStringLiteral("40"));
    } else if (dados.TIPOALIQ == QLatin1String("N")) {
        SetTexto(i("CST_ICMS"), QStringLiteral("41"));
    } else if (dados.TIPOALIQ == QLatin1String("F")) {
        SetTexto(i("CST_ICMS"), QStringLiteral("60"));
    }

    // Writes the four ICMS values together, so a second calculation leaves none of the earlier
    // ones behind.
    const auto icms = [&i](double base, double valor, double isento, double outras) {
        SetValor(i("Valor_Base_ICMS"), base);
        SetValor(i("Valor_ICMS"), valor);
        SetValor(i("Valor_Isento_ICMS"), isento);
        SetValor(i("Valor_Outras_ICMS"), outras);
    };
    switch (GetFieldInt(i("CST_ICMS"))) {
    case 0:
    case 20:
        // A net value of 95 at 18 percent gives a base of 95 and a tax of 17.10.
        icms(v, GetFieldFloat(i("Aliquota_ICMS")) * v / 100, 0, 0); // v is already the stored base
        break;
    case 10:
    case 30:
    case 50:
    case 51:
    case 70:
    case 90:
        icms(0, 0, 0, v);
        break;
    case 40:
        SetValor(i("Aliquota_ICMS"), 0);
        icms(0, 0, v, 0);
        break;
    // Books the value as exempt like 40, but leaves the rate as the row has it.
    case 41:
        icms(0, 0, v, 0);
        break;
    case 60:
        SetValor(i("Aliquota_ICMS"), 0);
        icms(0, 0, 0, v);
        break;
    default:
        break;
    }
}

// Adds the current item row to the invoice totals. Grava_Itens resets the totals first and calls
// this once per row, after aplicaResto, because the rounding remainder changes net values and
// taxes.
void CupomImport::Acumula_Totais_Nota()
{
    db::Query &item = Itens_Notas_Quor_Query;
    const auto i = [&item](const char *column) { return GetFieldFloat(item.field(QLatin1String(column))); };
    TotaisNota &t = m_ctx.totais;
    const QString &modo = m_ctx.Truncar_Arredondar;

    // The sold quantity stands in for the ordered one when there is no order or the order lacks
    // the product. Ordered 10 and sold 8 adds 10 and 8; without an order both totals get 8.
    double pedida = i("Quantidade");
    if (!Itens_Pedido_Quor_Query.isEmpty() &&
        Itens_Pedido_Quor_Query.locate(QStringLiteral("Id_Produto"), GetFieldInt64(item.field(QStringLiteral("Id_Produto"))))) {
        pedida = GetFieldFloat(Itens_Pedido_Quor_Query.field(QStringLiteral("Quantidade")));
    }
    t.Total_Quantidade_Pedida += pedida;
    t.Total_Quantidade_Vendida += i("Quantidade");
    t.Total_Peso_Bruto += i("Quantidade");
    t.Total_Volumes += i("Quantidade_Volumes");
    // Item discounts and surcharges are rounded to two places one by one before they are summed;
    // the tax values are added as the rows hold them.
    t.Total_Valor_Desconto_Item += db::Arredonda_Valor(modo, 2, i("Valor_Desconto_Item"));
    t.Total_Valor_Acrescimo_Item += db::Arredonda_Valor(modo, 2, i("Valor_Acrescimo_Item"));

    t.Total_Valor_Base_IPI += i("Valor_Base_IPI");
    t.Total_Valor_Isento_IPI += i("Valor_Isento_IPI");
    t.Total_Valor_Outras_IPI += i("Valor_Outras_IPI");
    t.Total_Valor_IPI += i("Valor_IPI");
    t.Total_Valor_Base_PIS += i("Valor_Base_PIS");
    t.Total_Valor_Isento_PIS += i("Valor_Isento_PIS");
    t.Total_Valor_Outras_PIS += i("Valor_Outras_PIS");
    t.Total_Valor_PIS += i("Valor_PIS");
    t.Total_Valor_Base_COFINS += i("Valor_Base_COFINS");
    t.Total_Valor_Isento_COFINS += i("Valor_Isento_COFINS");
    t.Total_Valor_Outras_COFINS += i("Valor_Outras_COFINS");
    t.Total_Valor_COFINS += i("Valor_COFINS");
    t.Total_Valor_Base_ICMS += i("Valor_Base_ICMS");
    t.Total_Valor_Isento_ICMS += i("Valor_Isento_ICMS");
    t.Total_Valor_Outras_ICMS += i("Valor_Outras_ICMS");
    t.Total_Valor_ICMS += i("Valor_ICMS");
    t.Total_Valor_Base_ICMS_Substituto += i("Valor_Base_ICMS_Substituto");
    t.Total_Valor_ICMS_Substituto += i("Valor_ICMS_Substituto");
}

} // namespace qp::import
