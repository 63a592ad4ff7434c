#pragma once

#include "import/venda/PedidoPreVenda.h"
#include "import/venda/VendaPdv.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qp::import::venda {

// Everything one sale's rules read beyond the cycle's master data. Nothing in the rules
// reads a clock: the moments come in here.
struct EntradaDaVenda {
    QString Tipo_Geracao = QStringLiteral("CP"); // "CP" a sale, "SP" the invoice of a cancelled coupon
    VendaPdv venda;
    QList<ItemVendaPdv> itens;
    QList<PagamentoPdv> pagamentos;
    QList<CartaoPdv> cartoesDoLote;       // every card of the sale's batch
    QList<ChequePdv> chequesDoLote;       // every cheque of the sale's batch
    std::optional<PedidoPreVenda> pedido; // read only when NUMPRE is greater than 0
    QHash<qint64, double> saldos;         // each product's stock balance before this sale (0 when absent)
    QDateTime Data_Hora_Inclusao;         // the ERP server's clock, read once for the sale
    QDate hoje;                           // the computer's date: a cash entry's due day, an invalid cheque date
    qint32 Quorvane_Building = 0;         // the program's build number
};

} // namespace qp::import::venda
