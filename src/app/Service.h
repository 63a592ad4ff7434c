#pragma once

#include "app/ConnectionSupervisor.h"
#include "app/ExitAuthorisation.h"
#include "app/ImportScheduler.h"
#include "app/ServiceOptions.h"
#include "app/ServiceState.h"
#include "app/ServiceView.h"
#include "app/Settings.h"
#include "app/StatusTracker.h"
#include "db/Databases.h"
#include "import/ImportacaoDeVendas.h"
#include "log/ActivityLog.h"
#include "log/MailNotifier.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace qp::app {

// What an operator's one-shot command prints on standard output and, when it could not do
// its work (no connection, an error), on standard error.
struct OperatorOutput {
    int exitCode = 1;
    QString text;
    QString error;
};

// What is said at every start, in every mode, of the files that hold secrets: the
// installation's and the settings file when others than their owner may read them.
QStringList FileWarnings(const ServiceOptions &options);

// The service, with no widget in sight: it makes its parts (ConnectionSupervisor,
// ImportScheduler, StatusTracker, ServiceView), wires them together and holds the switch and
// the life cycle between them. The window and the headless mode both drive one of these, on
// the thread of the event loop; every handler of a front end runs its work through
// runHandler, so that an exception reaches AppEx.
class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(ServiceOptions options, QObject *parent = nullptr);
    ~Service() override; // FormDestroy

    // The creation sequence: switch "off", timers and connections off, log file, settings
    // file, then the start-up message, queued so that it runs once the event loop does.
    void start();
    // Close request. `place` is the window's place to store (a front end without a window
    // passes none); `authorise` shows the exit dialog modally and returns whether an
    // administrator's password was accepted. True: the front end may close.
    bool requestExit(const std::optional<WindowPlace> &place, const std::function<bool()> &authorise);
    // SIGTERM/SIGINT: no new work starts, and a running import cycle ends between two sales.
    void requestStop();
    // The headless end, once the event loop has returned: connections and log file closed.
    void shutdown();

    // The switch's click: on when it shows off, off when it shows on. Off closes the
    // connections, after which the exit asks for nothing: while the ERP is connected it
    // takes the exit's authorisation (`authorise`, as for requestExit), and stays on without it.
    void toggleIntegration(const std::function<bool()> &authorise = {});
    // "Gravar": the point-of-sale fields into the ERP, the e-mail settings into the settings
    // file, then a reconnection. An unreachable ERP saves nothing.
    void saveConfiguration(const db::PosConnectionFields &fields, bool ativarEmail, const QStringList &recipientLines);
    // Runs `work` as an event handler: a qp::SilentAbort ends it quietly, a message for the
    // screen goes to a box, any other exception to AppEx. True when it completed.
    bool runHandler(const std::function<void()> &work);

    // One export run of the steps named as --export names them, on connections of its own.
    // While it runs, a second run is refused and no reconnection or close starts. 0 when it
    // ended with its closing row; 1 when refused, cancelled or ended by an error.
    int runExport(const QStringList &steps);
    void cancelExport(); // "Cancelar": the run ends between two rows

    // One-shot commands. Each connects as the service does, without timers.
    // --import-once: cycles until the queue is drained; 0 when no batch failed.
    int importOnce();
    // --export: the chosen steps once.
    int exportOnce(const QStringList &steps);
    // --configure-pos: checks both point-of-sale databases with `fields` (each must hold a
    // readable queue table), then stores `fields` as "Gravar" does. 0 stored; 1 nothing stored.
    int configurePos(const db::PosConnectionFields &fields);
    // --status without a running service: the connections and the queue as they are now.
    ServiceStatus readQueueStatus();

    // The operator's commands (ServiceOperator.cpp). --reconcile: each register's day of
    // [from, to] against its Z-reduction, as a table or JSON; reads only. 0 when every day
    // balances, 1 otherwise (or when the check could not be made).
    OperatorOutput reconcile(const QDate &from, const QDate &to, bool json);
    // --put-aside and --restore, under the queue's lease (waited for while a cycle of a
    // running service holds it); what they do is logged. 0 done, 1 refused or failed.
    int putAside(const QString &batch, std::optional<qint64> coupon, const QString &reason);
    int restoreAside(qint64 id);
    // --list-aside: every sale put aside, newest first.
    OperatorOutput listAside(bool json);

    const ServiceState &state() const { return m_state; }
    const ServiceStatus &status() const { return m_statusTracker.status(); }
    StatusTracker &statusTracker() { return m_statusTracker; }
    ServiceView &view() { return m_view; }
    ImportScheduler &scheduler() { return m_scheduler; }
    const ConnectionSupervisor &connections() const { return m_connections; }
    log::ActivityLog &log() { return m_log; }
    const InstallSettings &installation() const { return m_options.install; }
    // The exit dialog's password check, on the ERP connection; wrong passwords count across
    // dialogs for the life of the service.
    std::unique_ptr<ExitAuthorisation> exitAuthorisation();

signals:
    void statusChanged();                 // status()
    void quitRequested();                 // an installed update ends the application
    void startupFinished(bool connected); // after the start-up message's work
    void exportedRows(int rows);          // an export run wrote these rows (cancelled or failed runs too)

private slots:
    void ttReconectarDbTimer();

private:
    void FormDestroy();
    void startupMessage();
    void Ativa_Integracao(bool on);
    bool Conecta_DB_Quor();
    // The ERP connection of the settings file ("Conexao"); on the way, the point of sale's
    // TLS ("Pelmora") into the databases, so that every connection reads both afresh.
    db::ConnectionParams readConnectionSettings();
    // The start of a one-shot run: the log file, the mail settings, then the connections.
    bool connectOnce();
    void AppEx(const QString &message, bool connectionLost = false);
    void warnAboutFiles();
    bool beginExport();
    void endExport();
    void updateInstalled();
    void refreshStatus();

    ServiceOptions m_options;
    ServiceState m_state;
    log::ActivityLog m_log;
    db::Databases m_databases{m_log};
    log::MailNotifier m_mail{m_log};
    import::ImportacaoDeVendas m_salesImport;
    Settings m_settings;
    ConnectionSupervisor m_connections;
    StatusTracker m_statusTracker;
    ServiceView m_view;
    ImportScheduler m_scheduler;
    PasswordTries m_passwordTries;
    bool m_destroyed = false;
};

} // namespace qp::app
