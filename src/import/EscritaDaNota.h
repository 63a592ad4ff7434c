#pragma once

#include "db/IdGenerator.h"
#include "db/Query.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <map>
#include <variant>
#include <vector>

namespace qp::db {
class BatchInsert;
class Databases;
}

namespace qp::import {

// A row that cannot be stored as it stands (the server refused a value or a key, or the
// program could not write it at all) keeps its sale out of the ERP until it is mended. A
// lost connection, a deadlock or a lock wait says nothing about the row.
bool LinhaRecusada(const std::exception &e);

// A row to insert and what writing rows came to (EscritaDaNota.cpp).
struct LinhaAInserir;
struct Escrita;

// The planned invoice of a sale (venda::NotaPlanejada) written to the ERP, behind the sale's
// savepoint, in the order the keys require: the header (drawing Id_Nota), the items (the
// server hands their Id_Item back), the quantities served on the pre-sale order's items, the
// stock exits, the title's instalments, payments and cheques (Id_Titulo drawn first; each
// row takes the keys of the rows it belongs to), the title, the pre-sale order attended. Each
// table's rows go a statement per table (BatchInsert) with the columns the plan sets; the
// others keep the table's default. A row the ERP refuses refuses the sale, reported as the
// import always worded it; a lost connection, a timeout or a deadlock ends the work.
class EscritaDaNota {
public:
    explicit EscritaDaNota(db::Databases &databases);
    ~EscritaDaNota();
    EscritaDaNota(const EscritaDaNota &) = delete;
    EscritaDaNota &operator=(const EscritaDaNota &) = delete;

    // Identifiers set aside by the last cycle are left as gaps: a cycle may find another ERP
    // database configured, and between cycles other programs go on drawing.
    void iniciaCiclo() { m_ids.forgetReserved(); }
    // At most this many identifiers of a kind drawn at once (about a group's sales).
    void setReservaIds(int limite) { m_ids.setReserveLimit(limite); }

    // The invoice's key, or why the ERP did not take it.
    std::variant<qint64, venda::Recusa> grava(const venda::NotaPlanejada &nota, const QString &cupom);

private:
    Escrita insere(const char *tabela, const std::vector<LinhaAInserir> &linhas, const char *chave = nullptr);
    Escrita insereCabecalho(const venda::CabecalhoNota &cabecalho, qint32 idNota);

    db::Connection &m_erp;
    db::IdGenerator m_ids;
    db::Query Itens_Pedido_Quor_Update;
    db::Query Pedido_Quor_Update;
    // A writer per table and set of columns, kept from one sale to the next.
    std::map<QByteArray, std::unique_ptr<db::BatchInsert>> m_escritores;
};

} // namespace qp::import
