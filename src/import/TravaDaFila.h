#pragma once

#include <QString>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// The queue's lock, which makes an importer the only one working on a queue while its cycle
// runs: a server-side named lock on the ERP, named after the point-of-sale export database
// as this instance reaches it, drained into this ERP database. Instances draining other
// queues into the same ERP run side by side.
class TravaDaFila {
public:
    TravaDaFila(db::Databases &databases, log::ActivityLog &log);
    TravaDaFila(const TravaDaFila &) = delete;
    TravaDaFila &operator=(const TravaDaFila &) = delete;

    QString nome() const;
    // Takes the lock at once or not at all. When another importer holds it, says so once
    // (until this instance gets the lock again) and returns false.
    bool adquire();
    // Gives the lock back; a connection that has gone took it with it.
    void libera();

private:
    db::Databases &m_databases;
    log::ActivityLog &m_log;
    QString m_adquirida;
    bool m_ocupadaRelatada = false;
};

} // namespace qp::import
