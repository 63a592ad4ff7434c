// The invoice items: columns, the sale's discount and surcharge spread over the items,
// the fiscal operation code, promotions and the salesperson of each item.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

using ItensCupom = SalesImportFixture;

// Checks how an import cycle turns the lines of a sale into invoice items, and what it then puts
// in the header. Tests adjust the ERP's master data, seed sales with venda() and linha(), queue
// them with fila() and run ciclo(), after which they compare the stored columns as text. A call
// without overrides sells one unit at 10.00, the base for most of the expected figures. Where
// several items are read at once, GROUP_CONCAT orders them by sequence, product or invoice number
// if their values differ, so the comparison does not depend on row order.
TEST_F(ItensCupom, AnItemCarriesItsLineProductAndTaxColumns)
{
    // With the promotion off, the table price is Preco_Loja, 12.50, which differs from the 9.50
    // charged so that the two columns cannot be confused. The IPI row matches the product through
    // NCM 1111.
    erp().exec("UPDATE est_Produtos SET Promocao = 0, Preco_Loja = 12.5 WHERE Id_Produto = 1001;"
               "INSERT INTO fis_IPI VALUES ('1111', 0, 5, '50')");
    venda("I1", 1, "TOTVENDA = 23.75");
    linha("I1", 1, 1001, "QTDVENDA = 2.5, QTDEMBAL = 1, PCOVENDA = 9.5, UNIDMEDI = 'KG', DESCITEM = 0.5, ACREITEM = 0.25");
    fila("I1");
    ciclo();
    EXPECT_EQ(
        erpLinha("SELECT Id_Nota, Id_Vendedor, Id_Produto, Descricao, Id_Texto_ICMS, Id_Unidade, Id_Local_Estoque, CFOP, NCM,"
                 " Id_Tributacao, Sequencia_Item, Aliquota_ICMS, Aliquota_IPI, Aliquota_ISS, Aliquota_PIS, Aliquota_COFINS,"
                 " Origem_CST_ICMS, CST_ICMS, CST_IPI, CST_PIS, CST_COFINS FROM fis_Itens_Saidas"),
        QStringList({"501",     "300",    "1001",   "Caneta", "NULL",   "KG", "1",  "5.102", "1111", "1", "1",
                     "18.0000", "5.0000", "0.0000", "1.6500", "7.6000", "0",  "00", "50",    "01",   "01"}));
    EXPECT_EQ(
        erpLinha("SELECT Substituicao_Tributaria, Perc_Substituicao_Tributaria, Estornado, Promocao, Atacado, Prazo_Entrega,"
                 " Saldo, Estoque_R, Estoque_F, Tipo_Contemplado, Quantidade_Atendida, Situacao, Valor_Custo_Compra_Venda,"
                 " Valor_Custo_Reposicao, Valor_Custo_Medio FROM fis_Itens_Saidas"),
        QStringList(
            {"0", "0.0000", "0", "0", "0", "0", "0.0000", "1", "1", "NULL", "0.0000", "0", "4.0000", "5.0000", "4.5000"}));
    // The net value stays at 2.5 x 9.50 = 23.75: the line's own discount of 0.50 and surcharge of
    // 0.25 are stored but do not change it. Only the sale's discount and surcharge do.
    EXPECT_EQ(
        erpLinha("SELECT Quantidade, Quantidade_Volumes, Valor_Tabela, Valor_Unitario, Valor_Mercadoria, Valor_Acrescimo_Item,"
                 " Valor_Desconto_Item, Perc_Desconto_Item, Perc_Acrescimo_Item, Valor_Nota FROM fis_Itens_Saidas"),
        QStringList({"2.5000", "1.0000", "12.5000", "9.5000", "23.7500", "0.2500", "0.5000", "0.0000", "0.0000", "23.7500"}));
}

