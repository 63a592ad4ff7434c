#include "app/Service.h"

#include "app/ServiceUpdate.h"

#include "base/Errors.h"
#include "base/MessageBox.h"
#include "db/ConnectionMessages.h"
#include "db/DbError.h"
#include "base/VersionInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QScopeGuard>

namespace qp::app {

namespace {

const QString kAtiva = QStringLiteral("Integração com Pelmora ativa!");

QString clockText() { return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM hh:mm")); }

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

ServiceOptions completed(ServiceOptions o)
{
    if (o.executablePath.isEmpty())
        o.executablePath = QCoreApplication::applicationFilePath();
    if (o.settingsPath.isEmpty())
        o.settingsPath = DefaultSettingsPath(o.executablePath, false);
    if (!o.buildNumber)
        o.buildNumber = static_cast<quint16>(qp::BuildNumber());
    return o;
}

} // namespace

Service::Service(ServiceOptions options, QObject *parent)
    : QObject(parent),
      m_options(completed(std::move(options))),
      m_salesImport(m_databases, m_log, *m_options.buildNumber),
      m_settings(m_options.settingsPath),
      m_connections(m_databases, [this](const std::function<void()> &work) { return runHandler(work); }),
      m_statusTracker(StatusFilePath(m_options.settingsPath)),
      m_versaoQuorPelmora(*m_options.buildNumber),
      m_arquivoQuorPelmora(m_options.executablePath)
{
    const LogOutput &out = m_options.log;
    if (!out.directory.isEmpty())
        m_log.setDirectory(out.directory);
    m_log.setEcho(out.echo);
    m_log.setScreenQueue(out.screenQueue);
    m_log.setProcessEvents(out.processEvents);
    connect(&m_log, &log::ActivityLog::flushRequested, this, &Service::logLinesReady);
    m_log.setMailSender([this](const QString &subject, const QString &body, bool forced) {
        return m_mail.Envia_Email_Notificacao(subject, body, forced);
    });
    m_databases.setErpSettingsPath(m_settings.path());
    m_statusTracker.setImportInterval(m_options.intervals.importMs);
    m_mail.setAccount(m_options.install.mail);
    m_mail.setSupportAddress(m_options.install.supportAddress);
    connect(&m_mail, &log::MailNotifier::recipientsChanged, this, &Service::configurationChanged);

    ttTimer.setInterval(m_options.intervals.clockMs);
    ttIntegracaoPel.setInterval(m_options.intervals.importMs);
    connect(&ttTimer, &QTimer::timeout, this, &Service::ttTimerTimer);
    connect(&m_connections, &ConnectionSupervisor::reconnectDue, this, &Service::ttReconectarDbTimer);
    connect(&ttIntegracaoPel, &QTimer::timeout, this, &Service::ttIntegracaoPelTimer);

    m_versionCheck = MakeVersionCheck(*this, m_databases, m_log, m_mail);
    // The new build starts as this one was started: same settings, same installation.
    m_restart = [arguments = m_options.restartArguments](const QString &executable) {
        QProcess::startDetached(executable, arguments);
    };
    m_importCycle = [this] { return m_salesImport.Processa_Validacoes(); };
    m_salesImport.setStopRequest([this] {
        m_statusTracker.noteProgress();
        if (m_betweenSales)
            m_betweenSales();
        return m_stopRequested;
    });
}

Service::~Service() { FormDestroy(); }

QString Service::windowCaption() const
{
    return QStringLiteral("Integrador dos Sistemas Quorvane/Pelmora - V.") + QString::number(m_versaoQuorPelmora);
}

void Service::setVersionCheck(VersionCheck check) { m_versionCheck = std::move(check); }
void Service::setRestart(std::function<void(const QString &)> restart) { m_restart = std::move(restart); }
void Service::setImportCycle(ImportCycle cycle) { m_importCycle = std::move(cycle); }
void Service::setBetweenSales(std::function<void()> hook) { m_betweenSales = std::move(hook); }

bool Service::emailEnabled() const { return m_mail.enabled(); }

WindowPlace Service::windowPlace(const QSize &designedSize, const QSize &screenSize) const
{
    return m_settings.readDisplay(designedSize, screenSize);
}

QStringList Service::takeLogLines() { return m_log.takePending(); }

std::unique_ptr<ExitAuthorisation> Service::exitAuthorisation()
{
    return std::make_unique<ExitAuthorisation>(m_databases.Db_Quor);
}
QStringList Service::emailRecipients() const { return m_mail.recipients(); }

// --- Lifecycle ------------------------------------------------------------------------

void Service::start()
{
    m_reiniciarSistema = false;
    m_stopRequested = false;
    m_ciclos = 0;
    showSwitch(false);
    stopImportTimer();
    m_connections.stopReconnect();
    m_databases.closeAll();
    m_cancelarPel = false;
    m_connections.setFailed(false);
    m_exportandoDados = false;
    setPanel(HeartbeatPanel, QStringLiteral("0"));
    emit controlsChanged();
    emit logPageRequested();

    // A file that cannot be opened leaves the log on the screen only; the clock tick
    // tries again every minute.
    QString fileError;
    try {
        m_log.Abre_Arquivo_Log();
    } catch (const Error &e) {
        fileError = e.message();
    }
    // Secrets readable by others are worth a line the operator sees.
    for (const QString &warning : std::as_const(m_options.install.warnings))
        m_log.logAt(LogPriority::Warning, warning);

    removeOldLogFiles();
    runHandler([this] {
        m_serverAtivo = m_settings.readAtivarServidor();
        // The switch shows what the integration is from the start: switched on, it is
        // connecting (or reconnecting), not off.
        showSwitch(m_serverAtivo);
        m_mail.setEnabled(m_settings.readAtivarEmail());
        m_mail.setRecipients(m_settings.readEmails());
        const QString leftover = m_settings.readUltimoArquivo();
        m_ultimoQuorPelmora = m_settings.deleteUltimoArquivo(m_arquivoQuorPelmora);
        if (!leftover.isEmpty() && m_ultimoQuorPelmora.isEmpty())
            m_log.Registra_Log(QStringLiteral("Executável da versão anterior removido: ") + leftover);
        // An installation cut short (a crash, a kill): the old files back when the new
        // executable never took over, and the staging folder gone.
        for (const QString &line : CleanUpInterruptedUpdate(m_arquivoQuorPelmora, m_settings.path()))
            m_log.Registra_Log(line);
    });
    emit configurationChanged();
    if (!fileError.isEmpty())
        AppEx(fileError);

    QMetaObject::invokeMethod(this, &Service::startupMessage, Qt::QueuedConnection);
}

void Service::startupMessage()
{
    bool connected = false;
    const auto finished = qScopeGuard([&] { emit startupFinished(connected); });
    runHandler([&] {
        setPanel(ClockPanel, clockText());
        ttTimer.start();
        processPendingEvents();

        connected = Conecta_DB_Quor();
        if (!connected)
            return;
        if (m_serverAtivo)
            emit hideToTrayRequested();
        // The check fetches the release in the background: the import goes on meanwhile.
        if (m_versaoQuorPelmora < m_databases.Versao_Integracao_Pelmora)
            runVersionCheck();
    });
}

void Service::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_versionCheck = nullptr; // an update under way is abandoned with its files
    ttTimer.stop();
    m_connections.stopReconnect();
    ttIntegracaoPel.stop();
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
    // A stop asked for during the update ends the process: the new build waits for the
    // next start.
    if (m_reiniciarSistema && !m_stopRequested && m_restart)
        m_restart(m_arquivoQuorPelmora);
}

bool Service::requestExit(const std::optional<WindowPlace> &place, const std::function<bool()> &authorise)
{
    if (place)
        runHandler([&] { m_settings.writeDisplay(*place); });
    if (!m_databases.Db_Quor.isOpen() || m_reiniciarSistema)
        return true;
    bool confirmed = false;
    runHandler([&] { confirmed = authorise && authorise(); });
    if (!confirmed)
        return false;
    m_buttonsEnabled = false;
    m_stopRequested = true;
    emit controlsChanged();
    // The exit is recorded in the log only; no mail goes out for it.
    m_log.Registra_Log(QStringLiteral("Enviando notificação de saída por email..."));
    m_closing = true;
    showState();
    processPendingEvents();
    return true;
}

void Service::stopTimers()
{
    ttTimer.stop();
    m_connections.stopReconnect();
    stopImportTimer();
}

void Service::requestStop()
{
    m_stopRequested = true;
    stopTimers();
}

void Service::shutdown()
{
    stopTimers();
    m_log.Registra_Log(QStringLiteral("Encerrando..."));
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
}

// --- The switch ---------------------------------------------------------------------

void Service::toggleIntegration()
{
    runHandler([this] { Ativa_Integracao(m_switch.caption != QLatin1String("Ativo")); });
}

void Service::Ativa_Integracao(bool on)
{
    m_serverAtivo = on;
    showSwitch(on);
    if (on) {
        m_connections.stopReconnect();
        if (m_connections.allOpen() && !m_connections.failed() && !m_connections.closePending()) {
            // Connected while switched off (Ativar_Servidor = 0): no reason to reconnect.
            if (!ttIntegracaoPel.isActive()) {
                startImportTimer();
                m_log.Registra_Log(kAtiva);
            }
        } else {
            // Switched on again before a close that waits for running work: the
            // reconnection renews the connections instead.
            m_connections.keepOpen();
            m_connections.armReconnect(m_options.intervals.reconnectSoonMs);
        }
    } else {
        stopImportTimer();
        m_connections.stopReconnect();
        m_connections.close();
        m_log.Registra_Log(QStringLiteral("Integração desativada"));
    }
    refreshStatus();
}

void Service::showSwitch(bool on)
{
    if (on)
        m_switch = {QStringLiteral("Ativo"), QStringLiteral("Integração ativa"), 0};
    else
        m_switch = {QStringLiteral("Desativado"), QStringLiteral("Integração desativada"), 1};
    emit switchChanged();
    setPanel(HeartbeatPanel, on ? QStringLiteral("1") : QStringLiteral("0"));
    showState();
}

void Service::showState()
{
    if (m_closing)
        setPanel(StatePanel, QStringLiteral("Encerrando..."));
    else if (m_serverAtivo && m_connections.failed())
        setPanel(StatePanel, QStringLiteral("Integração ativa - reconectando"));
    else
        setPanel(StatePanel, m_switch.hint);
}

void Service::removeOldLogFiles()
{
    const QDate today = QDate::currentDate();
    if (m_logsCleanedOn == today)
        return;
    m_logsCleanedOn = today;
    const int days = m_options.install.logKeepDays;
    const QStringList removed = m_log.removeOldFiles(today, days);
    if (!removed.isEmpty())
        m_log.Registra_Log(QStringLiteral("Arquivos de log com mais de %1 dias removidos: %2").arg(days).arg(removed.join(QStringLiteral(", "))));
}

// --- Configuration ------------------------------------------------------------------

void Service::saveConfiguration(const db::PosConnectionFields &fields, bool ativarEmail,
                                      const QStringList &recipientLines)
{
    runHandler([&] {
        db::Connection &erp = m_databases.Db_Quor;
        if (!erp.isOpen()) {
            erp.setParams(m_settings.readConnection(m_options.install.erpPasswordDefault));
            erp.open();
        }
        m_databases.storePosFields(fields);

        m_settings.writeEmail(ativarEmail, recipientLines);
        m_mail.setEnabled(ativarEmail);
        m_mail.setRecipients(recipientLines);
        emit configurationChanged();

        m_connections.deferWhileBusy([this] {
            if (!Conecta_DB_Quor())
                return;
            startImportTimer();
            m_connections.stopReconnect();
            m_connections.setFailed(false);
            m_log.Registra_Log(kAtiva);
        });
    });
}

void Service::openMakerSite()
{
    if (!m_options.install.makerWebAddress.isEmpty())
        emit openUrlRequested(m_options.install.makerWebAddress);
}

// --- Timers -------------------------------------------------------------------------

void Service::ttTimerTimer()
{
    refreshStatus(); // also while no cycle runs (switched off, reconnecting)
    runHandler([this] {
        m_log.Reabre_Arquivo_Log();
        setPanel(ClockPanel, clockText());
        removeOldLogFiles(); // once a day
    });
}

void Service::ttReconectarDbTimer()
{
    runHandler([this] {
        if (!m_serverAtivo)
            return;
        m_connections.stopReconnect();
        stopImportTimer();
        m_connections.setFailed(true);
        m_log.Registra_Log(QStringLiteral("Reiniciando a integração ..."));
        Conecta_DB_Quor();
    });
}

void Service::ttIntegracaoPelTimer()
{
    runHandler([this] {
        ttIntegracaoPel.stop();
        // Whatever happens below, the timer runs again unless an update was installed or
        // something meanwhile stopped it on purpose (switch off, lost connection).
        const quint64 stopsBefore = m_importStops;
        const auto restart = qScopeGuard([&] {
            if (!m_reiniciarSistema && m_importStops == stopsBefore)
                ttIntegracaoPel.start();
        });

        if (++m_ciclos > 60) {
            m_ciclos = 0;
            if (runVersionCheck())
                return;
        }
        if (!m_serverAtivo || m_connections.failed())
            return;
        const QString beat = m_panels[HeartbeatPanel];
        if (beat == QLatin1String("0"))
            setPanel(HeartbeatPanel, QStringLiteral("1"));
        else if (beat == QLatin1String("1"))
            setPanel(HeartbeatPanel, QStringLiteral("0"));

        BusyScope cycle(m_connections);
        processPendingEvents();
        if (!m_serverAtivo || m_connections.failed())
            return;
        QElapsedTimer duration;
        duration.start();
        const import::CycleReport report = m_importCycle();
        m_statusTracker.noteCycle(report, static_cast<double>(duration.elapsed()) / 1000.0);
        refreshStatus();
    });
}

// --- Connections --------------------------------------------------------------------

bool Service::Conecta_DB_Quor()
{
    stopImportTimer();
    m_connections.stopReconnect();
    bool ok = false;
    try {
        ok = m_connections.connect(m_settings.readConnection(m_options.install.erpPasswordDefault));
    } catch (const Error &e) {
        // The settings file was edited into something unusable: retried like a server down.
        m_databases.falhas.erp = e.message();
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): ") + e.message());
    }
    m_mail.setStoreSettings(m_databases.mail);
    emit configurationChanged();
    if (ok) {
        const db::ConnectionParams &erp = m_databases.Db_Quor.params();
        setPanel(ServerPanel, erp.host + QLatin1Char('/') + erp.database);
        if (m_serverAtivo) {
            m_log.Registra_Log(kAtiva);
            startImportTimer();
            m_connections.stopReconnect();
            m_connections.setFailed(false);
            Ativa_Integracao(true);
        }
    } else {
        m_connections.setFailed(true);
        m_connections.armReconnect(m_options.intervals.reconnectMs);
    }
    refreshStatus();
    return ok;
}

