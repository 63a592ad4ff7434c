/*
 * Ties the service's parts together and runs its life from start-up through connecting, switching
 * and error handling to the published status. The constructor wires callbacks and signals; start()
 * then resets the state, reads the settings and queues startupMessage(), which makes the first
 * connection. Conecta_DB_Quor() is the common way to connect: success starts the import when the
 * switch is on, failure arms the reconnect timer, whose signal leads back to it. Handlers run
 * through runHandler(), which turns exceptions into a message box or a call to AppEx(). Connection
 * changes and errors end in refreshStatus(), which gathers the facts, updates the tracker and
 * tells the view and the listeners.
 */
#include "app/Service.h"
#include "app/ServiceTexts.h"

#include "app/ServiceUpdate.h"

#include "base/Errors.h"
#include "base/MessageBox.h"
#include "base/VersionInfo.h"
#include "db/ConnectionMessages.h"
#include "db/DbError.h"
#include "update/DecisaoAtualizacao.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QScopeGuard>

namespace qp::app {

namespace {

// Lets waiting events run between steps of a long handler; without an application object there is
// no event queue to serve, so it does nothing.
void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Fills in only what the caller left unset, so calling it again on completed options changes
// nothing.
ServiceOptions completed(ServiceOptions o)
{
    if (o.executablePath.isEmpty())
        o.executablePath = QCoreApplication::applicationFilePath();
    // The default settings path is derived from the executable's path, so that one has to be
    // filled in first.
    if (o.settingsPath.isEmpty())
        o.settingsPath = DefaultSettingsPath(o.executablePath, false);
    // Once this has run the build number is always present, which is why the constructor can
    // dereference it without a check.
    if (!o.buildNumber)
        o.buildNumber = static_cast<quint16>(qp::BuildNumber());
    // The new build starts as this one was started: same settings, same installation.
    if (!o.restart)
        o.restart = [arguments = o.restartArguments](const QString &executable) {
            // A detached process does not end with its parent, so the new build outlives this one.
            QProcess::startDetached(executable, arguments);
        };
    return o;
}

} // namespace

// Takes the options as the caller has them: completed() supplies the default settings path here,
// so the check can be made before or without a Service. The installation's own warnings come
// first, the settings file's last.
QStringList FileWarnings(const ServiceOptions &options)
{
    QStringList warnings = options.install.warnings;
    const QString settings = Settings(completed(options).settingsPath).readableByOthersWarning();
    if (!settings.isEmpty())
        warnings << settings;
    return warnings;
}

// Members are initialised in the order the class declares them, not in the order written here.
// m_options has to stay the first: the build number, the settings path and the intervals handed to
// later members are read from its completed copy. The lambdas only keep `this`; they lead the
// parts' work back through runHandler().
Service::Service(ServiceOptions options, QObject *parent)
    : QObject(parent),
      m_options(completed(std::move(options))),
      m_salesImport(m_databases, m_log, *m_options.buildNumber),
      m_settings(m_options.settingsPath),
      m_connections(m_databases, [this](const std::function<void()> &work) { return runHandler(work); }),
      m_statusTracker(StatusFilePath(m_options.settingsPath)),
      m_view(*m_options.buildNumber, m_connections, m_statusTracker, m_databases, m_mail, m_settings,
             m_options.install.makerWebAddress),
      m_scheduler(m_options.intervals, m_options.install.logKeepDays, m_state, m_connections, m_view, m_log,
                  [this](const std::function<void()> &work) { return runHandler(work); })
{
    m_state.Versao_QuorPelmora = *m_options.buildNumber;
    m_state.Arquivo_QuorPelmora = m_options.executablePath;

    const LogOutput &out = m_options.log;
    if (!out.directory.isEmpty())
        m_log.setDirectory(out.directory);
    m_log.setEcho(out.echo);
    m_log.setScreenQueue(out.screenQueue);
    m_log.setProcessEvents(out.processEvents);
    // Log and notifier refer to each other: m_mail is built on m_log, so the way back from log to
    // mail can only be set here, once both exist.
    m_log.setMailSender([this](const QString &subject, const QString &body, bool forced) {
        return m_mail.Envia_Email_Notificacao(subject, body, forced);
    });
    m_databases.setErpSettingsPath(m_settings.path());
    m_statusTracker.setImportInterval(m_options.intervals.importMs);
    m_mail.setAccount(m_options.install.mail);
    m_mail.setSupportAddress(m_options.install.supportAddress);
    connect(&m_mail, &log::MailNotifier::recipientsChanged, &m_view, &ServiceView::showConfiguration);

    connect(&m_connections, &ConnectionSupervisor::reconnectDue, this, &Service::ttReconectarDbTimer);
    connect(&m_scheduler, &ImportScheduler::clockTicked, this, &Service::refreshStatus);
    // The cycle is noted before the refresh, so that the status sent out already contains its
    // report and duration.
    connect(&m_scheduler, &ImportScheduler::cycleFinished, this, [this](const import::RelatorioDoCiclo &report, double seconds) {
        m_statusTracker.noteCycle(report, seconds);
        refreshStatus();
    });
    // An installed update can be reported by this signal or by the last callback given to
    // MakeVersionCheck below; both end in updateInstalled().
    connect(&m_scheduler, &ImportScheduler::updateInstalled, this, &Service::updateInstalled);
    m_scheduler.setImportCycle([this] { return m_salesImport.Processa_Validacoes(); });
    m_scheduler.setVersionCheck(
        MakeVersionCheck({m_view, m_connections, m_state, m_options.install, m_settings.path(),
                          [this](const QString &message) { AppEx(message); }, [this] { updateInstalled(); }},
                         m_databases, m_log, m_mail));
    // The import asks this whether to stop. Each question also counts as progress for the status,
    // and the betweenSales hook runs before the flag is read, so a stop requested during the hook
    // is answered in the same call.
    m_salesImport.setParadaPedida([this] {
        m_statusTracker.noteProgress();
        if (m_options.betweenSales)
            m_options.betweenSales();
        return m_state.stopRequested;
    });
}

// FormDestroy() runs in the destructor's body, while the members it stops and closes still exist.
Service::~Service() { FormDestroy(); }

std::unique_ptr<ExitAuthorisation> Service::exitAuthorisation()
{
    return std::make_unique<ExitAuthorisation>(m_databases.Db_Quor, m_passwordTries);
}

// --- Lifecycle ------------------------------------------------------------------------

void Service::start()
{
    // Everything is put into the "off" state before the settings are read, so that no timer or
    // connection from before works with half-loaded settings.
    m_state.Reiniciar_Sistema = false;
    m_state.stopRequested = false;
    m_view.showSwitch(false);
    m_scheduler.stopImport();
    m_connections.stopReconnect();
    m_databases.closeAll();
    m_state.CancelarPel = false;
    m_connections.setFailed(false);
    m_state.Exportando_Dados = false;
    m_view.setExporting(false);
    m_view.showLogPage();

    // A file that cannot be opened leaves the log on the screen only; the clock tick
    // tries again every minute.
    QString fileError;
    // The error is kept and reported at the end of start(), after the mail settings have been
    // loaded and the configuration shown.
    try {
        m_log.Abre_Arquivo_Log();
    } catch (const Error &e) {
        fileError = e.message();
    }
    warnAboutFiles();

    m_scheduler.removeOldLogFiles();
    // An exception in this block skips the rest of it and goes to AppEx(), but start() goes on and
    // still queues the start-up message.
    runHandler([this] {
        m_state.Server_Ativo = m_settings.readAtivarServidor();
        // The switch shows what the integration is from the start: switched on, it is
        // connecting (or reconnecting), not off.
        m_view.showSwitch(m_state.Server_Ativo);
        m_mail.setEnabled(m_settings.readAtivarEmail());
        m_mail.setRecipients(m_settings.readEmails());
        // Read before the deletion, because the log line below needs the name. That line is
        // written only when there was a name and the deletion left none behind.
        const QString leftover = m_settings.readUltimoArquivo();
        m_state.Ultimo_QuorPelmora = m_settings.deleteUltimoArquivo(m_state.Arquivo_QuorPelmora);
        if (!leftover.isEmpty() && m_state.Ultimo_QuorPelmora.isEmpty())
            m_log.Registra_Log(QStringLiteral("Executável da versão anterior removido: ") + leftover);
        // An installation cut short (a crash, a kill): the old files back when the new
        // executable never took over, and the staging folder gone.
        for (const QString &line : CleanUpInterruptedUpdate(m_state.Arquivo_QuorPelmora, m_settings.path()))
            m_log.Registra_Log(line);
    });
    m_view.showConfiguration();
    if (!fileError.isEmpty())
        AppEx(fileError);

    QMetaObject::invokeMethod(this, &Service::startupMessage, Qt::QueuedConnection);
}

// The first connection attempt, run from the event loop. The guard stands outside runHandler(), so
// startupFinished is emitted after the work has ended in whatever way: with true after a
// connection, with false after a failed one or an exception before it.
void Service::startupMessage()
{
    bool connected = false;
    const auto finished = qScopeGuard([&] { emit startupFinished(connected); });
    runHandler([&] {
        m_view.showClock();
        m_scheduler.startClock();
        // Gives the clock and the view a chance to appear before the connection attempt starts.
        processPendingEvents();

        connected = Conecta_DB_Quor();
        if (!connected)
            return;
        if (m_state.Server_Ativo)
            m_view.hideToTray();
        // The check fetches the release in the background: the import goes on meanwhile.
        if (m_state.Versao_QuorPelmora < m_databases.Versao_Integracao_Pelmora)
            m_scheduler.runVersionCheck();
    });
}

// --- The switch and the connections ------------------------------------------------------

void Service::toggleIntegration(const std::function<bool()> &authorise)
{
    runHandler([&] {
        const bool on = !m_view.switchedOn();
        // Authorisation is asked only for switching off while the ERP is open and no restart is
        // pending. A missing `authorise` counts as a refusal, and the switch then stays on.
        if (!on && m_databases.Db_Quor.isOpen() && !m_state.Reiniciar_Sistema && !(authorise && authorise()))
            return;
        Ativa_Integracao(on);
    });
}

// Sets the switch and brings timers and connections in line with it. Conecta_DB_Quor() calls it
// too, after starting the import: with the connections open and the timer active, the "on" branch
// then has nothing left to start and logs no second line.
void Service::Ativa_Integracao(bool on)
{
    m_state.Server_Ativo = on;
    m_view.showSwitch(on);
    if (on) {
        m_connections.stopReconnect();
        // Open connections alone are not enough: after a failure, or with a close still pending,
        // they must be renewed through the reconnect timer.
        if (m_connections.allOpen() && !m_connections.failed() && !m_connections.closePending()) {
            // Connected while switched off (Ativar_Servidor = 0): no reason to reconnect.
            if (!m_scheduler.importTimer().isActive()) {
                m_scheduler.startImport();
                m_log.Registra_Log(kIntegrationActive);
            }
        } else {
            // Switched on again before a close that waits for running work: the
            // reconnection renews the connections instead.
            m_connections.keepOpen();
            m_connections.armReconnect(m_options.intervals.reconnectSoonMs);
        }
    } else {
        // Both timers stop before the close, so that neither starts new work or a reconnection on
        // connections that are going away.
        m_scheduler.stopImport();
        m_connections.stopReconnect();
        m_connections.close();
        m_log.Registra_Log(QStringLiteral("Integração desativada"));
    }
    refreshStatus();
}

void Service::ttReconectarDbTimer()
{
    runHandler([this] {
        // The timer may fire after the integration was switched off; nothing is reconnected then.
        if (!m_state.Server_Ativo)
            return;
        m_connections.stopReconnect();
        m_scheduler.stopImport();
        // Marks the connection as failed for the length of the attempt; Conecta_DB_Quor() clears
        // the mark when it succeeds.
        m_connections.setFailed(true);
        m_log.Registra_Log(QStringLiteral("Reiniciando a integração ..."));
        Conecta_DB_Quor();
    });
}

db::ConnectionParams Service::readConnectionSettings()
{
    // Stored before the ERP settings are read, so the TLS values are already renewed if
    // readConnection() throws.
    m_databases.posTls = m_settings.readPosTls();
    return m_settings.readConnection(m_options.install.erpPasswordDefault);
}

// Connects with freshly read settings and returns whether that worked. With the switch off a
// success leaves the connections open and the import stopped.
bool Service::Conecta_DB_Quor()
{
    m_scheduler.stopImport();
    m_connections.stopReconnect();
    bool ok = false;
    try {
        ok = m_connections.connect(readConnectionSettings());
    } catch (const Error &e) {
        // The settings file was edited into something unusable: retried like a server down.
        m_databases.falhas.erp = e.message();
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): ") + e.message());
    }
    m_mail.setStoreSettings(m_databases.mail);
    m_view.showConfiguration();
    if (ok) {
        const db::ConnectionParams &erp = m_databases.Db_Quor.params();
        // Host "loja1" with database "erp" is shown as "loja1/erp".
        m_view.showServer(erp.host + QLatin1Char('/') + erp.database);
        if (m_state.Server_Ativo) {
            m_log.Registra_Log(kIntegrationActive);
            m_scheduler.startImport();
            m_connections.stopReconnect();
            m_connections.setFailed(false);
            Ativa_Integracao(true);
        }
    } else {
        // The timer is armed whatever the switch says; ttReconectarDbTimer() checks the switch
        // when it fires.
        m_connections.setFailed(true);
        m_connections.armReconnect(m_options.intervals.reconnectMs);
    }
    refreshStatus();
    return ok;
}

