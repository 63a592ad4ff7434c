#pragma once

#include "db/Query.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qp::db {
class Connection;
}

namespace qp::import {

class LotesPdv;

// The rows of a batch must say unambiguously which sale each belongs to before any of its
// sales is written: lines and payments name their sale by the coupon number only, cards
// and cheques their payment by its GUID only. Where that is not so, every sale concerned
// waits whole in the point of sale, with one report naming the reason and the coupons:
// - several headers with one coupon number that are not the same sale (two registers'
//   coupon 7003): each would take the other's lines and payments;
// - a payment GUID used by two payments: each would take the other's card or cheques;
// - a payment whose GUID has both a card and cheques: one of them would be dropped.
// A header repeated whole (the same sale written twice) is no ambiguity: it is one sale.
struct Ambiguidade {
    QString motivo;          // "cupom", "guid", "cartao-cheque"
    QString cupons;          // the coupon numbers concerned, in order: "7003", "10,11"; for a GUID's
                             // ambiguity followed by it: "10,11/GUID G1" (what the memory keys it by)
    QString item;            // "Cupom 7003", "Cupons 10, 11"
    QString texto;           // the report
    std::vector<int> vendas; // the sales concerned, by their position among the batch's headers
};

// A batch's rows as the check needs them.
struct CabecalhoDoLote {
    QString cupom;                // NUMCUPOM as written
    std::optional<qint64> numero; // NUMCUPOM as a number, when it is one
    QString serie;                // NUMSERIE
    QStringList valores;          // the other columns the import reads, to tell a repeated header
};
struct PagamentoDoLote {
    std::optional<qint64> numero; // its coupon's number; none: the payment belongs to no sale
    std::optional<QString> guid;  // none: a payment without GUID, linked to nothing
};

// Pure rule: the ambiguities of the batch `lote`, each with the sales it keeps.
std::vector<Ambiguidade> ConfereLote(const QString &lote, const std::vector<CabecalhoDoLote> &vendas,
                                     const std::vector<PagamentoDoLote> &pagamentos, const QSet<QString> &guidsCartoes,
                                     const QSet<QString> &guidsCheques);

// The check run on a batch of the queue: its headers from the dataset open on them, its
// payments, cards and cheques from the batches read ahead or, for one that was not, read
// here.
class ConferenciaDoLote {
public:
    explicit ConferenciaDoLote(db::Connection &pdv);

    std::vector<Ambiguidade> confere(const QString &lote, db::Query &vendas, LotesPdv *lotes);

private:
    db::Query &abre(db::Query &q, int tabela, const QString &lote, LotesPdv *lotes);

    db::Query Pagamentos_Lote_Pel_Query;
    db::Query Cartoes_Lote_Pel_Query;
    db::Query Cheques_Lote_Pel_Query;
};

} // namespace qp::import
