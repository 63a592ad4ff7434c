#pragma once

#include "app/Settings.h"

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace qp::app {
class Service;
}

class QListWidget;

namespace qp::ui {

class ConfigurationPage;
class LogView;

// TMainForm as a view: it shows the service's state, follows its signals and hands
// every click to the service. Nothing here decides what the service does.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Shows the exit dialog modally; true when a password was accepted.
    using ExitAuthoriser = std::function<bool()>;

    explicit MainWindow(app::Service &service, QWidget *parent = nullptr);
    ~MainWindow() override;

    static QSize DesignedSize();
    // "QuorPelmora - Integrador Quorvane/Pelmora": the caption of a message box that brings none.
    static QString ApplicationTitle();

    // The window's place as "Display" stores it: frame position and size.
    app::WindowPlace place() const;
    // The exit dialog by default.
    void setExitAuthoriser(ExitAuthoriser authoriser);
    QSystemTrayIcon *trayIcon() const { return TrayIcon; }

    void mnuVisivelClick();
    void mnuSairClick();
    void mnuSobreClick();
    void mnuSiteQuorvaneClick();
    void btnAtivarClick();
    void btnGravarConfigPelClick();
    void btnCancelarPelClick();
    bool FormCloseQuery();
    void btnExportarPelmoraClick();

signals:
    // The close was allowed: the window is gone and the application may end.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildLogPage();
    void buildButtons();
    void buildStatusBar();
    void buildTray();
    void connectService();
    void showPanel(int panel, const QString &text);
    // The heartbeat and the three connections, drawn so that a user can read them.
    void showHeartbeat();
    void showConnections();
    void showSwitch();
    void showControls();
    void showConfiguration();
    void showStatus();
    void hideToTray();
    bool showExitDialog();
    void openUrl(const QString &url);

    app::Service &m_service;
    ExitAuthoriser m_authoriser;
    bool m_closeAllowed = false;
    bool m_inCloseQuery = false;
    bool m_emailShown = false;
    bool m_shownAtivarEmail = false;
    QStringList m_shownRecipients;

    QTabWidget *Integracao_Pelmora_Pag = nullptr;
    LogView *Integracao_Log = nullptr;
    QListWidget *Pendencias_List = nullptr; // what waits because of an error, with its reason
    QListWidget *DeLado_List = nullptr;     // the sales the operator put aside, apart
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnCancelarPel = nullptr;
    ConfigurationPage *Configuracao_Tab = nullptr;
    QWidget *pnlBotao = nullptr;
    QPushButton *btnAtivar = nullptr;
    QPushButton *btnSair = nullptr;
    std::array<QLabel *, 5> m_panels{};
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *PopupMenu = nullptr;
};

} // namespace qp::ui
