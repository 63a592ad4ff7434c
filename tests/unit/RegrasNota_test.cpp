// The invoice of a coupon decided without a server: its header, the refusals, the
// pre-sale order's part, a cancelled coupon's invoice and the lines the sale logs. The
// cases are those the database tests check through a whole cycle.
#include "LojaDeTeste.h"

#include "import/venda/RegrasNota.h"

#include <functional>

using namespace qp::test;

namespace {

QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString n(qint64 v) { return QString::number(v); }
// An unset column shows as NULL, which tells it apart from one set to an empty string.
QString t(const std::optional<QString> &v) { return v.value_or(QStringLiteral("NULL")); }

TEST(RegrasNota, TheHeaderOfASaleWithSurchargeAndDiscount)
{
    EntradaDaVenda e = vendaDeTeste(77, 100);
    e.venda.VALACRES = 2.50;
    e.venda.VALDESC = 10;
    ItemVendaPdv l = linhaDeTeste(1001, 10, 10);
    // The package count gives the header's 2 volumes, while both weights follow the quantity, 10.
    l.QTDEMBAL = 2;
    e.itens = {l};
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    const CabecalhoNota &h = nota.cabecalho;

    EXPECT_FALSE(h.pedido);
    // The coupon's 77 fills both Numero and Documento, and the series 001 comes from the
    // register's record, found by the ECF serial number.
    EXPECT_EQ(QStringList({n(h.Id_Loja), n(h.Id_Endereco), n(h.Id_Vendedor), n(h.Id_Caixa), n(h.Id_Condicao_Pagamento),
                           n(h.Id_Portador), n(h.Entrada_Saida), n(h.Numero), n(h.Documento), t(h.Controle_Serie), h.Serie,
                           h.Modelo, h.Especie, n(h.Tipo), n(h.Tipo_Interno), h.Tipo_Emissor}),
              QStringList({"1", "100", "1", "1", "2", "11", "-1", "77", "77", "001", "CF", "2D", "CF", "-7", "-7", "P"}));
    // Validade is the day after the sale, and Hora_Emissao is midnight. Comissao_Comprador is N
    // here; beside an order it is left NULL.
    EXPECT_EQ(
        QStringList({h.Data_Emissao.toString(Qt::ISODate), h.Hora_Emissao.toString(Qt::ISODate),
                     h.Data_Entrada_Saida.toString(Qt::ISODate), h.Validade.toString(Qt::ISODate), h.Atendida, b(h.Expedida),
                     n(h.Situacao), h.Situacao_SEFAZ, b(h.NFe_Transmitida), h.Cod_Sit_EFD, h.Forma_Emissao_SEFAZ,
                     b(h.EMail_Transmitido), b(h.Danfe_Impresso), h.Cli_For, t(h.Comissao_Comprador)}),
        QStringList(
            {"2016-12-05", "00:00:00", "2016-12-05", "2016-12-06", "N", "0", "0", "N", "0", "0", "N", "0", "0", "C", "N"}));
    EXPECT_EQ(QStringList({t(h.NF_Razao_Social), t(h.NF_Logradouro), t(h.NF_Numero_Endereco), t(h.NF_Complemento_Endereco),
                           t(h.NF_Bairro), t(h.NF_Cidade), t(h.NF_UF), t(h.NF_CEP), t(h.NF_TELEFONE), t(h.NF_TELEFONE_DDD),
                           t(h.NF_Pais), t(h.NF_Cnpj_Cpf), t(h.NF_Inscricao_Estadual), t(h.Email_Cliente)}),
              QStringList({"Cliente Um", "Rua A", "12", "sala 2", "Centro", "São Paulo", "SP", "01000-000", "5555-0000", "11",
                           "Brasil", "123.456.789-09", "ISENTO", "c@cliente"}));
    // The net value is 100 + 2.50 - 10 = 92.50. A missing percentage would show as -1, so the
    // 0.0000 expected means that the column is set to 0 in spite of the discount.
    EXPECT_EQ(QStringList({n(h.Id_Conta_Padrao), n(h.Id_Conta_Debito), n(h.Id_Conta_Credito), f4(h.Volumes),
                           f4(h.Peso_Liq_Volumes), f4(h.Peso_Bruto_Volumes), f4(h.Valor_Entrada), f4(h.Valor_Tabela),
                           f4(h.Valor_Mercadoria), f4(h.Valor_Nota), f4(h.Valor_Desconto_Item), f4(h.Valor_Desconto_Nota),
                           f4(h.Valor_Acrescimo_Item), f4(h.Valor_Acrescimo_Nota), f4(h.Perc_Desconto_Nota.value_or(-1))}),
              QStringList({"1", "51", "61", "2.0000", "10.0000", "10.0000", "0.0000", "100.0000", "100.0000", "92.5000", "0.0000",
                           "10.0000", "0.0000", "2.5000", "0.0000"}));
    // porTipo holds either a sale's or a cancelled coupon's columns. std::get throws on the other
    // kind, so this line also checks that the plan is a sale's.
    const auto &venda = std::get<ColunasDaVenda>(h.porTipo);
    // The requisition number is the sale's NUMPRE, 0 for a sale without an order.
    EXPECT_EQ(QStringList({b(h.Aguardando_Liberacao_Limite), b(h.Aguardando_Liberacao_Bloqueio),
                           b(h.Aguardando_Liberacao_Desconto), b(h.Aguardando_Liberacao_Saldo_Produto), n(h.Quorvane_Building),
                           b(h.Bloqueado), venda.Observacao_Fiscal, venda.Incluido_Por, venda.Incluido_Em.toString(Qt::ISODate)}),
              QStringList({"0", "0", "0", "0", "4321", "0", "Requisição No.: 0", "caixa1", "2016-12-07T09:30:00"}));
    // The invoice's taxes are its items' (one item: 100.00 less 10.00 plus 2.50).
    EXPECT_EQ(QStringList({f4(h.Valor_Base_ICMS), f4(h.Valor_ICMS), f4(h.Valor_Base_PIS), f4(h.Valor_PIS),
                           f4(h.Valor_Base_COFINS), f4(h.Valor_COFINS)}),
              QStringList({"92.5000", "16.6500", "92.5000", "1.5263", "92.5000", "7.0300"}));

    EXPECT_EQ(textos(nota.linhas), QStringList({"Gerando NF sem Pré_Venda...", "NF: 001-77 gerada corretamente."}));
    // The import's record keeps two times: dia is the sale's day and em the moment of the import,
    // here two days later.
    EXPECT_EQ(QStringList({nota.registro.tipo, n(nota.registro.caixa), t(nota.registro.serie), n(nota.registro.numero),
                           nota.registro.dia.toString(Qt::ISODate), nota.registro.lote, nota.registro.em.toString(Qt::ISODate)}),
              QStringList({"V", "1", "001", "77", "2016-12-05", "L1", "2016-12-07T09:30:00"}));
}

TEST(RegrasNota, TheRegistersRoundingModeDecidesTheHeadersTwoDecimals)
{
    // "T" cuts 0.129 to 0.12; "R" and an empty mode round it to 0.13, so a register without a mode
    // rounds.
    for (const auto &[modo, esperado] : {std::pair{"T", "0.1200"}, std::pair{"R", "0.1300"}, std::pair{"", "0.1300"}}) {
        CadastroDoCiclo c = lojaDeTeste();
        c.caixas[QStringLiteral("ECF001")].Truncar_Arredondar = QString::fromLatin1(modo);
        EntradaDaVenda e = vendaDeTeste(1, 10);
        e.venda.VALDESC = 0.129;
        e.venda.VALACRES = 0.129;
        e.itens = {linhaDeTeste(1001)};
        const CabecalhoNota h = planoDe(Gera_NF_Cupom(e, c)).cabecalho;
        // Discount and surcharge are cut the same way and cancel out, which leaves 10.00 in all
        // three cases.
        EXPECT_EQ(QStringList({f4(h.Valor_Desconto_Nota), f4(h.Valor_Acrescimo_Nota), f4(h.Valor_Nota)}),
                  QStringList({esperado, esperado, "10.0000"}))
            << modo;
    }
}

TEST(RegrasNota, ASaleTheErpCannotTakeIsRefusedWithItsReasonAndText)
{
    const struct {
        const char *caso;
        // Spoils an otherwise acceptable sale. The first two cases change NUMPRE as well because
        // the text quotes it.
        std::function<void(EntradaDaVenda &)> muda;
        const char *motivo, *texto;
        // The lines logged up to the refusal. Customer and register are checked before the first
        // line is written, so their lists are empty; the date, product and item checks come after
        // it. The texts change at the same point, from the pre-sale number to the coupon's.
        QStringList linhas;
    } casos[] = {
        {"an unknown customer",
         [](EntradaDaVenda &e) {
             e.venda.CLIENTE = numero(999);
             e.venda.NUMPRE = numero(42);
         },
         "cliente",
         "Erro Gerando NF da PréVenda: 42 - Cliente: 999 não encontrado no Quorvane.",
         {}},
        {"a sale row of nothing but its batch",
         [](EntradaDaVenda &e) {
             // Number 0 with no text: the message quotes the text, so both places come out blank.
             // The register case below has a written 0 and shows it.
             e.venda.CLIENTE = {0, QString()};
             e.venda.NUMPRE = {0, QString()};
         },
         "cliente",
         "Erro Gerando NF da PréVenda:  - Cliente:  não encontrado no Quorvane.",
         {}},
        {"an unknown register",
         [](EntradaDaVenda &e) { e.venda.NUMSERIE = QStringLiteral("ECF404"); },
         "caixa",
         "Erro Gerando NF da PréVenda: 0 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas).",
         {}},
        {"a day that is no date",
         [](EntradaDaVenda &e) { e.venda.DATAMOVI = QStringLiteral("20161205"); },
         "data",
         "Erro Gerando NF do cupom: 1 - Data inválida: 20161205",
         {"Gerando NF sem Pré_Venda..."}},
        {"an unknown product",
         [](EntradaDaVenda &e) { e.itens.append(linhaDeTeste(9999)); },
         "produto",
         "Erro Gerando NF do cupom: 1 - Produto: 9999 não encontrado no Quorvane.",
         {"Gerando NF sem Pré_Venda..."}},
        {"no lines",
         [](EntradaDaVenda &e) { e.itens.clear(); },
         "itens",
         "Erro Gerando NF do cupom: 1 - nenhum item encontrado no Pelmora.",
         {"Gerando NF sem Pré_Venda..."}},
    };
    for (const auto &caso : casos) {
        EntradaDaVenda e = vendaDeTeste(1);
        e.itens = {linhaDeTeste(1001)};
        // Runs after the items are set, so that a case can add to them or clear them. The unknown
        // product joins a good line, and the whole sale is still refused.
        caso.muda(e);
        const Recusa r = recusaDe(Gera_NF_Cupom(e, lojaDeTeste()));
        EXPECT_EQ(r.motivo, QLatin1String(caso.motivo)) << caso.caso;
        EXPECT_EQ(r.texto, QString::fromUtf8(caso.texto)) << caso.caso;
        EXPECT_EQ(textos(r.linhas), caso.linhas) << caso.caso;
    }

    // A cancellation is found by its register and day alone, and says so when it cannot be.
    EntradaDaVenda cancelamento = vendaDeTeste(20);
    cancelamento.venda.NUMSERIE = QStringLiteral("ECF404");
    cancelamento.venda.NUMPRE = numero(8);
    // The customer is unknown as well, yet the refusal names the register; once the register is a
    // known one, the cancellation is identified with the customer still 999.
    cancelamento.venda.CLIENTE = numero(999);
    const auto r = identificaCancelamento(cancelamento, lojaDeTeste());
    // Stops the test on the wrong alternative, where std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<Recusa>(r));
    EXPECT_EQ(std::get<Recusa>(r).texto, "Erro Cancelando Cupom: 8 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas).");
    cancelamento.venda.NUMSERIE = QStringLiteral("ECF001");
    const auto achado = identificaCancelamento(cancelamento, lojaDeTeste());
    ASSERT_TRUE(std::holds_alternative<IdentidadeDaVenda>(achado));
    EXPECT_EQ(std::get<IdentidadeDaVenda>(achado).Data_Venda, QDate(2016, 12, 5));
}

TEST(RegrasNota, AStoredCouponIsNamedByItsRegistersSeriesAndNumber)
{
    EntradaDaVenda e = vendaDeTeste(12);
    // Number, register and day are settled without looking at items, of which this sale has none.
    const auto identificada = identificaVenda(e, lojaDeTeste());
    ASSERT_TRUE(std::holds_alternative<IdentidadeDaVenda>(identificada));
    const IdentidadeDaVenda &i = std::get<IdentidadeDaVenda>(identificada);
    EXPECT_EQ(QStringList({n(i.Numero), t(i.caixa.Controle_Serie), n(i.caixa.Id_Caixa), i.Data_Venda.toString(Qt::ISODate)}),
              QStringList({"12", "001", "1", "2016-12-05"}));
    // The invoice is named as series, dash and number, the same form as in the line logged when it
    // is generated.
    EXPECT_EQ(linhaJaImportada(e.venda, i), "Cupom 12 já importado anteriormente (NF 001-12); removendo do Pelmora.");
}

TEST(RegrasNota, APreSaleOrderGivesTheInvoiceItsColumnsDeliveryAddressAndNote)
{
    PedidoPreVenda pedido;
    pedido.Id_Nota = 900;
    pedido.Id_Endereco = 150;
    // Type 3 makes 150 the delivery address, while the header's own Id_Endereco stays at the
    // customer's 100.
    pedido.Id_Tipo_Endereco = 3;
    pedido.Id_Condicao_Pagamento = 5;
    pedido.Observacao_Fiscal = QStringLiteral("Entregar à tarde");
    pedido.Observacoes_Internas = QStringLiteral("interno");
    // The order's columns travel as name and value pairs and reach copiadas unchanged. The
    // header's own Comissao_Comprador is left NULL, so the S copied here does not meet the N of a
    // sale without an order.
    pedido.colunas = {{QStringLiteral("Id_Nota"), 900}, {QStringLiteral("Comissao_Comprador"), QStringLiteral("S")}};
    EntradaDaVenda e = vendaDeTeste(10);
    e.venda.NUMPRE = numero(55);
    e.pedido = pedido;
    e.itens = {linhaDeTeste(1001)};
    NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    // h refers into nota, so it shows this first plan until nota is assigned again; the later
    // checks read nota.cabecalho instead.
    const CabecalhoNota &h = nota.cabecalho;
    ASSERT_TRUE(h.pedido);
    EXPECT_EQ(h.pedido->copiadas, pedido.colunas);
    // The order's note comes first and the requisition line follows after a CRLF. Payment
    // condition 5 is the order's, in place of the 2 of a sale without one.
    EXPECT_EQ(
        QStringList({n(h.Id_Endereco), n(h.pedido->Id_Endereco_Entrega.value_or(-1)), n(h.pedido->Id_Nota_Origem),
                     t(h.Comissao_Comprador), std::get<ColunasDaVenda>(h.porTipo).Observacao_Fiscal, n(h.Id_Condicao_Pagamento)}),
        QStringList({"100", "150", "900", "NULL", "Entregar à tarde\r\nRequisição No.: 55", "5"}));
    EXPECT_EQ(textos(nota.linhas).first(), "Gerando NF a partir do Pedido 55 do Quorvane...");

    // An order at an address that is not a delivery address: NULL.
    e.pedido->Id_Tipo_Endereco = 1;
    nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    EXPECT_FALSE(nota.cabecalho.pedido->Id_Endereco_Entrega);

    // An order that is not open (the reader finds none) is a sale without order.
    e.pedido.reset();
    // The number is still quoted in the note, but the columns are those of a sale without an
    // order. The first logged line tells three cases apart: an order found, a number without an
    // open order, and no number.
    e.venda.NUMPRE = numero(56);
    nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    EXPECT_EQ(
        QStringList({t(nota.cabecalho.Comissao_Comprador), std::get<ColunasDaVenda>(nota.cabecalho.porTipo).Observacao_Fiscal}),
        QStringList({"N", "Requisição No.: 56"}));
    EXPECT_FALSE(nota.cabecalho.pedido);
    EXPECT_FALSE(nota.atendimento);
    EXPECT_EQ(textos(nota.linhas).first(), "Gerando NF sem Pedido do Quorvane...");
}

TEST(RegrasNota, TheSalespersonComesFromTheCodeOrIsOneWhenBlank)
{
    // A blank code stands for salesperson 1, 7 is looked up as 200, and the unregistered 99 gives
    // -1 rather than a refusal, unlike an unknown customer or register.
    for (const auto &[codigo, esperado] : {std::pair{"  ", 1}, std::pair{"7", 200}, std::pair{"99", -1}}) {
        EntradaDaVenda e = vendaDeTeste(1);
        e.venda.VENDEDOR = QString::fromLatin1(codigo);
        e.itens = {linhaDeTeste(1001)};
        EXPECT_EQ(planoDe(Gera_NF_Cupom(e, lojaDeTeste())).cabecalho.Id_Vendedor, esperado) << codigo;
    }
}

TEST(RegrasNota, NullsInTheSaleRowReadAsZeroOrEmpty)
{
    CadastroDoCiclo c = lojaDeTeste();
    ProdutoTributado nada; // registered with nothing but its code
    nada.Id_Produto = 5555;
    c.produtos[{1, 5555}] = nada;
    // The sale's total is 0 while its line is worth 10.00, so the header's value below is 0 and
    // the item's 10.00: the first comes from the sale row, the second from the line.
    EntradaDaVenda e = vendaDeTeste(3, 0);
    e.venda.OPERADOR.clear();
    ItemVendaPdv l = linhaDeTeste(5555);
    l.UNIDMEDI.clear();
    l.ALIQUOTA = 0;
    l.TIPOALIQ.clear();
    l.QTDEMBAL = 0;
    e.itens = {l};
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, c));
    const CabecalhoNota &h = nota.cabecalho;
    EXPECT_EQ(QStringList({h.Data_Emissao.toString(Qt::ISODate), f4(h.Valor_Nota), f4(h.Valor_Tabela),
                           std::get<ColunasDaVenda>(h.porTipo).Incluido_Por}),
              QStringList({"2016-12-05", "0.0000", "0.0000", ""}));
    EXPECT_FALSE(h.Perc_Desconto_Nota); // left to the table without a table value
    const ItemNota &i = nota.itens.value(0);
    // The situation is set but empty, or it would show as NULL. Empty counts as 00, so the 10.00
    // is a taxed base and the operation code is 5.102.
    EXPECT_EQ(QStringList({n(i.Id_Produto), i.Descricao, i.CFOP, i.Id_Unidade, i.NCM, t(i.CST_ICMS), f4(i.Valor_Nota),
                           f4(i.Valor_Base_ICMS)}),
              QStringList({"5555", "", "5.102", "", "", "", "10.0000", "10.0000"}));
}