TEST_F(ItensCupom, TheSalesDiscountIsSpreadWithTheRemainderOnTheFirstLargestShare)
{
    venda("D1", 1, "TOTVENDA = 30, VALDESC = 10");
    for (int produto : {1001, 1002, 1003}) {
        linha("D1", 1, produto);
    }
    fila("D1");
    ciclo();
    // Each share is 10.00 x 10 / 30, rounded to 3.33. Three of them make 9.99, and the missing
    // 0.01 goes to the first item because all shares are equal, so the items still add up to the
    // sale's discount.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Valor_Desconto_Nota ORDER BY Sequencia_Item SEPARATOR ' ') FROM fis_Itens_Saidas"),
              "3.3400 3.3300 3.3300");
    // The percentages keep the share before the remainder; the value and taxes follow it.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Perc_Desconto_Nota ORDER BY Sequencia_Item SEPARATOR ' ') FROM fis_Itens_Saidas"),
              "33.3000 33.3000 33.3000");
    // The net value uses the share with the remainder: 10.00 - 3.34 = 6.66, and 18% of that is
    // 1.1988.
    EXPECT_EQ(erpLinha("SELECT Valor_Nota, Valor_Base_ICMS, Valor_ICMS FROM fis_Itens_Saidas WHERE Sequencia_Item = 1"),
              QStringList({"6.6600", "6.6600", "1.1988"}));
    EXPECT_EQ(erpLinha("SELECT Valor_Desconto_Nota, Valor_Nota, Valor_Base_ICMS FROM fis_Notas_Saidas"),
              QStringList({"10.0000", "20.0000", "20.0000"}));
}

TEST_F(ItensCupom, TheSurchargeIsSpreadTheSameWayAndTinySharesAreNotAllocated)
{
    // The percentages are taken from the table price, so it is set to the price charged in the
    // first sale.
    erp().exec("UPDATE est_Produtos SET Preco_Loja = 50 WHERE Id_Produto = 1003");
    venda("S1", 1, "TOTVENDA = 50, VALACRES = 5");
    linha("S1", 1, 1003, "PCOVENDA = 50, ACREITEM = 2");
    venda("S1", 2, "TOTVENDA = 30, VALDESC = 0.01");
    for (int produto : {1001, 1002, 1003}) {
        linha("S1", 2, produto);
    }
    venda("S1", 3, "TOTVENDA = 30");
    linha("S1", 3, 1001, "DESCITEM = 1, ACREITEM = 1");
    fila("S1");
    ciclo();
    // The sale's surcharge of 5.00 on a table price of 50.00 is 10%, and the line's own 2.00 is
    // 4%. The net value is 55.00 and not 57.00, because the line's surcharge is left out of it.
    EXPECT_EQ(
        erpLinha(
            "SELECT i.Valor_Acrescimo_Nota, i.Perc_Acrescimo_Nota, i.Perc_Acrescimo_Item, i.Valor_Nota FROM fis_Itens_Saidas i"
            " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 1"),
        QStringList({"5.0000", "10.0000", "4.0000", "55.0000"}));
    // Each share would be 0.0033, which rounds to 0.00. The 0.01 is then not given to the first
    // item either, so the items may add up to less than the sale's discount. Value and percentage
    // are summed to check them together.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(i.Valor_Desconto_Nota + i.Perc_Desconto_Nota) FROM fis_Itens_Saidas i"
                       " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 2"),
              "0.0000,0.0000,0.0000");
    // Without a sale discount or surcharge the line's own amounts give no percentage.
    EXPECT_EQ(erpLinha("SELECT i.Perc_Desconto_Item, i.Perc_Acrescimo_Item, i.Valor_Desconto_Item, i.Valor_Acrescimo_Item"
                       " FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 3"),
              QStringList({"0.0000", "0.0000", "1.0000", "1.0000"}));
}

TEST_F(ItensCupom, WithoutASaleTotalOrATablePriceTheSharesAndPercentagesAreZero)
{
    // TOTVENDA 0 gives no proportion for the discount; a table price of 0 no percentage.
    erp().exec("UPDATE est_Produtos SET Preco_Loja = 0 WHERE Id_Produto = 1002");
    venda("Z1", 1, "TOTVENDA = 0, VALDESC = 5, VALACRES = 1");
    linha("Z1", 1, 1001);
    venda("Z1", 2, "TOTVENDA = 10, VALDESC = 1");
    linha("Z1", 2, 1002, "DESCITEM = 0.5");
    fila("Z1");
    // One fila() call covers two sales, yet concluidos is 1: it does not count sales.
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(
        erpLinha("SELECT i.Valor_Desconto_Nota, i.Valor_Acrescimo_Nota, i.Perc_Desconto_Nota, i.Perc_Acrescimo_Nota, i.Valor_Nota"
                 " FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 1"),
        QStringList({"0.0000", "0.0000", "0.0000", "0.0000", "10.0000"}));
    // The header works from the sale's own amounts, 0 - 5 + 1 = -4, although its only item is
    // worth 10.00. Header and items can therefore disagree when the sale total is zero.
    EXPECT_EQ(erpLinha("SELECT Valor_Nota, Valor_Desconto_Nota FROM fis_Notas_Saidas WHERE Numero = 1"),
              QStringList({"-4.0000", "5.0000"}));
    // The discount is still spread here, 1.00 x 10 / 10, since that needs only the sale total.
    // Just the percentages fall to zero, as they would divide by the table price.
    EXPECT_EQ(
        erpLinha(
            "SELECT i.Valor_Tabela, i.Valor_Desconto_Nota, i.Perc_Desconto_Nota, i.Perc_Desconto_Item FROM fis_Itens_Saidas i"
            " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 2"),
        QStringList({"0.0000", "1.0000", "0.0000", "0.0000"}));
}

