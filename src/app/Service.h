#pragma once

#include "app/ConnectionSupervisor.h"
#include "app/ExitAuthorisation.h"
#include "app/InstallSettings.h"
#include "app/ServiceStatus.h"
#include "app/Settings.h"
#include "app/StatusTracker.h"
#include "db/Databases.h"
#include "import/SalesImport.h"
#include "log/ActivityLog.h"
#include "log/MailNotifier.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace qp::app {

// Timer intervals; only tests shorten them.
struct ServiceIntervals {
    int clockMs = 60000;        // ttTimer
    int reconnectMs = 60000;    // ttReconectarDb after a failure or a lost connection
    int reconnectSoonMs = 1000; // ttReconectarDb right after the integration is switched on
    int importMs = 10000;       // ttIntegracaoPel
};

// Where the activity log goes besides its daily file.
struct LogOutput {
    QString directory;            // the daily files; empty: the working directory
    std::FILE *echo = nullptr;    // headless: every line also to this stream
    bool screenQueue = true;      // lines kept for a window (takeLogLines)
    bool processEvents = true;    // pending events run at every line
};

struct ServiceOptions {
    QString executablePath;  // Arquivo_QuorPelmora; empty: the running executable
    QString settingsPath;    // IniFileName; empty: executablePath with ".ini"
    InstallSettings install;
    ServiceIntervals intervals;
    std::optional<int> buildNumber; // Versao_QuorPelmora; empty: the executable's build
    LogOutput log;
    QStringList restartArguments; // what the window's restart after an update passes on
};

// The service itself: the state of the main window, its three timers and every handler
// that runs on them, with no widget in sight. The window and the headless mode both drive
// one of these; the window is a pure view of it.
//
// Driving it (all on the thread of the event loop):
//   start()                   the creation sequence; posts the start-up message to itself
//   toggleIntegration()       the integration switch (the window's btnAtivarClick)
//   saveConfiguration()       the point-of-sale connection and the mail settings saved
//                             (the window's btnGravarConfigPelClick, "Gravar")
//   requestExit()             a close request (the window's FormCloseQuery: exit button,
//                             tray menu, window close)
//   openMakerSite()           asks the front end to open the maker's web address
//   beginExport()/endExport() bracket the export run; cancelExport() cancels it
//   runHandler()/AppEx()      every handler of the front end runs its work through
//                             runHandler so that an exception reaches AppEx
//
// It composes the connections' supervision (ConnectionSupervisor) and the operator's
// status (StatusTracker); its parts stay inside it.
//
// Showing it: read the state below and follow the signals. Log lines: on logLinesReady()
// move takeLogLines() into a log::LogViewBuffer.
class Service : public QObject {
    Q_OBJECT
public:
    enum Panel { HeartbeatPanel = 0, ClockPanel = 1, ServerPanel = 2, UnusedPanel = 3, StatePanel = 4, PanelCount = 5 };

    // btnAtivar as the window shows it. Its caption is the switch's state for a click.
    struct SwitchView {
        QString caption; // "Ativo" / "Desativado"
        QString hint;    // "Integração ativa" / "Integração desativada"
        int image = 1;   // 0 on, 1 off
    };

    // Verifica_Versao: true when it installed an update there and then; a check that
    // fetches in the background reports its installation through updateInstalled().
    using VersionCheck = std::function<bool()>;
    using ImportCycle = std::function<import::CycleReport()>; // Processa_Validacoes

    explicit Service(ServiceOptions options, QObject *parent = nullptr);
    ~Service() override; // FormDestroy

    // --- Lifecycle -------------------------------------------------------------------

    // The creation sequence: build number, caption, switch "off", timers and connections
    // off, daily log file, settings file (Ativar_Servidor, e-mail, put-aside executable),
    // then the start-up message, queued so that it runs once the event loop does.
    void start();

