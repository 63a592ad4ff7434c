#pragma once

#include "db/Query.h"

#include <QElapsedTimer>
#include <QString>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class TabelasDaImportacao;

// The queue's lock, which makes an importer the only one working on a queue while its cycle
// runs. The queue is the point-of-sale export database as this instance reaches it, drained
// into this ERP database: instances draining other queues into the same ERP run side by
// side.
//
// The hold is a lease in QuorPelmora_Filas taken by a conditional update in autocommit,
// which every node of a cluster certifies, and which only an account that may write that
// table can take. The lease lasts kArrendamentoSegundos and is renewed between groups of
// sales; one whose owner stopped without giving it back (a crash) is taken over once it has
// expired, or at once when that owner was a process of this machine that no longer runs.
// Only when the import's tables are missing (an ERP account without the right to create
// them) is a server-side named lock the hold, which holds on one server only and which any
// account of that server could take first.
class TravaDaFila {
public:
    static constexpr int kArrendamentoSegundos = 60;

    TravaDaFila(db::Databases &databases, log::ActivityLog &log, const TabelasDaImportacao &tabelas);
    TravaDaFila(const TravaDaFila &) = delete;
    TravaDaFila &operator=(const TravaDaFila &) = delete;

    QString nome() const;
    // Takes the hold. When another importer has the queue, says so once (until this
    // instance gets it again) and returns false.
    bool adquire();
    // Renews the lease once a third of it has gone by; false when another importer has
    // taken the queue meanwhile (this one stalled beyond its lease).
    bool renova();
    // Gives it back; a connection that has gone took its named lock with it.
    void libera();
    // Without any hold: only the import's record keeps two importers from storing a sale
    // twice. For tests and measurements of that record.
    void setDesligada(bool desligada) { m_desligada = desligada; }

private:
    bool tomaArrendamento();
    QString donoAtual(const QString &fila);
    void ocupada();

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    const TabelasDaImportacao &m_tabelas;
    QString m_dono; // this instance, as the lease names it
    db::Query Fila_Quor_Insert;
    db::Query Fila_Quor_Toma;
    db::Query Fila_Quor_Assume;
    db::Query Fila_Quor_Query;
    db::Query Fila_Quor_Libera;
    QString m_nomeAdquirido;
    bool m_arrendada = false;
    QElapsedTimer m_renovadaEm;
    bool m_ocupadaRelatada = false;
    bool m_desligada = false;
};

} // namespace qp::import
