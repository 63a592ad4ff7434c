#pragma once

#include "db/Databases.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace qp::app {

// Keeps the service's three connections usable without pulling them from under running
// work: it connects, arms the reconnection timer, and holds back a reconnection, a close or
// any other connection work that arrives while an import cycle, an export run or a
// connection attempt is under way, until that work ends.
class ConnectionSupervisor : public QObject {
    Q_OBJECT
public:
    // Runs deferred work as an event handler: exceptions end there, not here.
    using HandlerRunner = std::function<bool(const std::function<void()> &)>;

    ConnectionSupervisor(db::Databases &databases, HandlerRunner runHandler, QObject *parent = nullptr);

    // Marks work that must not have the connections reopened or closed under it.
    class BusyScope {
    public:
        explicit BusyScope(ConnectionSupervisor &s) : m_s(s) { m_s.enterBusy(); }
        ~BusyScope() { m_s.leaveBusy(); }
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        ConnectionSupervisor &m_s;
    };
    // For work that spans several handlers (an export run): every enter has its leave.
    void enterBusy();
    void leaveBusy();
    bool busy() const { return m_busy > 0; }

    // Databases::Conecta_DB_Quor as busy work. True when all three are open; never throws.
    bool connect(const db::ConnectionParams &erp);
    // All three open and none found failed since (db::Databases::erpUp and the others).
    bool allOpen() const;
    const db::Databases &databases() const { return m_databases; }
    // Closes the connections now, or once the running work has ended unless keepOpen()
    // came in between.
    void close();
    bool closePending() const { return m_closeDeferred; }
    void keepOpen() { m_closeDeferred = false; }
    // Runs `work` now when nothing is busy, otherwise once the running work has ended.
    void deferWhileBusy(std::function<void()> work);

    // The reconnection timer (ttReconectarDb). Each tick with no work running emits
    // reconnectDue(); a tick during work is remembered and emitted once it ends.
    void armReconnect(int intervalMs);
    void stopReconnect();
    const QTimer &reconnectTimer() const { return m_timer; }
    bool reconnectionDeferred() const { return m_reconnectDeferred; }

    // ErroDb: the last connection failed or was lost, and a reconnection is due.
    bool failed() const { return m_failed; }
    void setFailed(bool on) { m_failed = on; }

signals:
    void reconnectDue();

private:
    void tick();
    void scheduleDeferred();
    void runDeferred();

    db::Databases &m_databases;
    HandlerRunner m_runHandler;
    QTimer m_timer;
    int m_busy = 0;
    bool m_failed = false;
    bool m_reconnectDeferred = false;
    bool m_closeDeferred = false;
    bool m_deferredQueued = false;
    std::vector<std::function<void()>> m_deferred;
};

} // namespace qp::app
