/*
 * Keeps products' fiscal stock balances in memory, so that a sale need not sum the ledger. carrega
 * replaces everything held, completa adds what is missing, and both read through le, in slices.
 * Between reads, aplica moves the held balances by committed movements. One timer dates the whole
 * set, and its age decides when the balances count as stale.
 */
#include "import/SaldosProdutos.h"

#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/SqlHelpers.h"

namespace qp::import {

namespace {

// The fiscal stock balances of a list of products (bound by BindProdutos).
const char *const kSaldos_Quor_Query = R"SQL(Select
   mv.`Id_Produto`                              As `Id_Produto`,
   Sum(mv.`Entrada_Saida` * mv.`Quantidade`)    As `Saldo`
From
   `est_Movimentacoes` mv
Where
   mv.`Id_Produto` In (&Produtos)
And
   mv.`Estoque_F`
Group By
   mv.`Id_Produto`)SQL";

} // namespace

void BindProdutos(db::Query &query, const QList<qint64> &produtos)
{
    QVariantList valores;
    valores.reserve(produtos.size());
    for (qint64 p : produtos) {
        valores.append(p);
    }
    // An In list with nothing in it is not valid SQL, so 0 stands in for the empty list.
    if (valores.isEmpty()) {
        valores.append(qint64(0));
    }
    db::BindList(query, QStringLiteral("Produtos"), valores);
}

SaldosProdutos::SaldosProdutos(db::Connection &erp)
    : Saldos_Quor_Query(erp, QStringLiteral("Saldos_Quor_Query"), QString::fromUtf8(kSaldos_Quor_Query))
{
}

// Stopping the timer makes vazio() true again; zeroing the read time brings validadeMs() back to
// its minimum.
void SaldosProdutos::esquece()
{
    m_saldos.clear();
    m_lidosEm.invalidate();
    m_leituraMs = 0;
}

void SaldosProdutos::carrega(const QList<qint64> &produtos)
{
    m_saldos.clear();
    // Started before the reading, so the balances' age includes the time the reading took. A read
    // of 3 s makes them valid for 20 x 3 = 60 s instead of 30.
    m_lidosEm.start();
    le(produtos);
    m_leituraMs = m_lidosEm.elapsed();
}

void SaldosProdutos::completa(const QList<qint64> &produtos)
{
    QList<qint64> faltam;
    for (const qint64 p : produtos) {
        if (!m_saldos.contains(p) && !faltam.contains(p)) {
            faltam.append(p);
        }
    }
    if (!faltam.isEmpty()) {
        // A running timer is left alone: restarting it would make the older balances look fresh.
        if (!m_lidosEm.isValid()) {
            m_lidosEm.start();
        }
        le(faltam);
    }
}

void SaldosProdutos::le(const QList<qint64> &produtos)
{
    // One statement per slice covers a busy cycle's catalogue.
    db::ForEachSlice(produtos, [this](const QList<qint64> &parte) {
        Saldos_Quor_Query.close();
        BindProdutos(Saldos_Quor_Query, parte);
        Saldos_Quor_Query.open();
        // A product without movements has the balance 0, as the sum over no rows reads.
        for (const qint64 p : parte) {
            // Also marks the product as held, so completa does not ask for it again.
            m_saldos.insert(p, 0);
        }
        for (Saldos_Quor_Query.first(); !Saldos_Quor_Query.eof(); Saldos_Quor_Query.next()) {
            m_saldos.insert(db::GetFieldInt64(Saldos_Quor_Query.field(QStringLiteral("Id_Produto"))),
                            db::ToFixed4(db::GetFieldFloat(Saldos_Quor_Query.field(QStringLiteral("Saldo")))));
        }
        Saldos_Quor_Query.close();
    });
}

std::optional<double> SaldosProdutos::saldo(qint64 produto) const
{
    const auto it = m_saldos.constFind(produto);
    if (it == m_saldos.cend()) {
        // Not read is distinct from a balance of 0.
        return std::nullopt;
    }
    return static_cast<double>(*it) / 10000.0;
}

void SaldosProdutos::aplica(const std::vector<MovimentoDeEstoque> &movimentos)
{
    for (const MovimentoDeEstoque &m : movimentos) {
        const auto it = m_saldos.find(m.produto);
        // Products not held are skipped, since starting them at 0 would invent a balance. For one
        // held at 12.5 (125000), an exit of 2.25 subtracts 22500 and leaves 10.25.
        if (it != m_saldos.end()) {
            *it += m.entradaSaida * db::ToFixed4(m.quantidade);
        }
    }
}

} // namespace qp::import
