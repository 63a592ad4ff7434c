#pragma once

#include "db/Query.h"
#include "import/TabelasDaImportacao.h"
#include "log/ActivityLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace qp::db {
class Connection;
class Transaction;
}

namespace qp::import {

class SaldosProdutos;

// A sale whose writes stand in a group, and what goes with it once the group commits.
struct VendaDoGrupo {
    QString lote;          // the batch's ID
    QString cupom;         // NUMCUPOM
    QVariant chaveVenda;   // VENDADTO_ID
    QVariant chaveLote;    // VALIDACAODTO_ID, on the batch's last sale only
    bool importada = true; // false: its invoice was found already stored; only its rows go
    QString serie = {};    // NUMSERIE, naming the sale in the memory of what waits
    // A sale found stored whose batch's rows the point of sale refused to remove before:
    // what it logs is said only once its rows are removed, not at every cycle that tries.
    bool soComARemocao = false;
    QList<log::ActivityLog::HeldLine> linhasDaRemocao = {};
    // The batch's last sale takes the batch's remaining rows and its queue row with it.
    bool ultima() const { return chaveLote.isValid(); }
};

// Several sales in one ERP transaction, so that a durable commit is paid once per group;
// each sale behind a savepoint of its own, so that one the ERP refuses goes back alone.
//
//               abre()                iniciaVenda()
//   +---------+ ------> +--------+ -----------------> +---------+
//   | Fechado |         | Aberto |                     | NaVenda |
//   +---------+ <------ +--------+ <----------------- +---------+
//        ^     confirma()          vendaFeita()            |
//        |                         desfazVenda()           |
//        +-------------------- desfaz() -------------------+
//                            (from Aberto too)
//
// - abre: begins the transaction.
// - iniciaVenda: sets the sale's savepoint and holds the log, so that nothing is shown or
//   mailed while the transaction is open.
// - vendaFeita: the sale stands in the group: its stock movements go into the balances
//   carried forward (the group's later sales see them), its products' dates (ultimaSaida)
//   and the import's record of it (importada) into the group's, its log lines wait with
//   it for the commit (or, for a sale only removed again, with it for its removal).
// - desfazVenda: back to the savepoint; the sale leaves no trace in the group and its log
//   lines go back to the caller, who reports the sale as kept. Should the rollback itself
//   fail, the group stays Aberto with its transaction in doubt, for the caller's desfaz.
// - confirma: the group's own writes (the import's records of its sales, then the
//   products' dates) and the commit. When any of them fails, the group is undone as desfaz
//   does and the failure is handed back with the sales undone. A record refused as a
//   duplicate means another importer stored that sale meanwhile: walked again, the sale is
//   found imported.
// - desfaz: the rollback. The balances are read again and nothing the group's sales
//   logged is published: none of them stands. Reports made meanwhile (a sale refused
//   inside the group) are published whatever the outcome.
//
// A group's sales leave the point of sale only after confirma has committed them: the
// caller removes their rows then, and keeps every sale of an undone group, with its batch,
// exactly like a refused one.
class GrupoDeVendas {
public:
    GrupoDeVendas(db::Connection &erp, log::ActivityLog &log, SaldosProdutos &saldos);
    ~GrupoDeVendas();
    GrupoDeVendas(const GrupoDeVendas &) = delete;
    GrupoDeVendas &operator=(const GrupoDeVendas &) = delete;

    enum class Estado { Fechado, Aberto, NaVenda };

    // How a group ended: its sales, committed or undone.
    struct Fim {
        bool confirmado = false;
        std::vector<VendaDoGrupo> vendas;
        // What the sale under way had logged when the group was undone in its middle.
        QList<log::ActivityLog::HeldLine> linhasDaVenda;
        // Why confirma undid it; null after desfaz.
        std::exception_ptr erro;
        // The ERP refused one of the group's own writes: its sales are to be walked again.
        // After a refusal of the products' dates each sale writes its own from then on, so
        // that only the sale concerned waits.
        bool recusaDoGrupo = false;
    };

    void abre();
    void iniciaVenda();
    // The sale under way sold these products on this date. Kept for the group's own write,
    // or, once each sale writes its own, written now: a refusal then fails the sale alone.
    void ultimaSaida(const QList<qint64> &produtos, const QVariant &data);
    // The import's record of what the sale under way stored, written with the group.
    void importada(const Importacao &importacao);
    void vendaFeita(VendaDoGrupo venda);
    QList<log::ActivityLog::HeldLine> desfazVenda();
    Fim confirma();
    Fim desfaz();

    // Lines published whatever the group's outcome (a refused sale's report), in their
    // order among the group's: now when no group is open.
    void relata(const QList<log::ActivityLog::HeldLine> &linhas);

    Estado estado() const { return m_estado; }
    bool aberto() const { return m_estado != Estado::Fechado; }
    // Enough sales tried in it, or open long enough (tempoMs) that window events have
    // waited enough.
    bool cheio(int vendasPorGrupo, qint64 tempoMs) const;
    // Whether each sale writes its own products' dates (after the ERP refused a group's).
    bool datasPorVenda() const { return m_datasPorVenda; }

    static constexpr qint64 kGrupoMs = 200;

private:
    struct Linha {
        log::ActivityLog::HeldLine linha;
        bool sempre = false; // published even when the group is undone
    };
    void gravaDatas(const QHash<qint64, QVariant> &datas);
    void gravaImportacoes();
    Fim termina(bool confirmado, std::exception_ptr erro);

    db::Connection &m_erp;
    log::ActivityLog &m_log;
    SaldosProdutos &m_saldos;
    db::Query Produtos_Quor_Query;
    db::Query Importacoes_Quor_Query;
    db::Query Importacao_Quor_Upsert;
    std::unique_ptr<db::Transaction> m_transacao;
    Estado m_estado = Estado::Fechado;
    QElapsedTimer m_desde;
    int m_tentadas = 0; // sales tried in the group, whatever became of them
    std::vector<VendaDoGrupo> m_vendas;
    QList<Linha> m_linhas;
    QHash<qint64, QVariant> m_datas;        // by product, the last standing sale's
    QHash<qint64, QVariant> m_datasDaVenda; // of the sale under way
    std::vector<Importacao> m_importacoes, m_importacoesDaVenda;
    bool m_datasPorVenda = false;
};

} // namespace qp::import
