/*
 * Counts overlapping busy work and lets a close, a handed-in function or a timer tick through at
 * once only while that count is zero. Otherwise each leaves a mark, and the leaveBusy() that
 * brings the count back to zero posts a single runDeferred(). That pass closes first, then runs
 * the functions in arrival order, then announces the reconnection.
 */
#include "app/ConnectionSupervisor.h"

#include <QMetaObject>

namespace qp::app {

ConnectionSupervisor::ConnectionSupervisor(db::Databases &databases, HandlerRunner runHandler, QObject *parent)
    : QObject(parent),
      m_databases(databases),
      m_runHandler(std::move(runHandler))
{
    QObject::connect(&m_timer, &QTimer::timeout, this, &ConnectionSupervisor::tick);
}

void ConnectionSupervisor::enterBusy() { ++m_busy; }

void ConnectionSupervisor::leaveBusy()
{
    if (--m_busy == 0)
        scheduleDeferred();
}

bool ConnectionSupervisor::connect(const db::ConnectionParams &erp)
{
    BusyScope connecting(*this);
    return m_databases.Conecta_DB_Quor(erp);
}

bool ConnectionSupervisor::allOpen() const { return m_databases.erpUp() && m_databases.importaUp() && m_databases.exportaUp(); }

void ConnectionSupervisor::close()
{
    if (busy()) {
        m_closeDeferred = true;
    } else {
        m_databases.closeAll();
    }
}

void ConnectionSupervisor::deferWhileBusy(std::function<void()> work)
{
    if (!busy()) {
        m_runHandler(work);
        return;
    }
    m_deferred.push_back(std::move(work));
}

void ConnectionSupervisor::armReconnect(int intervalMs)
{
    // Also drops a tick remembered under the previous interval, so it cannot announce a
    // reconnection early.
    stopReconnect();
    m_timer.start(intervalMs);
}

void ConnectionSupervisor::stopReconnect()
{
    m_timer.stop();
    m_reconnectDeferred = false;
}

void ConnectionSupervisor::tick()
{
    if (busy()) {
        // Never reopen the connections under running work: once it ends.
        m_reconnectDeferred = true;
        return;
    }
    emit reconnectDue();
}

void ConnectionSupervisor::scheduleDeferred()
{
    if (m_busy > 0 || m_deferredQueued)
        return;
    if (!m_closeDeferred && !m_reconnectDeferred && m_deferred.empty())
        return;
    // Queued, so the deferred work runs from the event loop and not inside a BusyScope destructor;
    // the flag keeps a second call from posting again.
    m_deferredQueued = true;
    QMetaObject::invokeMethod(this, &ConnectionSupervisor::runDeferred, Qt::QueuedConnection);
}

void ConnectionSupervisor::runDeferred()
{
    m_deferredQueued = false;
    if (m_busy > 0)
        return; // the end of that work schedules it again
    if (m_closeDeferred) {
        m_closeDeferred = false;
        m_databases.closeAll();
    }
    std::vector<std::function<void()>> work;
    // A function that defers more work while running appends to the emptied m_deferred, not to the
    // vector being walked.
    work.swap(m_deferred);
    for (const auto &w : work)
        m_runHandler(w);
    if (m_reconnectDeferred && m_busy == 0) {
        m_reconnectDeferred = false;
        emit reconnectDue();
    }
}

} // namespace qp::app