    // FormDestroy: an update under way abandoned, the connections closed, the log file
    // closed; when Reiniciar_Sistema is set and no stop was asked for, Arquivo_QuorPelmora
    // started (see setRestart). Runs once (also from the destructor).
    void FormDestroy();

    // Close request. `place` is the window's place to store (a front end without a
    // window passes none); `authorise` shows the exit dialog modally and returns whether
    // an administrator's password was accepted. True: the front end may close.
    bool requestExit(const std::optional<WindowPlace> &place, const std::function<bool()> &authorise);

    // Headless end (SIGTERM/SIGINT): stopTimers() at once, so that no new work starts;
    // shutdown() once the event loop has returned: "Encerrando..." logged, connections
    // closed, log file closed.
    void stopTimers();
    void shutdown();
    // A stop (SIGTERM/SIGINT, a confirmed exit): no new work starts, and a running import
    // cycle ends between two sales.
    void requestStop();
    bool stopRequested() const { return m_stopRequested; }

    // --- Handlers (each runs through runHandler) -------------------------------------------

    void toggleIntegration();
    void Ativa_Integracao(bool on);
    // Saves the point-of-sale fields into sis_Parametros (first row), the e-mail switch
    // and recipients into the settings file, then reconnects. An unreachable ERP saves
    // nothing. The e-mail settings take effect here.
    void saveConfiguration(const db::PosConnectionFields &fields, bool ativarEmail,
                                 const QStringList &recipientLines);
    void openMakerSite();

    void ttTimerTimer();
    void ttReconectarDbTimer();
    void ttIntegracaoPelTimer();

    // Conecta_DB_Quor with the timers and state around it: the settings' "Conexao" read
    // afresh, Databases::Conecta_DB_Quor, the store mail settings handed to the notifier,
    // then success (panel 2, and with Server_Ativo the line "Integração com Pelmora
    // ativa!", import timer on, ErroDb off, Ativa_Integracao(true)) or failure (ErroDb,
    // reconnection in reconnectMs).
    bool Conecta_DB_Quor();

    // The application's exception handler: "* " + message; a lost connection (or a
    // timeout, which leaves the connection as useless) also logs
    // "AppEx(): Conexão com o banco de dados perdida, reconectando...", sets ErroDb,
    // stops the import timer and re-arms the reconnection.
    void AppEx(const QString &message, bool connectionLost = false);
    // Runs `work` as an event handler: a qp::SilentAbort ends it quietly, any other
    // exception goes to AppEx. True when it completed.
    bool runHandler(const std::function<void()> &work);

    // --- Export run bracket ----------------------------------------------------------

    // Starts an export run: false (and "Exportação já em andamento." logged) while one is
    // under way. Otherwise CancelarPel := false, Exportando_Dados := true, btnCancelarPel
    // enabled; no reconnection starts until endExport().
    bool beginExport();
    void endExport();
    void cancelExport(); // CancelarPel := true
    // btnExportarPelmoraClick: the log tab, then one export run of the steps named as
    // --export names them, between beginExport() and endExport(), on connections of its
    // own made from the ERP's parameters and the point-of-sale fields; its progress through
    // setProgress, "Cancelar" through cancelExport(), an error that ends it through AppEx.
    // 0 when the run ended with its closing row; 1 when it was refused, cancelled, ended
    // by an error or its closing row was not written.
    int runExport(const QStringList &steps);

    // --- One-shot import (--import-once) ---------------------------------------------

    // Connects as Conecta_DB_Quor does, without timers, then runs import cycles until one
    // handles nothing more. 0 when every cycle ran and no batch failed; 1 after a failed
    // connection or an exception (logged through AppEx) or a failed batch.
    int importOnce();
    // --export: connects the same way, runs the chosen steps once (runExport), closes.
    int exportOnce(const QStringList &steps);
    // --configure-pos: connects to the ERP from the settings file and to both point-of-sale
    // databases with `fields` (each must hold its queue table VALIDACAODTO, readable), and
    // only then writes `fields` into sis_Parametros as "Gravar" does. 0 stored; 1 a
    // connection or a check failed, with the cause logged, and nothing stored.
    int configurePos(const db::PosConnectionFields &fields);

