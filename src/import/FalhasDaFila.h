#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qp::db {
class Connection;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// What waits in the point-of-sale database because of an error, with the report that was
// made about it.
struct Pendencia {
    QString lote;
    QString item;   // "Cupom 10", "Redução Z ECF001 05122016", "Lote L1"
    QString motivo; // the report's text
    QDateTime desde;
    QChar tipo = {}; // 'V' a sale, 'Z' a Z-reduction, 'L' a batch, 'P' a point-of-sale side failure
};

// The identity of what waits, as QuorPelmora_Pendencias keys it: the kind, the batch (its
// ID byte for byte; a queue row without one is named by its key in `cupom`), the register
// (NUMSERIE as written, empty when the item is no one register's) and the coupon (the
// coupon numbers as written, a reduction's DATAMOVI, empty for a batch).
struct ItemPendente {
    QChar tipo;
    QString lote;
    QString caixa;
    QString cupom;
    bool operator==(const ItemPendente &o) const
    {
        return tipo == o.tipo && lote == o.lote && caixa == o.caixa && cupom == o.cupom;
    }
};
size_t qHash(const ItemPendente &i, size_t seed = 0);

// A failure met: what fails, the kind of failure (`motivo`: "cliente", "valor/PCOVENDA",
// "ambiguo/guid", ...) or one that may go away by itself (`transitoria`: a deadlock, a
// cluster's certification conflict), how the status names the item ("Cupom 10") and the
// report's text.
struct Falha {
    ItemPendente item;
    QString motivo;
    bool transitoria = false;
    QString descricao;
    QString texto;
};

// The memory of what was reported. Each failure is reported the first time the import
// meets it and again only when its motive changes (a customer registered and the row then
// refused by the ERP is a new report), whatever the cycles, runs, restarts and front ends
// in between: what waits lives in the ERP, in QuorPelmora_Pendencias, beside the import's
// record, one row per item of a queue (kept here for the cycle, read at its start). Where
// the table is not there (an ERP account that may not create it) the memory lives in this
// process, as before.
//
// A failure that goes away by itself (a deadlock, a cluster's certification conflict) is
// counted in this process and reported only when the item meets it at kRelataTransitoria
// cycles in a row. What is not met again in a batch the cycle walked whole is forgotten
// (it went in, or was mended), and so is every item of a batch that has left the queue.
// Once a day, when something has waited since an earlier day, one reminder lists it all.
class FalhasDaFila {
public:
    static constexpr int kRelataTransitoria = 3;

    FalhasDaFila();
    ~FalhasDaFila();
    FalhasDaFila(const FalhasDaFila &) = delete;
    FalhasDaFila &operator=(const FalhasDaFila &) = delete;

    // The table of the ERP (written on a connection that holds no transaction) and the
    // clock the times come from (the ERP server's). Without a table: this process only.
    void setTabela(db::Connection *erp, log::ActivityLog *log);
    void setRelogio(std::function<QDateTime()> relogio);

    // At a cycle's start: the queue's items as the table holds them (another run or front
    // end may have changed them).
    void iniciaCiclo(const QString &fila, bool comTabela);

    // The item failed this way in this cycle. True when it must be reported now: the first
    // time, or with another motive than before; the report's text is kept with it. A
    // failure that may go away by itself is reported at the kRelataTransitoria-th cycle in a
    // row that meets it; it then waits like any other until it goes.
    bool registra(const Falha &falha);
    // Whether the item waits (reported, and not gone since).
    bool pendente(const ItemPendente &item) const;
    // The item went in (a sale committed, a batch's rows removed): no longer waits.
    void resolvido(const ItemPendente &item);
    // The batch was walked to its end in this cycle: what of it was not met again is gone.
    void loteVisto(const QString &lote);

    // At a cycle's end: when it walked the whole queue, forgets what was not met again in
    // the batches it walked and everything of the batches no longer in it.
    void fimDoCiclo(bool completo, const QSet<QString> &naFila);
    // The day's reminder of what still waits, when something has waited since an earlier
    // day and none was given today; nothing otherwise.
    std::optional<QString> lembrete();

    // What was reported and still waits, oldest first.
    QList<Pendencia> pendencias() const;
    // What waits in the queue `fila` as the ERP's table holds it (for --status without a
    // running service). Errors reach the caller.
    static QList<Pendencia> leTabela(db::Connection &erp, const QString &fila);

private:
    bool falha(const ItemPendente &item, const QString &motivo, const QString &descricao, const QString &texto);
    bool transitoria(const ItemPendente &item, const QString &descricao, const QString &texto);

    struct Registro {
        QString motivo;
        QString descricao;
        QString texto;
        QDateTime desde;
        QDateTime relatadoEm;
        bool visto = false; // met again in this cycle
    };
    void grava(const ItemPendente &item, const Registro &r);
    void apaga(const ItemPendente &item);
    void semTabela(const std::exception &e);

    struct Consultas;
    std::unique_ptr<Consultas> m_sql;
    db::Connection *m_erp = nullptr;
    log::ActivityLog *m_log = nullptr;
    std::function<QDateTime()> m_relogio;
    bool m_comTabela = false;
    bool m_falhaDaTabelaRelatada = false;
    QString m_fila;
    QHash<ItemPendente, Registro> m_itens;
    QSet<QString> m_lotesVistos;
    // Transient failures: the cycles in a row each item met one, and the last of them.
    struct Contagem {
        int vezes = 0;
        quint64 ciclo = 0;
    };
    QHash<ItemPendente, Contagem> m_transitorias;
    quint64 m_ciclo = 0;
};

} // namespace qp::import