// --- AppEx --------------------------------------------------------------------------

void Service::AppEx(const QString &message, bool connectionLost)
{
    m_statusTracker.noteHandledError();
    const auto refresh = qScopeGuard([this] { refreshStatus(); });
    m_log.logAt(LogPriority::Error, QStringLiteral("* ") + message);
    if (connectionLost || db::IsLostConnectionMessage(message)) {
        m_log.logAt(LogPriority::Error, QStringLiteral("AppEx(): Conexão com o banco de dados perdida, reconectando..."));
        m_connections.setFailed(true);
        stopImportTimer();
        m_connections.armReconnect(m_options.intervals.reconnectMs);
    }
}

bool Service::runHandler(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const SilentAbort &) {
    } catch (const UserMessageError &e) {
        ShowMessageBox(e.message(), e.caption(), MessageIcon::Error);
    } catch (const Error &e) {
        AppEx(e.message(), db::EndsConnectionWork(db::ClassifyFailure(e)));
    } catch (const std::exception &e) {
        AppEx(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        AppEx(QStringLiteral("Erro desconhecido"));
    }
    return false;
}

// --- Export bracket -----------------------------------------------------------------

bool Service::beginExport()
{
    if (m_exportandoDados) {
        m_log.Registra_Log(QStringLiteral("Exportação já em andamento."));
        return false;
    }
    m_cancelarPel = false;
    m_exportandoDados = true;
    m_connections.enterBusy();
    emit controlsChanged();
    refreshStatus();
    return true;
}

