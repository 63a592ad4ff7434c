// The payment condition of a coupon and the cash received, decided without a server; the
// cases are those the database tests check on the invoice header.
#include "LojaDeTeste.h"

#include "import/venda/RegrasCondicao.h"
#include "import/venda/RegrasNota.h"

using namespace qp::test;

namespace {

// "condition:cash received:holder", as the header keeps them, and the lines logged.
QStringList condicaoDe(const EntradaDaVenda &e, const CadastroDoCiclo &c, QList<LinhaDoLog> *linhas = nullptr)
{
    // The lines are gathered here even when the caller does not ask for them, since the function
    // under test needs a list to write to.
    QList<LinhaDoLog> logadas;
    const CondicaoDaVenda r = Busca_Condicao_Pagamento(e, c, c.clientes.value(1), logadas);
    if (linhas) {
        *linhas = logadas;
    }
    // formaCorrente is a position in formas, not a form's code, so it must be read against the
    // same register data; without a form the holder shows as 0.
    const qint64 portador = r.formaCorrente ? c.formas[*r.formaCorrente].Id_Portador : 0;
    return {QString::number(r.condicao.Id_Condicao_Pagamento), f4(r.Total_Recebido_A_Vista), QString::number(portador)};
}

TEST(RegrasCondicao, CashOrTermsChooseTheStoresCouponConditions)
{
    // Cash is what was received less the change: 50 - 7.5 = 42.5, and 20 + 30 - 5 = 45. In the
    // mixed case just the 30 of form 01 counts as cash, while the 70 on credit brings in condition
    // 3.
    const struct {
        const char *caso;
        QList<PagamentoPdv> pagamentos;
        QStringList esperado;
    } casos[] = {
        {"cash with change; \"1\" is form 01", {pagamentoDeTeste("1", 50, 7.5)}, {"2", "42.5000", "11"}},
        {"two cash rows", {pagamentoDeTeste("01", 20), pagamentoDeTeste("01", 30, 5)}, {"2", "45.0000", "11"}},
        {"cash and terms: the last payment's form holds",
         {pagamentoDeTeste("01", 30), pagamentoDeTeste("02", 70)},
         {"3", "30.0000", "12"}},
        {"no payments: the first form holds", {}, {"2", "0.0000", "11"}},
    };
    for (const auto &caso : casos) {
        EntradaDaVenda e = vendaDeTeste(1);
        e.pagamentos = caso.pagamentos;
        QList<LinhaDoLog> linhas;
        EXPECT_EQ(condicaoDe(e, lojaDeTeste(), &linhas), caso.esperado) << caso.caso;
        // Even a sale without payments is settled silently, by the defaults.
        EXPECT_TRUE(linhas.isEmpty()) << caso.caso;
    }
}

TEST(RegrasCondicao, AnUnknownSpeciesIsReportedAndTheSaleWaitsForItsForm)
{
    EntradaDaVenda e = vendaDeTeste(5);
    e.itens = {linhaDeTeste(1001)};
    // The order matters: form 02 comes first and stays the current one when the second species is
    // not found, which gives holder 12 below.
    e.pagamentos = {pagamentoDeTeste("02", 10), pagamentoDeTeste("123", 50)}; // cut to "12": no such form
    CadastroDoCiclo c = lojaDeTeste();
    QList<LinhaDoLog> linhas;
    EXPECT_EQ(condicaoDe(e, c, &linhas), QStringList({"3", "0.0000", "12"}));
    EXPECT_EQ(linhas,
              QList<LinhaDoLog>({{"Busca_Condicao_Pagamento(): Erro no cupom: 5 - Espécie: \"12\" não encontrada.", true}}));

    // The receivables cannot be made without it: the sale is refused with what it logged.
    const Recusa r = recusaDe(Gera_NF_Cupom(e, c));
    EXPECT_EQ(r.motivo, "forma");
    EXPECT_EQ(r.texto, "Gera_Parcelas_A_Prazo(): Erro gerando parcela do cupom: 5 - Forma de pagamento: \"12\" não encontrada.");
    // The refusal's own text is not among these lines; they hold what was logged before it, in
    // order.
    EXPECT_EQ(textos(r.linhas), QStringList({"Gerando NF sem Pré_Venda...",
                                             "Busca_Condicao_Pagamento(): Erro no cupom: 5 - Espécie: \"12\" não encontrada."}));

    // Once the form exists the same sale is accepted and the last payment's holder, 14, takes
    // over. Its 50 is still not counted as cash, and the row on credit keeps condition 3.
    c.formas.append({QStringLiteral("12"), false, 5, true, 12, 14});
    EXPECT_EQ(condicaoDe(e, c), QStringList({"3", "0.0000", "14"}));
    const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, c));
    EXPECT_EQ(nota.cabecalho.Id_Portador, 14);
}

TEST(RegrasCondicao, AnOrdersConditionComesFirstThenTheStoresThenTheCustomers)
{
    // A condition of 0 stands for an order that has none.
    const auto pedido = [](qint64 condicao) {
        PedidoPreVenda p;
        p.Id_Nota = 900;
        p.Id_Condicao_Pagamento = condicao;
        return p;
    };
    // The store's pair is used just when both are set: {0, 3} is passed over although the payment
    // is on credit and 3 is the condition for terms. Customer condition 99 is outside the store's
    // 1 to 5, so it reads as 0.
    const struct {
        const char *caso;
        std::optional<PedidoPreVenda> pedido;
        CondicoesDaLoja loja;
        qint64 doCliente;
        const char *condicao;
        bool semCondicao;
    } casos[] = {
        {"the order's, whatever the payments", pedido(5), {2, 3}, 4, "5", false},
        {"an order without one: the customer's", pedido(0), {2, 3}, 4, "4", false},
        {"only one of the store's set: the customer's", std::nullopt, {3, 0}, 4, "4", false},
        {"none anywhere: condition 1", std::nullopt, {0, 3}, 0, "1", true},
        {"a condition the ERP does not have reads as 0", std::nullopt, {0, 3}, 99, "0", false},
    };
    for (const auto &caso : casos) {
        // Built anew for each case, so that one case's changes do not reach the next.
        CadastroDoCiclo c = lojaDeTeste();
        c.loja = caso.loja;
        c.clientes[1].Cli_Id_Condicao_Pagamento = caso.doCliente;
        EntradaDaVenda e = vendaDeTeste(7);
        // The sale names order 55 in every case, so those with std::nullopt are sales whose order
        // did not come with them.
        e.venda.NUMPRE = numero(55);
        e.pedido = caso.pedido;
        e.pagamentos = {pagamentoDeTeste("02", 10)};
        QList<LinhaDoLog> linhas;
        EXPECT_EQ(condicaoDe(e, c, &linhas).first(), caso.condicao) << caso.caso;
        // Falling back to condition 1 is logged; the unknown condition 99 is not.
        EXPECT_EQ(textos(linhas), caso.semCondicao
                                      ? QStringList({"Busca_Condicao_Pagamento(): Erro no cupom: 7 - Não foi possível"
                                                     " determinar a condição de pagamento."})
                                      : QStringList())
            << caso.caso;
    }
}

} // namespace
