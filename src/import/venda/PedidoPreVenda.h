#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace qp::import::venda {

// An open item of the order (est_Itens_Saidas with Situacao 0), in Sequencia_Item order.
struct ItemPedido {
    qint64 Id_Item = 0;
    qint64 Id_Produto = 0;
    double Quantidade = 0;
};

// The open pre-sale order (est_Saidas of Tipo -2, Situacao 0) that the coupon's NUMPRE names.
struct PedidoPreVenda {
    qint64 Id_Nota = 0;
    qint64 Id_Endereco = 0;
    qint32 Id_Tipo_Endereco = 0; // of the order's address; 3: a delivery address
    qint64 Id_Condicao_Pagamento = 0;
    QString Observacao_Fiscal;
    QString Observacoes_Internas;
    QString Observacoes;
    // The order's whole row as read, every column by name: the invoice header takes the
    // columns it shares with it before its own are set.
    QList<QPair<QString, QVariant>> colunas;
    QList<ItemPedido> itens;
};

} // namespace qp::import::venda