void Service::endExport()
{
    if (!m_exportandoDados)
        return;
    m_exportandoDados = false;
    emit controlsChanged();
    refreshStatus();
    m_connections.leaveBusy();
}

void Service::cancelExport()
{
    m_cancelarPel = true;
    processPendingEvents();
}

// --- One-shot import ----------------------------------------------------------------

bool Service::connectOnce()
{
    try {
        m_log.Abre_Arquivo_Log();
    } catch (const Error &e) {
        AppEx(e.message());
    }
    m_mail.setEnabled(m_settings.readAtivarEmail());
    m_mail.setRecipients(m_settings.readEmails());
    bool connected = false;
    try {
        connected = m_connections.connect(m_settings.readConnection(m_options.install.erpPasswordDefault));
    } catch (const Error &e) {
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): ") + e.message());
    }
    m_mail.setStoreSettings(m_databases.mail);
    return connected;
}

int Service::importOnce()
{
    BusyScope working(m_connections);
    if (!connectOnce())
        return 1;
    int failed = 0;
    const bool completed = runHandler([&] {
        for (;;) {
            const import::CycleReport report = m_importCycle();
            if (report.busy) {
                // Another importer holds the queue (its line is logged): nothing to do here.
                ++failed;
                break;
            }
            failed += report.failed;
            if (report.handled == 0 || report.stopped)
                break;
        }
    });
    return completed && failed == 0 ? 0 : 1;
}

