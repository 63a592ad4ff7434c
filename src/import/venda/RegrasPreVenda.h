#pragma once

#include "import/venda/NotaPlanejada.h"
#include "import/venda/PedidoPreVenda.h"

#include <optional>

namespace qp::import::venda {

// The pre-sale order marked as attended by the invoice: partly when less was sold than
// ordered (both totals at two decimals), else totally; nothing without an order.
std::optional<AtendimentoPedido> Atende_Pre_Venda(const std::optional<PedidoPreVenda> &pedido, const TotaisNota &totais,
                                                  const CabecalhoNota &cabecalho);

} // namespace qp::import::venda
