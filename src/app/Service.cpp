#include "app/Service.h"

#include "app/ServiceUpdate.h"

#include "base/Errors.h"
#include "base/MessageBox.h"
#include "db/DbError.h"
#include "base/VersionInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>

namespace qp::app {

namespace {

const QString kAtiva = QStringLiteral("Integração com Pelmora ativa!");

QString defaultSettingsPath(const QString &executable)
{
    const QFileInfo exe(executable);
    return QDir(exe.absolutePath()).filePath(exe.completeBaseName() + QStringLiteral(".ini"));
}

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
        o.settingsPath = defaultSettingsPath(o.executablePath);
    if (!o.buildNumber)
        o.buildNumber = static_cast<quint16>(qp::BuildNumber());
    return o;
}

} // namespace

// Marks work that must not have the connections reopened or closed under it: an import
// cycle, an export run, a connection being made. What arrives meanwhile waits for its end.
class Service::BusyScope {
public:
    explicit BusyScope(Service &s) : m_s(s) { ++m_s.m_busy; }
    ~BusyScope()
    {
        if (--m_s.m_busy == 0)
            m_s.scheduleDeferred();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Service &m_s;
};

Service::Service(ServiceOptions options, QObject *parent)
    : QObject(parent),
      m_options(completed(std::move(options))),
      m_salesImport(m_databases, m_log, *m_options.buildNumber),
      m_settings(m_options.settingsPath),
      m_versaoQuorPelmora(*m_options.buildNumber),
      m_arquivoQuorPelmora(m_options.executablePath)
{
    m_log.setMailSender([this](const QString &subject, const QString &body, bool forced) {
        return m_mail.Envia_Email_Notificacao(subject, body, forced);
    });
    m_mail.setAccount(m_options.install.mail);
    m_mail.setSupportAddress(m_options.install.supportAddress);
    connect(&m_mail, &log::MailNotifier::recipientsChanged, this, &Service::configurationChanged);

    // The parameter query selects no key column, so "Gravar" writes the first row by
    // statement, as the query reads it.
    m_databases.Parametros_Query.setUpdateSql(
        QStringLiteral("Update `sis_Parametros` Set `Servidor_Pelmora` = :Servidor_Pelmora, "
                       "`Porta_Pelmora` = :Porta_Pelmora, `Usuario_Pelmora` = :Usuario_Pelmora, "
                       "`Senha_Pelmora` = :Senha_Pelmora, `DB_Exporta_Pelmora` = :DB_Exporta_Pelmora, "
                       "`DB_Importa_Pelmora` = :DB_Importa_Pelmora Limit 1"));

    ttTimer.setInterval(m_options.intervals.clockMs);
    ttReconectarDb.setInterval(m_options.intervals.reconnectMs);
    ttIntegracaoPel.setInterval(m_options.intervals.importMs);
    connect(&ttTimer, &QTimer::timeout, this, &Service::ttTimerTimer);
    connect(&ttReconectarDb, &QTimer::timeout, this, &Service::ttReconectarDbTimer);
    connect(&ttIntegracaoPel, &QTimer::timeout, this, &Service::ttIntegracaoPelTimer);

    m_versionCheck = MakeVersionCheck(*this);
    m_restart = [](const QString &executable) { QProcess::startDetached(executable, {}); };
    m_importCycle = [this] { return m_salesImport.Processa_Validacoes(); };
    m_salesImport.setStopRequest([this] {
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
QStringList Service::emailRecipients() const { return m_mail.recipients(); }

// --- Lifecycle ------------------------------------------------------------------------

void Service::start()
{
    m_reiniciarSistema = false;
    m_stopRequested = false;
    m_ciclos = 0;
    showSwitch(false);
    stopImportTimer();
    stopReconnectTimer();
    m_databases.closeAll();
    m_cancelarPel = false;
    m_erroDb = false;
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
        m_log.Registra_Log(warning);

    runHandler([this] {
        m_serverAtivo = m_settings.readAtivarServidor();
        m_mail.setEnabled(m_settings.readAtivarEmail());
        m_mail.setRecipients(m_settings.readEmails());
        const QString leftover = m_settings.readUltimoArquivo();
        m_ultimoQuorPelmora = m_settings.deleteUltimoArquivo(m_arquivoQuorPelmora);
        if (!leftover.isEmpty() && m_ultimoQuorPelmora.isEmpty())
            m_log.Registra_Log(QStringLiteral("Executável da versão anterior removido: ") + leftover);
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
        if (m_versaoQuorPelmora < m_databases.Versao_Integracao_Pelmora) {
            stopImportTimer();
            bool updated = false;
            // Also after a failed check (its error goes to AppEx) the import goes on.
            const auto resume = qScopeGuard([&] {
                if (!updated && !m_reiniciarSistema && m_serverAtivo)
                    startImportTimer();
            });
            updated = runVersionCheck();
        }
    });
}

void Service::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    ttTimer.stop();
    ttReconectarDb.stop();
    ttIntegracaoPel.stop();
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
    if (m_reiniciarSistema && m_restart)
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
    setPanel(StatePanel, QStringLiteral("Encerrando..."));
    processPendingEvents();
    return true;
}

void Service::stopTimers()
{
    ttTimer.stop();
    stopReconnectTimer();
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
        stopReconnectTimer();
        if (allOpen() && !m_erroDb && !m_closeDeferred) {
            // Connected while switched off (Ativar_Servidor = 0): no reason to reconnect.
            if (!ttIntegracaoPel.isActive()) {
                startImportTimer();
                m_log.Registra_Log(kAtiva);
            }
        } else {
            armReconnect(m_options.intervals.reconnectSoonMs);
        }
    } else {
        stopImportTimer();
        stopReconnectTimer();
        closeConnections();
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
    setPanel(StatePanel, m_switch.hint);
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
        db::Query &q = m_databases.Parametros_Query;
        q.close();
        q.open();
        if (q.isEmpty()) {
            q.append();
        } else {
            q.first();
            q.edit();
        }
        q.field(QStringLiteral("Servidor_Pelmora")).setValue(fields.servidor);
        q.field(QStringLiteral("Porta_Pelmora")).setValue(fields.porta);
        q.field(QStringLiteral("Usuario_Pelmora")).setValue(fields.usuario);
        q.field(QStringLiteral("Senha_Pelmora")).setValue(fields.senha);
        q.field(QStringLiteral("DB_Exporta_Pelmora")).setValue(fields.bancoExportacao);
        q.field(QStringLiteral("DB_Importa_Pelmora")).setValue(fields.bancoImportacao);
        q.post();
        q.close();

        m_settings.writeEmail(ativarEmail, recipientLines);
        m_mail.setEnabled(ativarEmail);
        m_mail.setRecipients(recipientLines);
        emit configurationChanged();

        const auto reconnect = [this] {
            if (!Conecta_DB_Quor())
                return;
            startImportTimer();
            stopReconnectTimer();
            setErroDb(false);
            m_log.Registra_Log(kAtiva);
        };
        if (busy())
            defer(reconnect);
        else
            reconnect();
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
    });
}

void Service::ttReconectarDbTimer()
{
    runHandler([this] {
        if (!m_serverAtivo)
            return;
        if (busy()) {
            // Never reopen the connections under running work: once it ends.
            m_reconnectDeferred = true;
            return;
        }
        stopReconnectTimer();
        stopImportTimer();
        setErroDb(true);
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
        if (!m_serverAtivo || m_erroDb)
            return;
        const QString beat = m_panels[HeartbeatPanel];
        if (beat == QLatin1String("0"))
            setPanel(HeartbeatPanel, QStringLiteral("1"));
        else if (beat == QLatin1String("1"))
            setPanel(HeartbeatPanel, QStringLiteral("0"));

        BusyScope cycle(*this);
        processPendingEvents();
        if (!m_serverAtivo || m_erroDb)
            return;
        QElapsedTimer duration;
        duration.start();
        const import::CycleReport report = m_importCycle();
        m_status.duracaoUltimoCiclo = static_cast<double>(duration.elapsed()) / 1000.0;
        noteCycle(report);
    });
}

// --- Connections --------------------------------------------------------------------

bool Service::Conecta_DB_Quor()
{
    BusyScope connecting(*this);
    stopImportTimer();
    stopReconnectTimer();
    const bool ok =
        m_databases.Conecta_DB_Quor(m_settings.readConnection(m_options.install.erpPasswordDefault));
    m_mail.setStoreSettings(m_databases.mail);
    emit configurationChanged();
    if (ok) {
        const db::ConnectionParams &erp = m_databases.Db_Quor.params();
        setPanel(ServerPanel, erp.host + QLatin1Char('/') + erp.database);
        if (m_serverAtivo) {
            m_log.Registra_Log(kAtiva);
            startImportTimer();
            stopReconnectTimer();
            setErroDb(false);
            Ativa_Integracao(true);
        }
    } else {
        setErroDb(true);
        armReconnect(m_options.intervals.reconnectMs);
    }
    refreshStatus();
    return ok;
}

void Service::closeConnections()
{
    if (busy())
        m_closeDeferred = true;
    else
        m_databases.closeAll();
}

bool Service::allOpen() const
{
    return m_databases.Db_Quor.isOpen() && m_databases.Db_Pel_Importa.isOpen() &&
           m_databases.Db_Pel_Exporta.isOpen();
}

// --- AppEx --------------------------------------------------------------------------

void Service::AppEx(const QString &message, bool connectionLost)
{
    ++m_handledErrors;
    const auto refresh = qScopeGuard([this] { refreshStatus(); });
    m_log.Registra_Log(QStringLiteral("* ") + message);
    if (connectionLost || db::IsLostConnectionMessage(message)) {
        m_log.Registra_Log(QStringLiteral("AppEx(): Conexão com o banco de dados perdida, reconectando..."));
        setErroDb(true);
        stopImportTimer();
        armReconnect(m_options.intervals.reconnectMs);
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
    ++m_busy;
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
    if (--m_busy == 0)
        scheduleDeferred();
}

void Service::cancelExport()
{
    m_cancelarPel = true;
    processPendingEvents();
}

// --- One-shot import ----------------------------------------------------------------

int Service::importOnce()
{
    try {
        m_log.Abre_Arquivo_Log();
    } catch (const Error &e) {
        AppEx(e.message());
    }
    m_mail.setEnabled(m_settings.readAtivarEmail());
    m_mail.setRecipients(m_settings.readEmails());

    BusyScope working(*this);
    const bool connected =
        m_databases.Conecta_DB_Quor(m_settings.readConnection(m_options.install.erpPasswordDefault));
    m_mail.setStoreSettings(m_databases.mail);
    if (!connected)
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
    // A reconnection that comes due while the download lets events run waits for its end.
    BusyScope updating(*this);
    if (!m_versionCheck || !m_versionCheck())
        return false;
    // An update was installed: the application ends and FormDestroy starts the new build.
    setReiniciar_Sistema();
    emit quitRequested();
    return true;
}

// --- Status ---------------------------------------------------------------------------

QString Service::trayToolTip() const { return windowCaption() + u'\n' + m_status.resumo(); }

void Service::noteCycle(const import::CycleReport &report)
{
    m_status.vendasImportadas += report.imported;
    m_status.reducoesImportadas += report.reductions;
    m_status.filaComOutroImportador = report.busy;
    if (!report.busy)
        m_status.ultimoCiclo = QDateTime::currentDateTime();
    refreshStatus();
}

void Service::refreshStatus()
{
    ServiceStatus &s = m_status;
    s.erpConectado = m_databases.Db_Quor.isOpen();
    s.pdvImportaConectado = m_databases.Db_Pel_Importa.isOpen();
    s.pdvExportaConectado = m_databases.Db_Pel_Exporta.isOpen();
    s.integracaoAtiva = m_serverAtivo;
    s.reconectando = m_serverAtivo && m_erroDb;
    s.exportando = m_exportandoDados;
    const import::EstadoFila fila = m_salesImport.estado();
    if (s.ultimoCiclo.isValid()) {
        s.lotesNaFila = fila.lotes;
        s.loteMaisAntigo = fila.maisAntigo;
    }
    s.pendencias = fila.pendencias;
    s.erros = m_log.errorCount() + m_handledErrors;
    s.pid = static_cast<int>(QCoreApplication::applicationPid());
    s.atualizadoEm = QDateTime::currentDateTime();

    setPanel(UnusedPanel, !s.pendencias.isEmpty() ? QStringLiteral("Aguardando: %1").arg(s.pendencias.size())
                          : s.lotesNaFila >= 0    ? QStringLiteral("Fila: %1").arg(s.lotesNaFila)
                                                  : QString());
    writeStatusFile();
    emit statusChanged();
}

// Written whole and renamed into place, so that `--status` never reads half a file.
void Service::writeStatusFile()
{
    if (!m_statusFileEnabled)
        return;
    QSaveFile file(StatusFilePath(m_settings.path()));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(m_status.toJson()).toJson(QJsonDocument::Indented));
    file.commit();
}

ServiceStatus Service::readQueueStatus()
{
    ServiceStatus s;
    runHandler([&] {
        if (!m_databases.Conecta_DB_Quor(m_settings.readConnection(m_options.install.erpPasswordDefault)))
            return;
        const db::ResultSet rs = m_databases.Db_Pel_Exporta.execute(QStringLiteral("Select Count(*) From `VALIDACAODTO`"));
        s.lotesNaFila = rs.rows.empty() ? 0 : rs.rows.front().value(0).toInt();
    });
    s.erpConectado = m_databases.Db_Quor.isOpen();
    s.pdvImportaConectado = m_databases.Db_Pel_Importa.isOpen();
    s.pdvExportaConectado = m_databases.Db_Pel_Exporta.isOpen();
    s.integracaoAtiva = m_settings.readAtivarServidor();
    m_databases.closeAll();
    return s;
}

void Service::setStatusFileEnabled(bool on)
{
    m_statusFileEnabled = on;
    if (!on)
        QFile::remove(StatusFilePath(m_settings.path()));
}

// --- Small state helpers ------------------------------------------------------------

void Service::setPanel(int panel, const QString &text)
{
    QString &slot = m_panels.at(static_cast<std::size_t>(panel));
    if (slot == text)
        return;
    slot = text;
    emit panelTextChanged(panel, text);
}

void Service::setErroDb(bool on) { m_erroDb = on; }

void Service::stopImportTimer()
{
    ++m_importStops;
    ttIntegracaoPel.stop();
}

void Service::startImportTimer() { ttIntegracaoPel.start(m_options.intervals.importMs); }

void Service::stopReconnectTimer()
{
    ttReconectarDb.stop();
    m_reconnectDeferred = false;
}

void Service::armReconnect(int intervalMs)
{
    stopReconnectTimer();
    ttReconectarDb.start(intervalMs);
}

// --- Work that waited for the end of a busy section ----------------------------------

void Service::defer(std::function<void()> work)
{
    m_deferred.push_back(std::move(work));
    scheduleDeferred();
}

void Service::scheduleDeferred()
{
    if (m_busy > 0 || m_deferredQueued)
        return;
    if (!m_closeDeferred && !m_reconnectDeferred && m_deferred.empty())
        return;
    m_deferredQueued = true;
    QMetaObject::invokeMethod(this, &Service::runDeferred, Qt::QueuedConnection);
}

void Service::runDeferred()
{
    m_deferredQueued = false;
    if (m_busy > 0)
        return; // the end of that work schedules it again
    if (m_closeDeferred) {
        m_closeDeferred = false;
        // Switched on again meanwhile: the reconnection it armed renews the connections.
        if (!m_serverAtivo)
            m_databases.closeAll();
    }
    std::vector<std::function<void()>> work;
    work.swap(m_deferred);
    for (const auto &w : work)
        runHandler(w);
    if (m_reconnectDeferred && m_busy == 0) {
        m_reconnectDeferred = false;
        ttReconectarDbTimer();
    }
}

} // namespace qp::app