// --- Update support -----------------------------------------------------------------

void Service::setReiniciar_Sistema()
{
    m_reiniciarSistema = true;
    stopImportTimer();
}

void Service::setUpdating(bool on)
{
    m_buttonsEnabled = !on;
    m_pagesEnabled = !on;
    emit controlsChanged();
    if (on)
        emit logPageRequested();
}

void Service::setProgress(int minimum, int maximum, int value) { emit progressChanged(minimum, maximum, value); }

void Service::showBalloon(const QString &title, const QString &text) { emit balloonRequested(title, text); }

bool Service::runVersionCheck()
{
    // A reconnection that comes due while the parameter row is read waits for its end.
    BusyScope updating(m_connections);
    if (!m_versionCheck || !m_versionCheck())
        return false;
    updateInstalled();
    return true;
}

void Service::updateInstalled()
{
    // The application ends and FormDestroy starts the new build.
    setReiniciar_Sistema();
    emit quitRequested();
}

void Service::runWhenIdle(std::function<void()> work) { m_connections.deferWhileBusy(std::move(work)); }

// --- Status ---------------------------------------------------------------------------

QString Service::trayToolTip() const { return windowCaption() + u'\n' + status().resumo(); }

namespace {

// Where each connection goes and why it is down, as the databases last found it.
template <class Target>
void describeConnections(const db::Databases &d, Target &t)
{
    t.erpConectado = d.Db_Quor.isOpen();
    t.pdvImportaConectado = d.Db_Pel_Importa.isOpen();
    t.pdvExportaConectado = d.Db_Pel_Exporta.isOpen();
    const auto endereco = [](const db::Connection &c) {
        return c.params().host.isEmpty() && c.params().database.isEmpty() ? QString() : db::Address(c.params());
    };
    t.erpEndereco = endereco(d.Db_Quor);
    t.pdvImportaEndereco = endereco(d.Db_Pel_Importa);
    t.pdvExportaEndereco = endereco(d.Db_Pel_Exporta);
    t.erpFalha = d.falhas.erp;
    t.pdvImportaFalha = d.falhas.importa;
    t.pdvExportaFalha = d.falhas.exporta;
}

} // namespace

