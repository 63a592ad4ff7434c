/*
 * Drives the service from two timers and, for a one-time import, from a plain loop. Ticks and loop
 * hand their work to the supplied handler runner, whose result tells the loop whether it ran to
 * its end. An import tick stops its own timer, may look for an update, runs the cycle as busy work
 * and emits its report; a guard then restarts the timer. The import cycle must be set before a
 * tick or the loop calls it.
 */
#include "app/ImportScheduler.h"

#include "app/ServiceView.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace qp::app {

namespace {

// Every 61st import tick, about ten minutes apart, checks for a newer build.
constexpr int kTicksPerVersionCheck = 60;

} // namespace

ImportScheduler::ImportScheduler(const ServiceIntervals &intervals, int logKeepDays, const ServiceState &state,
                                 ConnectionSupervisor &connections, ServiceView &view, log::ActivityLog &log,
                                 ConnectionSupervisor::HandlerRunner runHandler, QObject *parent)
    : QObject(parent),
      m_intervals(intervals),
      m_logKeepDays(logKeepDays),
      m_state(state),
      m_connections(connections),
      m_view(view),
      m_log(log),
      m_runHandler(std::move(runHandler))
{
    ttTimer.setInterval(m_intervals.clockMs);
    ttIntegracaoPel.setInterval(m_intervals.importMs);
    connect(&ttTimer, &QTimer::timeout, this, &ImportScheduler::ttTimerTimer);
    connect(&ttIntegracaoPel, &QTimer::timeout, this, &ImportScheduler::ttIntegracaoPelTimer);
}

void ImportScheduler::setImportCycle(ImportCycle cycle) { m_importCycle = std::move(cycle); }
void ImportScheduler::setVersionCheck(VersionCheck check) { m_versionCheck = std::move(check); }

void ImportScheduler::startClock() { ttTimer.start(); }

void ImportScheduler::startImport() { ttIntegracaoPel.start(m_intervals.importMs); }

void ImportScheduler::stopImport()
{
    // Counted because a tick under way has already stopped the timer, so stopping it again leaves
    // no trace. A tick that began at count 4 and finds 5 at its end leaves the timer off.
    ++m_importStops;
    ttIntegracaoPel.stop();
}

void ImportScheduler::stopAll()
{
    ttTimer.stop();
    stopImport();
}

void ImportScheduler::ttTimerTimer()
{
    emit clockTicked(); // the status also while no cycle runs (switched off, reconnecting)
    m_runHandler([this] {
        m_log.Reabre_Arquivo_Log();
        m_view.showClock();
        removeOldLogFiles();
    });
}

void ImportScheduler::ttIntegracaoPelTimer()
{
    m_runHandler([this] {
        // The cycle may run the event loop, where a timer still going could start a second tick
        // inside this one. The next interval thus counts from the end of the tick.
        ttIntegracaoPel.stop();
        // Whatever happens below, the timer runs again unless an update was installed or
        // something meanwhile stopped it on purpose (switch off, lost connection).
        const quint64 stopsBefore = m_importStops;
        const auto restart = qScopeGuard([&] {
            if (!m_state.Reiniciar_Sistema && m_importStops == stopsBefore)
                ttIntegracaoPel.start();
        });

        if (++m_ciclos > kTicksPerVersionCheck) {
            m_ciclos = 0;
            if (runVersionCheck())
                return;
        }
        if (!m_state.Server_Ativo || m_connections.failed())
            return;
        m_view.beat();

        // Declared after the restart guard and so released before it: the timer starts again when
        // the cycle no longer counts as busy.
        ConnectionSupervisor::BusyScope cycle(m_connections);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        // The events just processed may have switched the service off or lost a connection.
        if (!m_state.Server_Ativo || m_connections.failed())
            return;
        QElapsedTimer duration;
        duration.start();
        const import::RelatorioDoCiclo report = m_importCycle();
        emit cycleFinished(report, static_cast<double>(duration.elapsed()) / 1000.0);
    });
}

bool ImportScheduler::runVersionCheck()
{
    ConnectionSupervisor::BusyScope updating(m_connections);
    if (!m_versionCheck || !m_versionCheck())
        return false;
    emit updateInstalled();
    return true;
}

int ImportScheduler::drainQueue()
{
    // Summed over the cycles: 5 finished and 1 kept, then 0 finished and 1 kept, gives 2 and exit
    // status 1. The cycle that finishes nothing ends the loop, as kept batches alone would
    // otherwise be tried without end.
    int failed = 0;
    const bool completed = m_runHandler([&] {
        for (;;) {
            const import::RelatorioDoCiclo report = m_importCycle();
            if (report.ocupada) {
                // Another importer holds the queue (its line is logged): nothing to do here.
                ++failed;
                break;
            }
            failed += report.mantidos;
            if (report.concluidos == 0 || report.interrompido)
                break;
        }
    });
    return completed && failed == 0 ? 0 : 1;
}

void ImportScheduler::removeOldLogFiles()
{
    const QDate today = QDate::currentDate();
    if (m_logsCleanedOn == today)
        return;
    // Noted before the removal, so a failure is tried again the next day and not at the next clock
    // tick.
    m_logsCleanedOn = today;
    const QStringList removed = m_log.removeOldFiles(today, m_logKeepDays);
    if (!removed.isEmpty())
        m_log.Registra_Log(QStringLiteral("Arquivos de log com mais de %1 dias removidos: %2")
                               .arg(m_logKeepDays)
                               .arg(removed.join(QStringLiteral(", "))));
}

} // namespace qp::app