TEST(RegrasNota, ACancelledCouponNeverImportedGetsAnInvoiceAlreadyCancelled)
{
    // Without lines: one placeholder item, no stock, no receivables.
    EntradaDaVenda e = vendaDeTeste(1234);
    // With "SP" a coupon without lines is accepted and given the placeholder item; an ordinary
    // sale without lines is refused with the reason "itens".
    e.Tipo_Geracao = QStringLiteral("SP");
    e.venda.CANCELADA = QStringLiteral("S");
    e.venda.OPERADOR = QStringLiteral("ana");
    NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    const CabecalhoNota &h = nota.cabecalho;
    ASSERT_EQ(nota.itens.size(), 1);
    EXPECT_TRUE(nota.itens[0].fantasma);
    EXPECT_TRUE(nota.saidas.isEmpty());
    EXPECT_FALSE(nota.titulo);
    EXPECT_FALSE(nota.ultimaSaida);
    const auto &cancelado = std::get<ColunasDoCancelado>(h.porTipo);
    // Situacao 1 and Situacao_SEFAZ C stand where a sale has 0 and N. The operator is both the one
    // who cancelled and the one who altered, at the import's moment rather than on the sale's day.
    // Account 1 follows from the placeholder's 5.102.
    EXPECT_EQ(
        QStringList({n(h.Situacao), h.Situacao_SEFAZ, n(cancelado.Motivo_Cancelamento), cancelado.Comentario_Cancelamento,
                     cancelado.Observacoes_Internas, cancelado.Cancelado_Por, cancelado.Alterado_Por,
                     cancelado.Cancelado_Em.toString(Qt::ISODate), n(h.Id_Conta_Padrao)}),
        QStringList({"1", "C", "5", "Cupom 1234 Cancelado.", "Cupom 1234 Cancelado.", "ana", "ana", "2016-12-07T09:30:00", "1"}));
    EXPECT_EQ(textos(nota.linhas),
              QStringList({"Gerando NF sem Pré_Venda...", "NF: 001-1234 gerada corretamente para o cupom Cancelado 1234"}));
    // The import's record has the same V as a sale's.
    EXPECT_EQ(nota.registro.tipo, "V");

    // With an order's internal note, the cancellation's follows it.
    PedidoPreVenda pedido;
    pedido.Observacoes_Internas = QStringLiteral("interno");
    e.pedido = pedido;
    e.venda.NUMPRE = numero(55);
    nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
    // The two notes are joined by a CRLF; without an order's note the cancellation's stands alone,
    // with no leading break.
    EXPECT_EQ(std::get<ColunasDoCancelado>(nota.cabecalho.porTipo).Observacoes_Internas, "interno\r\nCupom 1234 Cancelado.");
    // Although the order is passed in, a cancelled coupon leaves atendimento empty.
    EXPECT_FALSE(nota.atendimento);
}

} // namespace
