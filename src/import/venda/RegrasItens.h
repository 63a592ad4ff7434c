#pragma once

#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"

#include <QDate>
#include <QList>
#include <QString>
#include <variant>

namespace qp::import::venda {

// The invoice items of a sale with its totals.
struct ItensDaVenda {
    QList<ItemNota> itens;
    // The fiscal operation of the last item, which the header's accounts follow (the import
    // has always let the last line's code stand for the invoice).
    QString CFOP;
    TotaisNota totais;
};

// One item per sale line, with the sale's discount and surcharge spread over them in
// proportion to their value and what rounding left of each put on the first item of the
// product that received the largest share; then the totals. A line whose product the ERP
// does not have refuses the sale.
std::variant<ItensDaVenda, Recusa> Grava_Itens(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro,
                                               const Cliente &cliente, const QString &truncarArredondar, const QDate &Data_Venda);

// The one placeholder item of a cancelled coupon that has no lines.
ItensDaVenda Insere_Item_Fantasma();

// "5.405" when the product's ICMS situation starts with 3, 6 or 7 (tax substitution), else "5.102".
QString cfopDoProduto(const ProdutoTributado &produto);
// The product's promotion applies on the sale day (a missing start always has begun, a
// missing end never reaches it).
bool Em_Promocao(const ProdutoTributado &produto, const QDate &Data_Venda);
// The salesperson an item is credited to: the sale's, when the product's group says "T",
// else the group's own (0 without a group).
qint64 Busca_Vendedor(const ProdutoTributado &produto, const VendaPdv &venda, const CadastroDoCiclo &cadastro);
// The address of the sale's salesperson code; -1 for an empty or unregistered code.
qint64 vendedorDaVenda(const VendaPdv &venda, const CadastroDoCiclo &cadastro);

} // namespace qp::import::venda
