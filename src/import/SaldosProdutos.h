#pragma once

#include "db/Query.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qp::db {
class Connection;
}

namespace qp::import {

// A stock movement a sale wrote, by which a balance carried forward moves.
struct MovimentoDeEstoque {
    qint64 produto = 0;
    int entradaSaida = -1; // -1 an exit, 1 an entry
    double quantidade = 0;
};

// Binds a list of product identifiers to the macro `&Produtos` of a query (db::BindList).
void BindProdutos(db::Query &query, const QList<qint64> &produtos);

// The fiscal stock balance (`Saldo`: quantity times direction over the movements flagged
// `Estoque_F`) of the products a cycle sells. Summing a product's whole ledger for every
// item would make a sale's cost grow with the store's history; instead the balances are
// read together, one statement per few hundred products, and carried forward in memory
// with the movements the import itself commits. Movements that other programs write in
// the meantime are seen when the balances are read again: at the next cycle, or once
// they are older than validadeMs().
//
// Values are kept as four-decimal fixed point, the ledger's own precision, so that no
// rounding accumulates over a long cycle.
class SaldosProdutos {
public:
    // Balances older than this are read again before the next sale; a ledger so large
    // that reading takes long is read at most once per kReleiturasMin times its reading
    // time, so that refreshing never takes more than a small share of a long cycle.
    static constexpr qint64 kValidadeMs = 30'000;
    static constexpr qint64 kReleiturasMin = 20;

    explicit SaldosProdutos(db::Connection &erp);

    // Forgets every balance (a new cycle).
    void esquece();
    // True until the balances of the cycle have been read.
    bool vazio() const { return !m_lidosEm.isValid(); }
    // True when the balances held are older than validadeMs().
    bool envelhecido() const { return m_lidosEm.isValid() && m_lidosEm.hasExpired(validadeMs()); }
    // How long the balances held stay valid.
    qint64 validadeMs() const { return std::max(kValidadeMs, kReleiturasMin * m_leituraMs); }
    // Reads the balances of these products afresh, replacing what is held.
    void carrega(const QList<qint64> &produtos);
    // Reads again the balances of every product held.
    void recarrega() { carrega(m_saldos.keys()); }
    // Reads the balances of those of these products that are not held yet.
    void completa(const QList<qint64> &produtos);

    // The balance as the ERP holds it, with the movements this import committed since it
    // was read; none when it was not read.
    std::optional<double> saldo(qint64 produto) const;

    // The movements of a sale that stands in its group: the later sales see them. A
    // product whose balance is not held is read whole when a sale next needs it.
    void aplica(const std::vector<MovimentoDeEstoque> &movimentos);

private:
    void le(const QList<qint64> &produtos);

    db::Query Saldos_Quor_Query;
    QHash<qint64, qint64> m_saldos; // ten-thousandths
    QElapsedTimer m_lidosEm;
    qint64 m_leituraMs = 0; // how long the last full read took
};

} // namespace qp::import