    // --- Update support --------------------------------------------------------------

    // An update has been installed: the exit needs no password and FormDestroy restarts.
    void setReiniciar_Sistema();
    // A check under way installed the new build: Reiniciar_Sistema, and the application
    // is asked to end (quitRequested).
    void updateInstalled();
    // Runs `work` now when no import cycle, export run or connection work is under way,
    // else once it has ended (as an event handler: an exception goes to AppEx).
    void runWhenIdle(std::function<void()> work);
    // While an update runs: btnAtivar, btnSair, pnlBotao and the page control disabled.
    void setUpdating(bool on);
    void setProgress(int minimum, int maximum, int value);
    void showBalloon(const QString &title, const QString &text);

    // --- State -----------------------------------------------------------------------

    bool Server_Ativo() const { return m_serverAtivo; }
    bool ErroDb() const { return m_connections.failed(); }
    bool Reiniciar_Sistema() const { return m_reiniciarSistema; }
    bool CancelarPel() const { return m_cancelarPel; }
    bool Exportando_Dados() const { return m_exportandoDados; }
    int Ciclos() const { return m_ciclos; }
    int Versao_QuorPelmora() const { return m_versaoQuorPelmora; }
    int Versao_Integracao_Pelmora() const { return m_databases.Versao_Integracao_Pelmora; }
    const QString &Arquivo_QuorPelmora() const { return m_arquivoQuorPelmora; }
    const QString &Ultimo_QuorPelmora() const { return m_ultimoQuorPelmora; }
    const QString &IniFileName() const { return m_settings.path(); }

    QString panelText(int panel) const { return m_panels.at(static_cast<std::size_t>(panel)); }
    // The operator's picture of the service (connections, queue, last cycle, what waits).
    const ServiceStatus &status() const { return m_statusTracker.status(); }
    // The window's caption with the status line under it, for the tray icon.
    QString trayToolTip() const;
    // Without a running service: connects as the service does and reads the queue.
    ServiceStatus readQueueStatus();
    // The running service keeps its status in StatusFilePath(settings) for `--status`; a
    // one-shot run does not. Off removes the file.
    void setStatusFileEnabled(bool on);
    const SwitchView &switchView() const { return m_switch; }
    // "Integrador dos Sistemas Quorvane/Pelmora - V." + Versao_QuorPelmora; also the tray hint.
    QString windowCaption() const;
    bool buttonsEnabled() const { return m_buttonsEnabled; }       // btnAtivar, btnSair
    bool pagesEnabled() const { return m_pagesEnabled; }           // pnlBotao, page control
    bool cancelExportEnabled() const { return m_exportandoDados; } // btnCancelarPel
    // An import cycle, an export run or a connection is under way.
    bool busy() const { return m_connections.busy(); }
    // A reconnection tick came while busy and waits for the end of that work.
    bool reconnectionDeferred() const { return m_connections.reconnectionDeferred(); }

    // Configuration tab: the point-of-sale fields as last loaded from sis_Parametros, the
    // e-mail switch and the recipients (a forced notice may add the support address).
    const db::PosConnectionFields &posFields() const { return m_databases.pos; }
    bool emailEnabled() const;
    QStringList emailRecipients() const;

    const InstallSettings &installation() const { return m_options.install; }
    const ServiceIntervals &intervals() const { return m_options.intervals; }
    const db::Databases &databases() const { return m_databases; }
    const log::ActivityLog &log() const { return m_log; }
    const QTimer &clockTimer() const { return ttTimer; }
    const QTimer &reconnectTimer() const { return m_connections.reconnectTimer(); }
    const QTimer &importTimer() const { return ttIntegracaoPel; }

