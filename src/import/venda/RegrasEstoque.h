#pragma once

#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/PedidoPreVenda.h"

#include <QDate>
#include <QList>
#include <optional>

namespace qp::import::venda {

// The stock side of a sale: one exit per item, the products' last sale date, and the
// quantities each pre-sale order item was served.
struct EstoqueDaVenda {
    QList<SaidaEstoque> saidas;
    std::optional<DatasUltimaSaida> ultimaSaida;
    QList<ItemPedidoAtendido> itensAtendidos;
};

// Nothing for a cancelled coupon's invoice, whose items are stored already cancelled.
EstoqueDaVenda Atualiza_Estoque_Produtos(const CabecalhoNota &cabecalho, const QList<ItemNota> &itens, const Cliente &cliente,
                                         const std::optional<PedidoPreVenda> &pedido, const QDate &Data_Venda, bool cancelado);

// The stock exit of one item.
SaidaEstoque Grava_Movimentacao(const CabecalhoNota &cabecalho, const ItemNota &item, qsizetype posicao, const Cliente &cliente,
                                const QDate &Data_Venda);

} // namespace qp::import::venda
