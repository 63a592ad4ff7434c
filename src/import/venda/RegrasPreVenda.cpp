// The pre-sale order that a coupon settles.
#include "import/venda/RegrasPreVenda.h"

#include "db/Numbers.h"

namespace qp::import::venda {

std::optional<AtendimentoPedido> Atende_Pre_Venda(const std::optional<PedidoPreVenda> &pedido, const TotaisNota &totais,
                                                  const CabecalhoNota &cabecalho)
{
    if (!pedido) {
        return std::nullopt;
    }
    // Rounding first keeps floating-point residue from deciding: 0.1 + 0.2 ordered against 0.3
    // sold compares as 0.30 and 0.30, giving "T". Selling more than ordered also gives "T".
    const double pedida = db::RoundDecimals(2, totais.Total_Quantidade_Pedida);
    const double vendida = db::RoundDecimals(2, totais.Total_Quantidade_Vendida);
    AtendimentoPedido a;
    a.Id_Nota = pedido->Id_Nota;
    a.Atendida = pedida > vendida ? QStringLiteral("P") : QStringLiteral("T");
    a.Tipo_Nota_Destino = QString::number(cabecalho.Tipo);
    // The order's earlier remarks stay in front. Series "2" and number 15 add "Nota Contemplada:
    // 2-15".
    a.Observacoes = pedido->Observacoes + QStringLiteral("Nota Contemplada: ") + cabecalho.Controle_Serie.value_or(QString()) +
                    u'-' + QString::number(cabecalho.Numero);
    return a;
}

} // namespace qp::import::venda