    // The window's stored place and size, fitted to the screen.
    WindowPlace windowPlace(const QSize &designedSize, const QSize &screenSize) const;
    // Lines logged since the last call, for a window's log view (see logLinesReady()).
    QStringList takeLogLines();
    // Where front-end work records its lines (and errors, which are mailed).
    LogSink &logSink() { return m_log; }
    // The exit dialog's password check, on the ERP connection.
    std::unique_ptr<ExitAuthorisation> exitAuthorisation();

    // Verifica_Versao; by default the self-update of src/update (ServiceUpdate).
    void setVersionCheck(VersionCheck check);
    // How FormDestroy starts the installed executable after an update; by default detached,
    // with ServiceOptions::restartArguments. The headless front end replaces the process
    // instead.
    void setRestart(std::function<void(const QString &executable)> restart);
    // One import cycle; by default the sales import's Processa_Validacoes.
    void setImportCycle(ImportCycle cycle);
    // Called between two sales of a running cycle (and between batches): a sign of life
    // for a service manager's watchdog while a long backlog is imported.
    void setBetweenSales(std::function<void()> hook);

signals:
    void panelTextChanged(int panel, const QString &text);
    void switchChanged();            // switchView()
    void controlsChanged();          // buttonsEnabled(), pagesEnabled(), cancelExportEnabled()
    void configurationChanged();     // posFields(), emailEnabled(), emailRecipients()
    void hideToTrayRequested();      // start-up connected with the integration on
    void logPageRequested();         // show the log tab (page 0)
    void openUrlRequested(const QString &url);
    void progressChanged(int minimum, int maximum, int value);
    void balloonRequested(const QString &title, const QString &text);
    void quitRequested();            // an installed update ends the application
    void startupFinished(bool connected); // after the start-up message's work
    void statusChanged();            // status()
    void logLinesReady();            // takeLogLines() has lines
    void exportedRows(int rows);     // an export run wrote these rows (cancelled or failed runs too)

private:
    using BusyScope = ConnectionSupervisor::BusyScope;

    void startupMessage();
    // The start of a one-shot run (--import-once, --export): the log file, the mail
    // settings, then the connections as the service makes them (the ERP from the settings
    // file, the point of sale from the ERP's parameter row). True when all are open.
    bool connectOnce();
    void setPanel(int panel, const QString &text);
    void showSwitch(bool on);
    // The state panel: closing, reconnecting, or the switch's hint.
    void showState();
    // The daily log files older than the installation keeps them, once a day.
    void removeOldLogFiles();
    void stopImportTimer();
    void startImportTimer();
    bool runVersionCheck();
    void refreshStatus();

    ServiceOptions m_options;
    log::ActivityLog m_log;
    db::Databases m_databases{m_log};
    log::MailNotifier m_mail{m_log};
    import::SalesImport m_salesImport;
    Settings m_settings;
    ConnectionSupervisor m_connections;
    StatusTracker m_statusTracker;

    QTimer ttTimer;
    QTimer ttIntegracaoPel;

    VersionCheck m_versionCheck;
    std::function<void(const QString &)> m_restart;
    ImportCycle m_importCycle;
    std::function<void()> m_betweenSales;

    bool m_serverAtivo = false;
    bool m_reiniciarSistema = false;
    bool m_stopRequested = false;
    bool m_cancelarPel = false;
    bool m_exportandoDados = false;
    int m_ciclos = 0;
    int m_versaoQuorPelmora = 0;
    QString m_arquivoQuorPelmora;
    QString m_ultimoQuorPelmora;

    std::array<QString, PanelCount> m_panels;
    SwitchView m_switch;
    bool m_buttonsEnabled = true;
    bool m_closing = false;
    QDate m_logsCleanedOn;
    bool m_pagesEnabled = true;

    quint64 m_importStops = 0; // counts deliberate stops of the import timer
    bool m_destroyed = false;
};

} // namespace qp::app
