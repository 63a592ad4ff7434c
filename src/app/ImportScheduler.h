#pragma once

#include "app/ConnectionSupervisor.h"
#include "app/ServiceOptions.h"
#include "app/ServiceState.h"
#include "import/ImportacaoDeVendas.h"

#include <QDate>
#include <QObject>
#include <QTimer>
#include <functional>

namespace qp::log {
class ActivityLog;
}

namespace qp::app {

class ServiceView;

// The service's cadence: the clock tick (ttTimer: the clock panel, the daily log file and
// the status), the import tick (ttIntegracaoPel: the heartbeat, one import cycle and, at
// every 61st tick, the version check first) and, for --import-once, cycles run back to back
// until the queue is drained. The switch and the restart flag are the service's; the
// scheduler only reads them.
class ImportScheduler : public QObject {
    Q_OBJECT
public:
    using ImportCycle = std::function<import::RelatorioDoCiclo()>; // Processa_Validacoes
    // Verifica_Versao: true when it installed an update there and then; a check that
    // fetches in the background reports its installation to the service itself.
    using VersionCheck = std::function<bool()>;

    ImportScheduler(const ServiceIntervals &intervals, int logKeepDays, const ServiceState &state,
                    ConnectionSupervisor &connections, ServiceView &view, log::ActivityLog &log,
                    ConnectionSupervisor::HandlerRunner runHandler, QObject *parent = nullptr);

    // One import cycle; the service sets the sales import's, tests their own.
    void setImportCycle(ImportCycle cycle);
    void setVersionCheck(VersionCheck check);

    void startClock();
    void startImport();
    // A deliberate stop: a tick under way does not start the timer again.
    void stopImport();
    void stopAll();

    // The version check, as busy work: a reconnection that comes due while the parameter
    // row is read waits for its end. True when an update was installed (updateInstalled()).
    bool runVersionCheck();
    // --import-once: cycles until one handles nothing more. 0 when every cycle ran and no
    // batch failed; 1 after an exception (reported through the handler) or a failed batch,
    // or when another importer holds the queue.
    int drainQueue();
    // The daily log files older than the installation keeps them, once a day.
    void removeOldLogFiles();

    const ServiceIntervals &intervals() const { return m_intervals; }
    const QTimer &importTimer() const { return ttIntegracaoPel; }
    int Ciclos() const { return m_ciclos; }

signals:
    void clockTicked(); // before the tick's own work
    void cycleFinished(const import::RelatorioDoCiclo &report, double seconds);
    void updateInstalled();

private slots:
    void ttTimerTimer();
    void ttIntegracaoPelTimer();

private:
    ServiceIntervals m_intervals;
    int m_logKeepDays;
    const ServiceState &m_state;
    ConnectionSupervisor &m_connections;
    ServiceView &m_view;
    log::ActivityLog &m_log;
    ConnectionSupervisor::HandlerRunner m_runHandler;
    ImportCycle m_importCycle;
    VersionCheck m_versionCheck;

    QTimer ttTimer;
    QTimer ttIntegracaoPel;
    int m_ciclos = 0;
    quint64 m_importStops = 0; // counts deliberate stops of the import timer
    QDate m_logsCleanedOn;
};

} // namespace qp::app