TEST_F(ItensCupom, TheFiscalOperationCodeFollowsTheIcmsSituationOfTheProduct)
{
    // One product per situation code, each with its own tax row; the last line's code goes
    // to the header.
    const QStringList casos = {"30", "60", "70", "00", "10", "20", "40", "41", "51", "90", ""};
    for (int k = 0; k < casos.size(); ++k) {
        // NULLIF turns the empty case into a NULL situation code, which gets 5.102 like the other
        // codes outside 30, 60 and 70.
        erp().exec(QString("INSERT INTO est_Produtos (Id_Produto, NCM, Id_Faixa_Tributacao) VALUES (%1, 'C%1', 0);"
                           "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS_Saida)"
                           " VALUES (%1, 'C%1', 0, 1, NULLIF('%2', ''))")
                       .arg(3000 + k)
                       .arg(casos[k]));
        linha("F1", 1, 3000 + k);
    }
    venda("F1", 1, "TOTVENDA = 110");
    fila("F1");
    ciclo();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CFOP ORDER BY Id_Produto) FROM fis_Itens_Saidas"),
              "5.405,5.405,5.405,5.102,5.102,5.102,5.102,5.102,5.102,5.102,5.102");
    EXPECT_EQ(erpLinha("SELECT Id_Conta_Padrao, Id_Conta_Debito FROM fis_Notas_Saidas"), QStringList({"1", "51"}));

    // A wholesale store takes the wholesale column of the tax row.
    erp().exec("UPDATE sis_Lojas SET Situacao_Regime_Fiscal = 2;"
               "UPDATE fis_Tributacoes SET CST_ICMS_Atacado_Saida = '60' WHERE Id_Tributacao = 3003");
    venda("F2", 2, "TOTVENDA = 10");
    linha("F2", 2, 3003);
    fila("F2");
    ciclo();
    EXPECT_EQ(erpLinha("SELECT i.CFOP, n.CFOP_Conta FROM fis_Itens_Saidas i JOIN (SELECT Id_Nota, Id_Conta_Padrao AS CFOP_Conta"
                       " FROM fis_Notas_Saidas WHERE Numero = 2) n ON n.Id_Nota = i.Id_Nota"),
              QStringList({"5.405", "2"}));
}

// The products' tax data are read once per cycle for each kind of customer inscription.
TEST_F(ItensCupom, EachKindOfCustomerTakesItsOwnTaxRowAndAChangeReachesTheNextCycle)
{
    // The product has two tax rows that differ in inscription kind and code. CLIENTE = 2 reaches
    // the company through Cli_Codigo, and its kind 2 selects row 32.
    erp().exec("INSERT INTO emp_Empresas (Id_Empresa, CNPJ_CPF, Id_Tipo_Inscricao, Razao, Cli_Id_Condicao_Pagamento)"
               " VALUES (11, '11.222.333/0001-81', 2, 'Empresa', 4);"
               "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Id_Pais, Cli_Flag, Cli_Codigo)"
               " VALUES (101, 11, 1, 1058, 1, 2);"
               "INSERT INTO est_Produtos (Id_Produto, NCM, Id_Faixa_Tributacao) VALUES (3100, 'K1', 0);"
               "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS_Saida)"
               " VALUES (31, 'K1', 0, 1, '00'), (32, 'K1', 0, 2, '60')");
    // Kinds alternating within one cycle: a person, a company, a person again.
    for (int cupom : {1, 2, 3}) {
        venda("K", cupom, cupom == 2 ? "CLIENTE = 2" : "");
        linha("K", cupom, 3100);
    }
    fila("K");
    ciclo();
    const QString itens = "SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', i.Id_Tributacao, ':', i.CFOP) ORDER BY n.Numero)"
                          " FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota";
    // Tax data kept by product alone would give the second sale row 31, and data replaced by the
    // company's would give the third sale row 32.
    EXPECT_EQ(erpValor(itens), "1:31:5.102,2:32:5.405,3:31:5.102");

    // Changed in the ERP between two cycles: the next cycle's sales take the change.
    erp().exec("UPDATE fis_Tributacoes SET CST_ICMS_Saida = '60' WHERE Id_Tributacao = 31");
    venda("L", 4);
    linha("L", 4, 3100);
    fila("L");
    ciclo();
    // The tax row is still 31 but its code is new. Data carried over from the previous cycle would
    // show 5.102 here.
    EXPECT_EQ(erpValor(itens + " WHERE n.Numero = 4"), "4:31:5.405");
}