// Secrets readable by others are worth a line the operator sees.
void Service::warnAboutFiles()
{
    for (const QString &warning : FileWarnings(m_options))
        m_log.logAt(LogPriority::Warning, warning);
}

// --- Errors -----------------------------------------------------------------------------

// A lost connection (or a timeout, which leaves the connection as useless) also stops the
// import and re-arms the reconnection.
void Service::AppEx(const QString &message, bool connectionLost)
{
    m_statusTracker.noteHandledError();
    // Refreshes on leaving, after the error is logged and the failure marked. refreshStatus() then
    // finds failed() already true and does not report the same loss again.
    const auto refresh = qScopeGuard([this] { refreshStatus(); });
    m_log.logAt(LogPriority::Error, QStringLiteral("* ") + message);
    // Callers that have only a text, such as the std::exception branch of runHandler(), depend on
    // the message being recognised here.
    if (connectionLost || db::IsLostConnectionMessage(message)) {
        m_log.logAt(LogPriority::Error, QStringLiteral("AppEx(): Conexão com o banco de dados perdida, reconectando..."));
        m_connections.setFailed(true);
        m_scheduler.stopImport();
        m_connections.armReconnect(m_options.intervals.reconnectMs);
    }
}

bool Service::runHandler(const std::function<void()> &work)
{
    try {
        // An early return inside `work` counts as completed: a refused switch-off gives true as
        // well. Only an exception gives false.
        work();
        return true;
    } catch (const SilentAbort &) {
    } catch (const UserMessageError &e) {
        ShowMessageBox(e.message(), e.caption(), MessageIcon::Error);
    } catch (const Error &e) {
        // Here the exception's type is still known, so the failure is classified before AppEx()
        // reduces it to a text.
        AppEx(e.message(), db::EndsConnectionWork(db::ClassifyFailure(e)));
    } catch (const std::exception &e) {
        AppEx(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        AppEx(QStringLiteral("Erro desconhecido"));
    }
    return false;
}

// --- Status -----------------------------------------------------------------------------

void Service::refreshStatus()
{
    // A connection that dropped while nothing used it (its server stopped, its session was
    // ended) is down now, and reconnected as a lost one.
    const QStringList dropped = m_databases.checkConnections();
    // The failed() test makes a loss reported once: the first refresh marks it, and later ones
    // stay quiet until a successful connection clears the mark.
    if (!dropped.isEmpty() && m_state.Server_Ativo && !m_connections.failed()) {
        for (const QString &line : dropped)
            m_log.logAt(LogPriority::Error, line);
        m_log.logAt(LogPriority::Error, QStringLiteral("Conexão com o banco de dados perdida, reconectando..."));
        m_connections.setFailed(true);
        m_scheduler.stopImport();
        m_connections.armReconnect(m_options.intervals.reconnectMs);
    }
    StatusFacts facts;
    DescribeConnections(m_databases, facts);
    facts.integrationOn = m_state.Server_Ativo;
    facts.reconnecting = m_state.Server_Ativo && m_connections.failed();
    facts.exporting = m_state.Exportando_Dados;
    facts.queue = m_salesImport.estado();
    facts.errorsLogged = m_log.errorCount();
    facts.runningBuild = m_state.Versao_QuorPelmora;
    facts.requiredBuild = m_databases.Versao_Integracao_Pelmora;
    // True only when both hold: build 120 running with 125 required, in a folder this process
    // cannot write to. With 125 running, or a writable folder, it is false.
    facts.updateByPackage = facts.runningBuild < facts.requiredBuild &&
                            !update::DiretorioGravavel(QFileInfo(m_state.Arquivo_QuorPelmora).absolutePath());
    // The tracker comes first, because the view and the listeners of statusChanged read the status
    // it holds.
    m_statusTracker.update(facts);
    m_view.showStatus();
    emit statusChanged();
}

} // namespace qp::app
