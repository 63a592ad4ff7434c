// The invoice header of a coupon: what Gera_NF_Cupom and Grava_Nota store, and the stops
// for an unknown customer or register.
#include "SalesImportFixture.h"

#include <QDate>

using qp::test::SalesImportFixture;

namespace {

using GeraNfCupom = SalesImportFixture;

// Each test seeds sales, their lines and a queue entry per batch on the point of sale's side, runs
// ciclo(), then compares the stored invoice, the log and the rows left behind. Accepted batches
// must vanish from the point of sale, while refused ones must stay there whole and use up no
// invoice id. Register and order settings are changed directly in the ERP, before the cycle that
// should see them. This first test pins down nearly the whole header of one plain sale.
TEST_F(GeraNfCupom, StoresTheHeaderOfASaleWithSurchargeAndDiscount)
{
    // The invoice total is worked out from these: 100 less 10 plus 2.50 gives the 92.50 expected
    // in Valor_Nota below.
    venda("L1", 77, "TOTVENDA = 100, VALACRES = 2.50, VALDESC = 10");
    linha("L1", 77, 1001, "QTDVENDA = 10, QTDEMBAL = 2");
    fila("L1");

    const auto report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 0);

    // The sale names no pre-sale, so there is neither a delivery address nor an origin order. The
    // helper returns SQL NULL as the text NULL.
    EXPECT_EQ(erpLinha("SELECT Id_Nota, Id_Loja, Id_Endereco, Id_Endereco_Entrega, Id_Vendedor, Id_Caixa, Id_Condicao_Pagamento,"
                       " Id_Portador, Id_Nota_Origem, Entrada_Saida, Numero, Documento, Controle_Serie, Serie, Modelo, Especie,"
                       " Tipo, Tipo_Interno, Tipo_Emissor FROM fis_Notas_Saidas"),
              QStringList({"501", "1", "100", "NULL", "1", "1", "2", "11", "NULL", "-1", "77", "77", "001", "CF", "2D", "CF",
                           "-7", "-7", "P"}));
    // Validade is one day after the issue date.
    EXPECT_EQ(erpLinha("SELECT Data_Emissao, Hora_Emissao, Data_Entrada_Saida, Validade, Atendida, Expedida, Situacao,"
                       " Situacao_SEFAZ, NFe_Transmitida, Cod_Sit_EFD, Forma_Emissao_SEFAZ, EMail_Transmitido, Danfe_Impresso,"
                       " Cli_For, Comissao_Comprador FROM fis_Notas_Saidas"),
              QStringList(
                  {"2016-12-05", "00:00:00", "2016-12-05", "2016-12-06", "N", "0", "0", "N", "0", "0", "N", "0", "0", "C", "N"}));
    EXPECT_EQ(erpLinha("SELECT NF_Razao_Social, NF_Logradouro, NF_Numero_Endereco, NF_Complemento_Endereco, NF_Bairro, NF_Cidade,"
                       " NF_UF, NF_CEP, NF_TELEFONE, NF_TELEFONE_DDD, NF_Pais, NF_Cnpj_Cpf, NF_Inscricao_Estadual, Email_Cliente"
                       " FROM fis_Notas_Saidas"),
              QStringList({"Cliente Um", "Rua A", "12", "sala 2", "Centro", "São Paulo", "SP", "01000-000", "5555-0000", "11",
                           "Brasil", "123.456.789-09", "ISENTO", "c@cliente"}));
    // Table and merchandise values stay gross at 100; only Valor_Nota carries the discount and
    // surcharge. The discount is stored as an amount, and its percentage stays 0.
    EXPECT_EQ(erpLinha("SELECT Id_Conta_Padrao, Id_Conta_Debito, Id_Conta_Credito, Volumes, Peso_Liq_Volumes, Peso_Bruto_Volumes,"
                       " Valor_Entrada, Valor_Tabela, Valor_Mercadoria, Valor_Nota, Valor_Desconto_Item, Valor_Desconto_Nota,"
                       " Valor_Acrescimo_Item, Valor_Acrescimo_Nota, Perc_Desconto_Nota FROM fis_Notas_Saidas"),
              QStringList({"1", "51", "61", "2.0000", "10.0000", "10.0000", "0.0000", "100.0000", "100.0000", "92.5000", "0.0000",
                           "10.0000", "0.0000", "2.5000", "0.0000"}));
    // Incluido_Em changes with every run, so only its presence is checked. The 0 in the fiscal
    // note is the pre-sale number of a sale that has none.
    EXPECT_EQ(
        erpLinha("SELECT Aguardando_Liberacao_Limite, Aguardando_Liberacao_Bloqueio, Aguardando_Liberacao_Desconto,"
                 " Aguardando_Liberacao_Saldo_Produto, Quorvane_Building, Bloqueado, Observacao_Fiscal, Observacoes_Internas,"
                 " Incluido_Por, Incluido_Em IS NOT NULL, Alterado_Por, Alterado_Em, Cancelado_Por, Motivo_Cancelamento"
                 " FROM fis_Notas_Saidas"),
        QStringList(
            {"0", "0", "0", "0", "4321", "0", "Requisição No.: 0", "NULL", "caixa1", "1", "NULL", "NULL", "NULL", "NULL"}));
    // The invoice's taxes are the sum of its items' (one item: 100.00 less 10.00 plus 2.50).
    EXPECT_EQ(erpLinha("SELECT Valor_Base_ICMS, Valor_ICMS, Valor_Base_PIS, Valor_PIS, Valor_Base_COFINS, Valor_COFINS"
                       " FROM fis_Notas_Saidas"),
              QStringList({"92.5000", "16.6500", "92.5000", "1.5263", "92.5000", "7.0300"}));
    // The counter starts at 500, so it must now equal the Id_Nota just stored.
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "501");

    // The whole list is compared, so an extra, missing or reordered line fails the test.
    EXPECT_EQ(linhasLog(), QStringList({QString(31, '='), "Processando Cupom: 77", "Gerando NF sem Pré_Venda...",
                                        "NF: 001-77 gerada corretamente."}));
    EXPECT_EQ(restoNoPelmora("L1"), 0);
}

