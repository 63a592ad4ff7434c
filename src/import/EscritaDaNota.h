#pragma once

#include "db/IdGenerator.h"
#include "db/Query.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace qp::db {
class BatchInsert;
class Databases;
} // namespace qp::db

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
    // The table (or the order's update) a write has reached: a refused row is reported in
    // that table's words.
    enum class Passo { Nota, Itens, Saidas, Parcelas, Pagamentos, Cheques, Titulos, Atendimento };

    explicit EscritaDaNota(db::Databases &databases);
    ~EscritaDaNota();
    EscritaDaNota(const EscritaDaNota &) = delete;
    EscritaDaNota &operator=(const EscritaDaNota &) = delete;

    // Identifiers set aside by the last cycle are left as gaps: a cycle may find another ERP
    // database configured, and between cycles other programs go on drawing.
    void iniciaCiclo() { m_ids.forgetReserved(); }
    // At most this many identifiers of a kind drawn at once (about a group's sales).
    void setReservaIds(int limite) { m_ids.setReserveLimit(limite); }

    // The invoice's key, or why the ERP did not take it. Kept back (adiada), its rows wait
    // for gravaAdiadas, which draws its keys: 0, and nothing is refused here.
    std::variant<qint64, venda::Recusa> grava(const venda::NotaPlanejada &nota, const QString &cupom);

    // A group's writes: while set, grava keeps each invoice back (a sale with a pre-sale
    // order is written at once all the same), and gravaAdiadas writes them all, a statement
    // per table. Off by default: a rehearsal must meet every refusal with its sale.
    void setAdiada(bool sim) { m_adia = sim; }
    bool adiada() const { return m_adia; }
    // The invoices kept back, in the order of their sales: a mark to go back to.
    size_t adiadas() const { return m_adiadas.size(); }
    void voltaA(size_t marca);
    void esqueceAdiadas();
    // The import's keys of the sales kept back (register, series control, coupon, day).
    std::vector<venda::RegistroDaVenda> chavesAdiadas() const;
    // Whether a sale kept back has this key (register, series control, coupon, day): the
    // ERP does not have it yet, the group's transaction will.
    bool adiadaComChave(qint64 caixa, const std::optional<QString> &serie, qint64 numero, const QDate &dia) const;
    // The invoices kept back written in the order their keys call for, each table's rows of
    // all of them in as few statements as it takes, their keys drawn first (each Id_Nota is
    // handed back, in the order of chavesAdiadas); a row the ERP refuses is thrown as the
    // refusal, like anything else, and the caller undoes the group. They are forgotten
    // whatever happens.
    std::vector<qint64> gravaAdiadas();
    // The keys drawn for the invoices the last gravaAdiadas tried without writing them all,
    // or esqueceAdiadas dropped, once their group has been rolled back: drawn again by the
    // sales walked again, so that they leave no gaps.
    void devolveChaves();

private:
    struct Adiada {
        venda::NotaPlanejada nota;
        qint32 idNota = 0;
        qint32 idTitulo = 0;
    };

    Escrita insere(const char *tabela, const std::vector<LinhaAInserir> &linhas, const char *chave = nullptr);
    Escrita insereCabecalho(const venda::CabecalhoNota &cabecalho, qint32 idNota);
    // The invoices' rows (each Id_Nota drawn), a statement per table; `passo` says where a
    // failure came; `antesDasSaidas` runs between the items and the stock exits.
    void escreve(std::vector<Adiada> &adiadas, Passo &passo, const std::function<void()> &antesDasSaidas);

    db::Connection &m_erp;
    db::IdGenerator m_ids;
    db::Query Itens_Pedido_Quor_Update;
    db::Query Pedido_Quor_Update;
    // A writer per table and set of columns, kept from one sale to the next.
    std::map<QByteArray, std::unique_ptr<db::BatchInsert>> m_escritores;
    bool m_adia = false;
    std::vector<Adiada> m_adiadas;
    // The keys of the invoices last tried and not all written, or dropped.
    std::vector<qint64> m_notasTentadas, m_titulosTentados;
    void guardaChaves(const std::vector<Adiada> &adiadas);
};

} // namespace qp::import
