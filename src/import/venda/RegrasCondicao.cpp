// The payment condition of a coupon, from its payments, its pre-sale order, the store's
// coupon conditions and the customer.
#include "import/venda/RegrasCondicao.h"

#include "import/venda/Valores.h"

namespace qp::import::venda {

namespace {

constexpr qint32 kDinheiro = 1;

} // namespace

CondicaoDaVenda Busca_Condicao_Pagamento(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro, const Cliente &cliente,
                                         QList<LinhaDoLog> &linhas)
{
    CondicaoDaVenda c;
    const QString prefixo =
        QStringLiteral("Busca_Condicao_Pagamento(): Erro no cupom: ") + entrada.venda.NUMCUPOM.texto + QStringLiteral(" - ");
    if (!cadastro.formas.isEmpty()) {
        // Starts at the first form, which stands if no payment's species matches; with an empty
        // list the index stays unset, so nothing points into it.
        c.formaCorrente = 0;
    }
    for (const PagamentoPdv &p : entrada.pagamentos) {
        const qsizetype f = formaDoCodigo(cadastro.formas, p.CODESPEC);
        if (f < 0) {
            linhas.append({prefixo + QStringLiteral("Espécie: ") + u'"' + codigoDaEspecie(p.CODESPEC) + u'"' +
                               QStringLiteral(" não encontrada."),
                           true});
            continue;
        }
        c.formaCorrente = f;
        const FormaPagamento &forma = cadastro.formas[f];
        if (forma.Prazo) {
            // Never reset in the loop: one payment on terms makes the whole sale a sale on terms,
            // whatever the others are.
            c.Venda_A_Prazo = true;
        }
        if (forma.Tipo_Pagamento == kDinheiro) {
            // Change is taken off each cash payment: 50 received with 8 returned adds 42.
            c.Total_Recebido_A_Vista += p.VALRECEB - p.VALTROCO;
        }
    }

    qint64 id = 0;
    const CondicoesDaLoja &loja = cadastro.loja;
    // An order decides this step even when its condition is 0; the store's conditions are then
    // passed over and the customer's is tried next.
    if (entrada.pedido) {
        id = entrada.pedido->Id_Condicao_Pagamento;
    } else if (loja.Id_Condicao_Pagamento_Cupom_A_Vista > 0 && loja.Id_Condicao_Pagamento_Cupom_A_Prazo > 0) {
        id = c.Venda_A_Prazo ? loja.Id_Condicao_Pagamento_Cupom_A_Prazo : loja.Id_Condicao_Pagamento_Cupom_A_Vista;
    }
    if (id == 0) {
        id = cliente.Cli_Id_Condicao_Pagamento;
    }
    if (id == 0) {
        linhas.append({prefixo + QStringLiteral("Não foi possível determinar a condição de pagamento."), true});
        // The error line does not stop the sale: condition 1 is looked up like any other, and a
        // missing row yields a default condition.
        id = 1;
    }
    // The condition is looked up by the 32 bits of its identifier.
    c.condicao = cadastro.condicoes.value(id32(id));
    return c;
}

} // namespace qp::import::venda