// The mode is switched between two cycles, so coupon 1 must already be stored under "T" before "R"
// is set for coupon 2. Were both queued for a single cycle, one mode would apply to both.
TEST_F(GeraNfCupom, TheRegistersRoundingModeDecidesTheHeadersTwoDecimals)
{
    // "T" truncates 0.129 to 0.12, any other mode rounds it to 0.13.
    venda("T1", 1, "TOTVENDA = 10, VALDESC = 0.129, VALACRES = 0.129");
    linha("T1", 1, 1001);
    fila("T1");
    erp().exec("UPDATE pdv_Caixas SET Truncar_Arredondar = 'T'");
    ciclo();
    venda("R1", 2, "TOTVENDA = 10, VALDESC = 0.129, VALACRES = 0.129");
    linha("R1", 2, 1001);
    fila("R1");
    erp().exec("UPDATE pdv_Caixas SET Truncar_Arredondar = 'R'");
    ciclo();
    // Discount and surcharge are truncated alike and cancel out, leaving the total at exactly 10.
    EXPECT_EQ(erpLinha("SELECT Valor_Desconto_Nota, Valor_Acrescimo_Nota, Valor_Nota FROM fis_Notas_Saidas WHERE Numero = 1"),
              QStringList({"0.1200", "0.1200", "10.0000"}));
    EXPECT_EQ(erpLinha("SELECT Valor_Desconto_Nota, Valor_Acrescimo_Nota FROM fis_Notas_Saidas WHERE Numero = 2"),
              QStringList({"0.1300", "0.1300"}));
}

