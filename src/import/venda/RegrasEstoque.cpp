// One stock exit per item, the products' last sale date and the quantities served on the
// pre-sale order's items.
#include "import/venda/RegrasEstoque.h"

#include "import/venda/Valores.h"

#include <algorithm>

namespace qp::import::venda {

namespace {

// The user who included the sale exists only in the sale alternative of the header's variant; a
// header holding another alternative gives a null string instead of throwing.
QString incluidoPor(const CabecalhoNota &cabecalho)
{
    const auto *venda = std::get_if<ColunasDaVenda>(&cabecalho.porTipo);
    return venda ? venda->Incluido_Por : QString();
}

// Reads the same variant alternative as incluidoPor, with a null date-time when the header holds
// another one.
QDateTime incluidoEm(const CabecalhoNota &cabecalho)
{
    const auto *venda = std::get_if<ColunasDaVenda>(&cabecalho.porTipo);
    return venda ? venda->Incluido_Em : QDateTime();
}

} // namespace

// Copies the exit's values from three places: document data from the header, product data from the
// item, and the company from the customer. posicao is the item's zero-based index in the list,
// which ties the exit to its item.
SaidaEstoque Grava_Movimentacao(const CabecalhoNota &n, const ItemNota &item, qsizetype posicao, const Cliente &cliente,
                                const QDate &Data_Venda)
{
    SaidaEstoque s;
    s.item = posicao;
    s.Id_Endereco = n.Id_Endereco;
    s.Id_Empresa = id32(cliente.Id_Empresa);
    s.Id_Vendedor = n.Id_Vendedor;
    s.Id_Condicao_Pagamento = n.Id_Condicao_Pagamento;
    s.CFOP = item.CFOP;
    s.Tipo = n.Tipo;
    // The movement takes the sale date passed in, while the issue and exit dates come from the
    // header.
    s.Data_Movimentacao = Data_Venda;
    s.Data_Emissao = n.Data_Emissao;
    s.Data_Entrada_Saida = n.Data_Entrada_Saida;
    s.Controle_Serie = n.Controle_Serie;
    s.Numero = n.Numero;
    s.Id_Produto = item.Id_Produto;
    s.Id_Unidade = item.Id_Unidade;
    s.Quantidade = item.Quantidade;
    s.Quantidade_Volumes = item.Quantidade_Volumes;
    s.Valor_Unitario = item.Valor_Unitario;
    // The merchandise value, before the item's shares of the sale's discount and surcharge.
    s.Valor_Venda = item.Valor_Mercadoria;
    s.Valor_Tabela = item.Valor_Tabela;
    s.Valor_Custo = item.Valor_Custo_Compra_Venda;
    s.Valor_Custo_Medio = item.Valor_Custo_Medio;
    s.Promocao = item.Promocao;
    s.Incluido_Por = incluidoPor(n);
    s.Incluido_Em = incluidoEm(n);
    return s;
}

EstoqueDaVenda Atualiza_Estoque_Produtos(const CabecalhoNota &cabecalho, const QList<ItemNota> &itens, const Cliente &cliente,
                                         const std::optional<PedidoPreVenda> &pedido, const QDate &Data_Venda, bool cancelado)
{
    EstoqueDaVenda e;
    // Returns before anything is gathered, so the last sale dates and the order's served
    // quantities stay untouched too.
    if (cancelado) {
        return e;
    }
    QList<qint64> produtos;
    for (qsizetype i = 0; i < itens.size(); ++i) {
        const ItemNota &item = itens[i];
        // Keeps each product once, in order of first appearance, though every item still gets its
        // own exit.
        if (!produtos.contains(item.Id_Produto)) {
            produtos.append(item.Id_Produto);
        }
        e.saidas.append(Grava_Movimentacao(cabecalho, item, i, cliente, Data_Venda));
        if (!pedido) {
            continue;
        }
        // The first order item of the product; two items of one product both serve it, the
        // later one's quantities standing.
        for (const ItemPedido &p : pedido->itens) {
            if (p.Id_Produto != item.Id_Produto) {
                continue;
            }
            const ItemPedidoAtendido atendido{p.Id_Item, item.Quantidade_Volumes, item.Quantidade};
            // Replaces an earlier entry and does not add to it: two items of one product with
            // quantities 3 and 5 leave a single entry of 5.
            auto it = std::find_if(e.itensAtendidos.begin(), e.itensAtendidos.end(),
                                   [&p](const ItemPedidoAtendido &a) { return a.Id_Item == p.Id_Item; });
            if (it == e.itensAtendidos.end()) {
                e.itensAtendidos.append(atendido);
            } else {
                *it = atendido;
            }
            // Stops at the first match, so a second order item of the same product gets no entry.
            break;
        }
    }
    // Without items the optional stays empty; otherwise all the products share the header's exit
    // date.
    if (!produtos.isEmpty()) {
        e.ultimaSaida = DatasUltimaSaida{produtos, cabecalho.Data_Entrada_Saida};
    }
    return e;
}

} // namespace qp::import::venda