void Service::refreshStatus()
{
    showState();
    StatusFacts facts;
    describeConnections(m_databases, facts);
    facts.integracaoAtiva = m_serverAtivo;
    facts.reconectando = m_serverAtivo && m_connections.failed();
    facts.exportando = m_exportandoDados;
    facts.fila = m_salesImport.estado();
    facts.errosRegistrados = m_log.errorCount();
    m_statusTracker.update(facts);
    setPanel(UnusedPanel, m_statusTracker.panelText());
    emit statusChanged();
}

ServiceStatus Service::readQueueStatus()
{
    ServiceStatus s;
    runHandler([&] {
        if (!m_connections.connect(m_settings.readConnection(m_options.install.erpPasswordDefault)))
            return;
        const db::ResultSet rs = m_databases.Db_Pel_Exporta.execute(QStringLiteral("Select Count(*) From `VALIDACAODTO`"));
        s.lotesNaFila = rs.rows.empty() ? 0 : rs.rows.front().value(0).toInt();
    });
    describeConnections(m_databases, s);
    s.servicoEmExecucao = false;
    runHandler([&] { s.integracaoAtiva = m_settings.readAtivarServidor(); });
    m_databases.closeAll();
    return s;
}

void Service::setStatusFileEnabled(bool on) { m_statusTracker.setFileEnabled(on); }

// --- Small state helpers ------------------------------------------------------------

void Service::setPanel(int panel, const QString &text)
{
    QString &slot = m_panels.at(static_cast<std::size_t>(panel));
    if (slot == text)
        return;
    slot = text;
    emit panelTextChanged(panel, text);
}

void Service::stopImportTimer()
{
    ++m_importStops;
    ttIntegracaoPel.stop();
}

void Service::startImportTimer() { ttIntegracaoPel.start(m_options.intervals.importMs); }

} // namespace qp::app