// Three sales in two batches are refused. Each one gets its own message, so a refusal inside E1
// does not keep the batch's other sale from being tried.
TEST_F(GeraNfCupom, AnUnknownCustomerOrRegisterStopsTheSaleWhichStaysInThePelmora)
{
    venda("C1", 5, "CLIENTE = 999, NUMPRE = 42");
    linha("C1", 5, 1001);
    fila("C1");
    venda("E1", 6, "NUMSERIE = 'ECF404'");
    venda("E1", 7, "NUMSERIE = 'x'' OR ''1''=''1'"); // bound, never spliced: matches no register
    linha("E1", 7, 1001);
    linha("E1", 6, 1001);
    fila("E1");

    const auto report = ciclo();
    EXPECT_EQ(report.concluidos, 0);
    // Batches are counted here, not sales: C1 and E1 make 2, though three sales were refused.
    EXPECT_EQ(report.mantidos, 2);
    const QStringList logged = linhasLog();
    // The message carries the sale's NUMPRE, which is 0 for the sales of E1.
    EXPECT_TRUE(logged.contains("Erro Gerando NF da PréVenda: 42 - Cliente: 999 não encontrado no Quorvane."))
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Erro Gerando NF da PréVenda: 0 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas)."));
    EXPECT_TRUE(
        logged.contains("Erro Gerando NF da PréVenda: 0 - ECF Série: x' OR '1'='1 não encontrado no Quorvane (pdv_Caixas)."));
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "0");
    // Still the starting value: a refused sale takes no invoice id.
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "500");
    // One sale, one line and one queue entry remain; E1 keeps two sales, two lines and its entry,
    // hence 5.
    EXPECT_EQ(restoNoPelmora("C1"), 3);
    EXPECT_EQ(restoNoPelmora("E1"), 5);
}

// Three orders cover the cases: 55 is open with another delivery address, 56 has Situacao 1 and is
// passed over, and 57 is open at the customer's own address.
TEST_F(GeraNfCupom, APreSaleOrderGivesTheInvoiceItsColumnsDeliveryAddressAndNote)
{
    erp().exec("INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Cli_Flag) VALUES (150, 10, 3, 0);"
               "INSERT INTO est_Saidas (Id_Nota, Numero, Tipo, Situacao, Id_Endereco, Id_Condicao_Pagamento, Comissao_Comprador,"
               " Observacao_Fiscal, Observacoes_Internas) VALUES (900, 55, -2, 0, 150, 5, 'S', 'Entregar à tarde', 'interno'),"
               " (901, 56, -2, 1, 100, 5, 'S', NULL, NULL), (902, 57, -2, 0, 100, 5, 'S', NULL, NULL)");
    venda("P1", 10, "NUMPRE = 55");
    linha("P1", 10, 1001);
    venda("P1", 11, "NUMPRE = 56"); // that order is no longer open
    linha("P1", 11, 1001);
    venda("P1", 12, "NUMPRE = 57"); // an order at the customer's main address
    linha("P1", 12, 1001);
    fila("P1");
    ciclo();

    // The customer's address 100 stays on the invoice and the order's 150 becomes the delivery
    // address. The order's note comes first, then the requisition number on a new line.
    EXPECT_EQ(erpLinha("SELECT Id_Endereco, Id_Endereco_Entrega, Id_Nota_Origem, Comissao_Comprador, Observacao_Fiscal,"
                       " Observacoes_Internas, Id_Condicao_Pagamento FROM fis_Notas_Saidas WHERE Numero = 10"),
              QStringList({"100", "150", "900", "S", "Entregar à tarde\r\nRequisição No.: 55", "interno", "5"}));
    // Nothing is taken from order 56, not even its 'S' for the commission, yet its number still
    // appears in the note.
    EXPECT_EQ(erpLinha("SELECT Id_Endereco_Entrega, Id_Nota_Origem, Comissao_Comprador, Observacao_Fiscal FROM fis_Notas_Saidas"
                       " WHERE Numero = 11"),
              QStringList({"NULL", "NULL", "N", "Requisição No.: 56"}));
    // A delivery address equal to the main one is stored as NULL, but the link to the order is
    // kept.
    EXPECT_EQ(erpLinha("SELECT Id_Endereco_Entrega, Id_Nota_Origem FROM fis_Notas_Saidas WHERE Numero = 12"),
              QStringList({"NULL", "902"}));
    const QStringList logged = linhasLog();
    EXPECT_TRUE(logged.contains("Gerando NF a partir do Pedido 55 do Quorvane..."));
    // This differs from the "sem Pré_Venda" line of the first test: here the sale gives a number,
    // but no open order matches it.
    EXPECT_TRUE(logged.contains("Gerando NF sem Pedido do Quorvane..."));
}

