#pragma once

#include "db/Query.h"
#include "import/GrupoDeVendas.h"

#include <QVariant>
#include <array>
#include <memory>
#include <vector>

namespace qp::db {
class Connection;
}

namespace qp::import {

// What the import removes from the point-of-sale export database, the only record of its
// progress: the rows of sales whose group has committed, and what is left of a batch once
// every sale of it stands.
class LimpezaPdv {
public:
    explicit LimpezaPdv(db::Connection &pdv);
    LimpezaPdv(const LimpezaPdv &) = delete;
    LimpezaPdv &operator=(const LimpezaPdv &) = delete;

    // The committed sales' rows, in one transaction of the point of sale: a statement per
    // kind of row for all of them (per batch for the rows found by coupon number). A
    // batch's last sale takes the batch's remaining rows and its queue row with it.
    // Should this be interrupted, the next cycle finds the invoices and only removes rows.
    void removeVendas(const std::vector<VendaDoGrupo> &vendas);
    // A batch with no sale left: what it carried (titles, settlements) and its queue row.
    void removeLote(const QString &id, const QVariant &chaveLote);

private:
    void removeRestoDosLotes(const QVariantList &ids);

    db::Connection &m_pdv;
    // One sale's rows: its lines and payments by coupon number, its cards and cheques by
    // the GUID of its payments.
    db::Query Cartoes_Venda_Pel_Delete;
    db::Query Cheques_Venda_Pel_Delete;
    db::Query Itens_Venda_Pel_Delete;
    db::Query Pagamentos_Venda_Pel_Delete;
    db::Query Venda_Pel_Delete;
    db::Query Validacao_Pel_Delete;
    db::Query Validacao_Pel_Query_Delete;
    // What is left of a batch once all its sales are imported, by ID.
    std::array<std::unique_ptr<db::Query>, 6> Lote_Pel_Delete;
};

} // namespace qp::import
