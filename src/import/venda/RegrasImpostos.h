#pragma once

#include "import/venda/NotaPlanejada.h"
#include "import/venda/PedidoPreVenda.h"

#include <QList>
#include <QString>

namespace qp::import::venda {

// What Calcula_Impostos_Item reads beyond the item: the tax class of the line the item was
// made from and its product's flags, kept with the item for the remainder step.
struct DadosDoItem {
    QString TIPOALIQ;
    bool Pedir_Aliquota_PIS = false;
    bool Pedir_Aliquota_COFINS = false;
};

// The item's net value (merchandise plus its surcharge share less its discount share), its
// PIS and COFINS by their situation codes, and its ICMS situation (from the line's tax
// class) and values.
void Calcula_Impostos_Item(ItemNota &item, const DadosDoItem &dados);

// Adds the finished item into the invoice's totals; the ordered quantity is the pre-sale
// order's for the item's product (its first item of that product), else the item's own.
void Acumula_Totais_Nota(TotaisNota &totais, const ItemNota &item, const QList<ItemPedido> &itensPedido,
                         const QString &truncarArredondar);

} // namespace qp::import::venda