// Blank gives salesperson 1, code 7 resolves to id 200, and the unmatched 99 gives -1 without
// stopping the sale.
TEST_F(GeraNfCupom, TheSalespersonComesFromTheCodeOrIsOneWhenBlank)
{
    venda("V1", 1, "VENDEDOR = '  '");
    venda("V1", 2, "VENDEDOR = '7'");
    venda("V1", 3, "VENDEDOR = '99'");
    for (int cupom : {1, 2, 3}) {
        linha("V1", cupom, 1001);
    }
    fila("V1");
    ciclo();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Id_Vendedor ORDER BY Numero) FROM fis_Notas_Saidas"), "1,200,-1");
}

// The optional values of a sale read as 0 or empty when missing; a sale without its coupon
// number or its total is no sale the ERP can hold a record of: it waits, reported.
TEST_F(GeraNfCupom, MissingOptionalValuesReadAsZeroOrEmptyAndMissingRequiredOnesKeepTheSale)
{
    // Nothing but the batch.
    pos().exec("INSERT INTO VENDADTO (ID) VALUES ('N1')");
    // The batch is queued although its sale has no coupon number, so the refusal must come from
    // processing the sale itself.
    fila("N1");
    // A product registered with nothing but its code.
    erp().exec("INSERT INTO est_Produtos (Id_Produto) VALUES (5555)");
    // Only optional values are missing here, so this is the one batch expected to complete.
    venda("N2", 3, "VALACRES = NULL, VALDESC = NULL, OPERADOR = NULL");
    linha("N2", 3, 5555, "UNIDMEDI = NULL, ALIQUOTA = NULL, TIPOALIQ = NULL, QTDEMBAL = NULL, DESCITEM = NULL");
    fila("N2");
    venda("N3", 4, "TOTVENDA = NULL");
    linha("N3", 4, 5555);
    fila("N3");

    const auto report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 2);
    const QStringList logged = linhasLog();
    // The coupon number is empty in the message, which leaves two spaces before the dash.
    EXPECT_TRUE(logged.contains("Erro Gerando NF do cupom:  - NUMCUPOM ausente")) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Erro Gerando NF do cupom: 4 - TOTVENDA ausente")) << logged.join('\n').toStdString();
    EXPECT_EQ(
        erpLinha("SELECT Numero, Data_Emissao, Valor_Nota, Valor_Tabela, Incluido_Por, Perc_Desconto_Nota FROM fis_Notas_Saidas"),
        QStringList({"3", "2016-12-05", "10.0000", "10.0000", "", "0.0000"}));
    // A product without description or tax row still makes an item.
    EXPECT_EQ(
        erpLinha(
            "SELECT Id_Produto, Descricao, CFOP, Id_Unidade, NCM, CST_ICMS, Valor_Nota, Valor_Base_ICMS FROM fis_Itens_Saidas"),
        QStringList({"5555", "", "5.102", "", "", "", "10.0000", "10.0000"}));
    // N1 never had a line, so its sale and queue entry make 2, against 3 for N3.
    EXPECT_EQ(restoNoPelmora("N1"), 2);
    EXPECT_EQ(restoNoPelmora("N2"), 0);
    EXPECT_EQ(restoNoPelmora("N3"), 3);
}

} // namespace