TEST_F(ItensCupom, APromotionAppliesFromItsFirstToItsLastDay)
{
    erp().exec(
        "INSERT INTO est_Produtos (Id_Produto, NCM, Preco_Loja, Preco_Promocao, Promocao, Data_Prom_Inicio, Data_Prom_Fim) VALUES"
        " (4001, '1111', 10, 8, 1, '2016-12-01', '2016-12-05'),"  // ends on the sale day
        " (4002, '1111', 10, 8, 1, '2016-12-05', '2016-12-31'),"  // starts on the sale day
        " (4003, '1111', 10, 8, 1, '2016-11-01', '2016-12-04'),"  // ended the day before
        " (4004, '1111', 10, 8, 1, NULL, '2016-12-31'),"          // no start: always started
        " (4005, '1111', 10, 8, 1, '2016-12-01', NULL),"          // no end: never applies
        " (4006, '1111', 10, 8, 0, '2016-12-01', '2016-12-31')"); // not in promotion
    venda("P1", 1, "TOTVENDA = 60");
    for (int produto = 4001; produto <= 4006; ++produto) {
        linha("P1", 1, produto);
    }
    fila("P1");
    ciclo();
    // Both limits are inclusive, so a promotion ending or starting on the sale day gives the price
    // of 8.00. A missing start leaves the promotion open, while a missing end disables it and the
    // table price returns to 10.00.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(Promocao, '/', Valor_Tabela) ORDER BY Id_Produto) FROM fis_Itens_Saidas"),
              "1/8.0000,1/8.0000,0/10.0000,1/8.0000,0/10.0000,0/10.0000");
}

TEST_F(ItensCupom, EachItemIsCreditedToTheGroupOrToTheSalesSalesperson)
{
    // Group 1 credits its own salesperson (300); group 2 the sale's ("T").
    venda("V1", 1, "VENDEDOR = '7', TOTVENDA = 20");
    linha("V1", 1, 1001);
    linha("V1", 1, 1003);
    venda("V1", 2, "VENDEDOR = '', TOTVENDA = 10");
    linha("V1", 2, 1003);
    venda("V1", 3, "TOTVENDA = 10");
    erp().exec("INSERT INTO est_Produtos (Id_Produto) VALUES (7777)");
    linha("V1", 3, 7777); // a product without a group
    fila("V1");
    ciclo();
    // Product 1001 gets its group's 300 even though the sale names salesperson 7. Product 1003
    // follows the sale: 7 is stored as 200 and an empty code as -1. The product without a group
    // gets 0.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(i.Id_Vendedor ORDER BY n.Numero, i.Sequencia_Item) FROM fis_Itens_Saidas i"
                       " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"),
              "300,200,-1,0");
}

TEST_F(ItensCupom, TaxSubstitutionTakesTheLinesRate)
{
    venda("F1", 1);
    linha("F1", 1, 1001, "TIPOALIQ = 'F', ALIQUOTA = 18");
    fila("F1");
    ciclo();
    // The line's 18 is moved to the substitution percentage and the ICMS rate becomes zero, so no
    // ICMS is charged and the 10.00 goes under Outras.
    EXPECT_EQ(erpLinha("SELECT Substituicao_Tributaria, Perc_Substituicao_Tributaria, CST_ICMS, Aliquota_ICMS, Valor_Outras_ICMS"
                       " FROM fis_Itens_Saidas"),
              QStringList({"1", "18.0000", "60", "0.0000", "10.0000"}));
}

TEST_F(ItensCupom, ASaleWithoutLinesStoresNothingAndWaitsForThem)
{
    venda("L0", 1);
    fila("L0");
    // The entry is counted as kept rather than completed, so a later cycle can import the sale
    // once its lines have arrived.
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    // The invoice counter must stay at 500: a sale that stores nothing uses up no invoice id, and
    // the next one stored can still take 501.
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "500");
    EXPECT_EQ(linhasLog().last(), "Erro Gerando NF do cupom: 1 - nenhum item encontrado no Pelmora.");
    EXPECT_EQ(restoNoPelmora("L0"), 2);
}

} // namespace
