#pragma once

#include "import/venda/Recusa.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QtGlobal>
#include <optional>
#include <variant>

// A cancelled coupon whose invoice the import stored: the invoice cancelled, its first
// title with every instalment and payment cancelled, every item cancelled and its stock exit
// reversed by an entry of the same quantity. Decided from the rows read, written by the
// caller in the sale's savepoint.
namespace qp::import::venda {

// The coupon's invoice as found (fis_Notas_Saidas, read with a lock).
struct NotaDoCupom {
    qint64 Id_Nota = 0;
    qint32 Tipo = 0;
    QString Controle_Serie; // as the log shows it
    QString Numero;
    qint32 Situacao = 0; // 1: cancelled already
};

// An instalment of the invoice's first title, with its payments.
struct ParcelaDaNota {
    qint64 Id_Parcela = 0;
    QList<qint64> pagamentos; // Id_Pagamento
};

struct TituloDaNota {
    qint64 Id_Titulo = 0;
    QList<ParcelaDaNota> parcelas;
};

// An item's normal exit in the stock ledger (type -7, status 0, an exit), every column as read.
struct SaidaDoItem {
    qint64 Id_Movimentacao = 0;
    QList<QPair<QString, QVariant>> colunas;
    qint64 Id_Produto = 0;
    double Quantidade = 0;
    bool Estoque_F = false;
};

struct ItemDaNota {
    qint64 Id_Item = 0;
    std::optional<SaidaDoItem> saida;
};

// What the cancellation reads: the invoice with its title and items, who cancels, and when
// (the coupon's day with the time of day the cancellation runs).
struct CancelamentoDaNota {
    NotaDoCupom nota;
    std::optional<TituloDaNota> titulo;
    QList<ItemDaNota> itens;
    QString NUMCUPOM;
    QString OPERADOR;
    QDate dia;
    QTime hora;
};

// An entry balancing an item's exit: the exit's columns (its key left to the table) with the
// entry's own.
struct EstornoPlanejado {
    QList<QPair<QString, QVariant>> colunas;
    qint64 Id_Produto = 0;
    double Quantidade = 0;
    bool Estoque_F = false; // moves the fiscal balance
};

// The rows the cancellation changes, each found by its key. The invoice: Situacao 1,
// Situacao_SEFAZ "C", Motivo_Cancelamento 5; the title: Situacao 3, Motivo_Cancelamento 5;
// instalments and payments: Situacao 3; items: Situacao 1; exits: Status 1.
struct CancelamentoPlanejado {
    qint64 Id_Nota = 0;
    QString Cancelado_Por;
    QDateTime Cancelado_Em;
    QString Comentario_Cancelamento;
    std::optional<qint64> Id_Titulo;
    QString Comentario_Titulo; // the title's Comentario_Cancelamento, the instalments' Historico, the payments' Observacoes
    QList<qint64> parcelas;
    QList<qint64> pagamentos;
    QList<qint64> itens;
    QList<qint64> saidas;
    QDateTime Saida_Cancelada_Em; // the exits' Cancelado_Em: the day itself
    QList<EstornoPlanejado> estornos;
    // What the cancellation logs before its writes, and once it stands.
    QList<LinhaDoLog> linhas;
    LinhaDoLog linhaFinal;
};

// The cancellation of the invoice found, or, for one cancelled already, the line that says
// so (nothing changes: a cancellation replayed or queued twice reverses nothing again).
std::variant<CancelamentoPlanejado, LinhaDoLog> Cancela_Cupom(const CancelamentoDaNota &entrada);

} // namespace qp::import::venda
