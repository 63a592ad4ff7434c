// An item's net value and its PIS, COFINS and ICMS, and the invoice totals of the items.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

// Checks the tax and net-value columns that an import cycle writes for sold items. A test seeds
// products, tax rows, the sale header and its lines, queues the register's sales with fila(), runs
// ciclo() and then reads fis_Itens_Saidas or fis_Notas_Saidas back as text with four decimals. The
// seeding calls may come in either order among themselves, but all must precede ciclo(), since
// nothing seeded later can reach that cycle's invoice. The tests with several tax situations give
// each its own product, so one sale covers them all.
class ImpostosCupom : public SalesImportFixture {
protected:
    // A product of its own tax classification: PIS and COFINS situation codes (NULL for
    // none) and the ICMS situation of its tax row, sold in one line of 100.00.
    void produto(int id, const QString &cstPis, const QString &cstCofins, const QString &cstIcms, const QString &tipoAliq,
                 double aliquota)
    {
        const QString ncm = QString("N%1").arg(id);
        // The id serves as product key and tax row key, and the NCM built from it links the two,
        // so no case shares a tax row. The situation codes arrive already quoted, which lets a
        // caller pass a bare NULL as the SQL keyword.
        erp().exec(QString("INSERT INTO est_Produtos (Id_Produto, NCM) VALUES (%1, '%2');"
                           "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS_Saida)"
                           " VALUES (%1, '%2', 0, 1, %3)")
                       .arg(id)
                       .arg(ncm, cstIcms));
        // NULL here means that no PIS row exists for the NCM, which is a different case from a row
        // whose code is blank.
        if (cstPis != "NULL") {
            erp().exec(QString("INSERT INTO fis_PIS VALUES ('%1', 0, 1.65, %2)").arg(ncm, cstPis));
        }
        if (cstCofins != "NULL") {
            erp().exec(QString("INSERT INTO fis_COFINS VALUES ('%1', 0, 7.6, %2)").arg(ncm, cstCofins));
        }
        linha("T1", 1, id, QString("PCOVENDA = 100, TIPOALIQ = %1, ALIQUOTA = %2").arg(tipoAliq).arg(aliquota));
    }
    // Filters by product alone, so the product must have been sold in just one line for the result
    // to be unambiguous.
    QStringList item(int id, const QString &columns)
    {
        return erpLinha(QString("SELECT %1 FROM fis_Itens_Saidas WHERE Id_Produto = %2").arg(columns).arg(id));
    }
};

TEST_F(ImpostosCupom, PisAndCofinsFollowTheirSituationCodes)
{
    produto(21, "'01'", "'01'", "'00'", "'T'", 18); // rate asked: base and value
    produto(22, "'07'", "'07'", "'00'", "'T'", 18); // exempt
    produto(23, "'49'", "'49'", "'00'", "'T'", 18); // other
    produto(24, "'  '", "'  '", "'00'", "'T'", 18); // blanks: absent for PIS, present for COFINS
    produto(25, "NULL", "NULL", "'00'", "'T'", 18); // no tax row at all
    venda("T1", 1, "TOTVENDA = 500");
    fila("T1");
    ciclo();
    const QString pis = "Aliquota_PIS, Valor_Base_PIS, Valor_PIS, Valor_Isento_PIS, Valor_Outras_PIS";
    const QString cofins = "Aliquota_COFINS, Valor_Base_COFINS, Valor_COFINS, Valor_Isento_COFINS, Valor_Outras_COFINS";
    EXPECT_EQ(item(21, pis), QStringList({"1.6500", "100.0000", "1.6500", "0.0000", "0.0000"}));
    EXPECT_EQ(item(21, cofins), QStringList({"7.6000", "100.0000", "7.6000", "0.0000", "0.0000"}));
    EXPECT_EQ(item(22, pis), QStringList({"0.0000", "0.0000", "0.0000", "100.0000", "0.0000"}));
    EXPECT_EQ(item(22, cofins), QStringList({"0.0000", "0.0000", "0.0000", "100.0000", "0.0000"}));
    EXPECT_EQ(item(23, pis), QStringList({"0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}));
    // The blank code keeps the PIS rate of 1.65 but leaves all four amounts at zero. The same
    // blanks under COFINS zero the rate and put the full 100.00 under Outras.
    EXPECT_EQ(item(24, pis), QStringList({"1.6500", "0.0000", "0.0000", "0.0000", "0.0000"}));
    EXPECT_EQ(item(24, cofins), QStringList({"0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}));
    EXPECT_EQ(item(25, pis + ", " + cofins),
              QStringList({"0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000"}));
}

TEST_F(ImpostosCupom, IcmsFollowsTheLinesTaxClassOrTheProductsSituation)
{
    const QString icms = "CST_ICMS, Aliquota_ICMS, Valor_Base_ICMS, Valor_ICMS, Valor_Isento_ICMS, Valor_Outras_ICMS";
    struct Caso {
        int id;
        QString cstProduto, tipoAliq;
        double aliquota;
        QStringList esperado;
    };
    const QList<Caso> casos = {
        {11, "'90'", "'T'", 18, {"00", "18.0000", "100.0000", "18.0000", "0.0000", "0.0000"}},
        {12, "'00'", "'F'", 18, {"60", "0.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        {13, "'00'", "'I'", 18, {"40", "0.0000", "0.0000", "0.0000", "100.0000", "0.0000"}},
        {14, "'00'", "'N'", 18, {"41", "18.0000", "0.0000", "0.0000", "100.0000", "0.0000"}},
        {15, "'20'", "'t'", 12, {"20", "12.0000", "100.0000", "12.0000", "0.0000", "0.0000"}}, // lower case: not a class
        {16, "NULL", "'X'", 7, {"", "7.0000", "100.0000", "7.0000", "0.0000", "0.0000"}},      // empty reads as 00
        {17, "'02'", "'X'", 7, {"02", "7.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},      // not touched
        {18, "'30'", "NULL", 7, {"30", "7.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
        {19, "'51'", "''", 7, {"51", "7.0000", "0.0000", "0.0000", "0.0000", "100.0000"}},
    };
    for (const Caso &c : casos) {
        produto(c.id, "NULL", "NULL", c.cstProduto, c.tipoAliq, c.aliquota);
    }
    // Nine cases of 100.00 each; a case added to the list needs this total raised to match.
    venda("T1", 1, "TOTVENDA = 900");
    fila("T1");
    ciclo();
    for (const Caso &c : casos) {
        EXPECT_EQ(item(c.id, icms), c.esperado) << "product " << c.id;
    }
}

TEST_F(ImpostosCupom, TheNetValueIsTheMerchandisePlusSurchargeLessDiscount)
{
    // 10.00 + 0.50 - 1.00 on one line: the sale's discount and surcharge are all its own.
    venda("T1", 1, "TOTVENDA = 10, VALACRES = 0.5, VALDESC = 1");
    linha("T1", 1, 1001);
    fila("T1");
    ciclo();
    // Tax is charged on the net value, not on the merchandise: 18% of 9.50 is 1.71, where 10.00
    // would give 1.80.
    EXPECT_EQ(
        erpLinha("SELECT Valor_Mercadoria, Valor_Acrescimo_Nota, Valor_Desconto_Nota, Valor_Nota, Valor_Base_ICMS, Valor_ICMS"
                 " FROM fis_Itens_Saidas"),
        QStringList({"10.0000", "0.5000", "1.0000", "9.5000", "9.5000", "1.7100"}));
}

TEST_F(ImpostosCupom, TheHeaderTotalsAddUpTheItems)
{
    venda("T1", 1, "TOTVENDA = 50");
    linha("T1", 1, 1001, "QTDVENDA = 2, QTDEMBAL = 1, DESCITEM = 0.129, ACREITEM = 0.006");
    linha("T1", 1, 1002, "QTDVENDA = 3, QTDEMBAL = 1, DESCITEM = 0.129, ACREITEM = 0.004");
    fila("T1");
    ciclo();
    // The item amounts are rounded to cents: 0.129 becomes 0.13 twice, giving 0.26, while 0.006
    // and 0.004 become 0.01 and 0.00. The taxes keep four decimals, so 1.65% of 50.00 stays
    // 0.8250.
    EXPECT_EQ(
        erpLinha("SELECT Peso_Liq_Volumes, Peso_Bruto_Volumes, Volumes, Valor_Desconto_Item, Valor_Acrescimo_Item,"
                 " Valor_Base_ICMS, Valor_ICMS, Valor_Base_PIS, Valor_PIS, Valor_COFINS FROM fis_Notas_Saidas"),
        QStringList({"5.0000", "5.0000", "2.0000", "0.2600", "0.0100", "50.0000", "9.0000", "50.0000", "0.8250", "3.8000"}));

    // The register's "T" truncates each item's amounts before they are added.
    erp().exec("UPDATE pdv_Caixas SET Truncar_Arredondar = 'T'");
    venda("T2", 2, "TOTVENDA = 50");
    linha("T2", 2, 1001, "QTDVENDA = 2, DESCITEM = 0.129, ACREITEM = 0.009");
    linha("T2", 2, 1002, "QTDVENDA = 3, DESCITEM = 0.129, ACREITEM = 0.019");
    fila("T2");
    ciclo();
    // 0.12 + 0.12 gives 0.24, where truncating the sum 0.258 would give 0.25. Likewise 0.00 + 0.01
    // gives 0.01 and not the 0.02 of a truncated 0.028.
    EXPECT_EQ(erpLinha("SELECT Valor_Desconto_Item, Valor_Acrescimo_Item FROM fis_Notas_Saidas WHERE Numero = 2"),
              QStringList({"0.2400", "0.0100"}));
}

} // namespace
