#pragma once

#include "app/Settings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

namespace qp::db {
class Databases;
struct PosConnectionFields;
} // namespace qp::db
namespace qp::log {
class MailNotifier;
}

namespace qp::app {

class ConnectionSupervisor;
class StatusTracker;

// What a window shows of the service and what it is asked to do: the status bar's panels,
// the switch, the caption, which controls are enabled, the configuration tab's values, and
// requests such as showing the log page. The service and its parts change it; a window
// reads it and follows its signals.
class ServiceView : public QObject {
    Q_OBJECT
public:
    enum Panel { HeartbeatPanel = 0, ClockPanel = 1, ServerPanel = 2, QueuePanel = 3, StatePanel = 4, PanelCount = 5 };

    // btnAtivar as the window shows it. Its caption is the switch's state for a click.
    struct SwitchView {
        QString caption; // "Ativo" / "Desativado"
        QString hint;    // "Integração ativa" / "Integração desativada"
        int image = 1;   // 0 on, 1 off
    };

    // The parts it reads: the state panel follows the connections, the tooltip and panel 3
    // the status, the configuration tab the databases' fields and the mail settings.
    ServiceView(int buildNumber, const ConnectionSupervisor &connections, const StatusTracker &status,
                const db::Databases &databases, const log::MailNotifier &mail, const Settings &settings, QString makerWebAddress,
                QObject *parent = nullptr);

    // "Integrador dos Sistemas Quorvane/Pelmora - V." + Versao_QuorPelmora.
    QString windowCaption() const;
    // The caption with the status line under it, for the tray icon.
    QString trayToolTip() const;
    QString panelText(int panel) const { return m_panels.at(static_cast<std::size_t>(panel)); }
    const SwitchView &switchView() const { return m_switch; }
    bool switchedOn() const { return m_switch.image == 0; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }     // btnAtivar, btnSair
    bool pagesEnabled() const { return m_pagesEnabled; }         // pnlBotao, page control
    bool cancelExportEnabled() const { return m_cancelEnabled; } // btnCancelarPel

    // Configuration tab: the point-of-sale fields as last loaded from the ERP, the e-mail
    // switch and the recipients (a forced notice may add the support address).
    const db::PosConnectionFields &posFields() const;
    bool emailEnabled() const;
    QStringList emailRecipients() const;
    // The window's stored place and size, fitted to the screen.
    WindowPlace windowPlace(const QSize &designedSize, const QSize &screenSize) const;

    void showSwitch(bool on);
    // The state panel: closing, reconnecting (switched on with the connections failed), or
    // the switch's hint.
    void showState();
    // The state panel and the status's panel, after the status has changed.
    void showStatus();
    void showClock();
    void showServer(const QString &hostAndDatabase);
    // One import tick got past the switch and the connections.
    void beat();
    void showClosing();
    void disableButtons();
    void setExporting(bool on);
    // While an update runs: btnAtivar, btnSair, pnlBotao and the page control disabled.
    void setUpdating(bool on);
    void setProgress(int minimum, int maximum, int value);
    void showBalloon(const QString &title, const QString &text);
    void showLogPage();
    void showConfiguration();
    void hideToTray();
    void openMakerSite();

signals:
    void panelTextChanged(int panel, const QString &text);
    void switchChanged();        // switchView()
    void controlsChanged();      // buttonsEnabled(), pagesEnabled(), cancelExportEnabled()
    void configurationChanged(); // posFields(), emailEnabled(), emailRecipients()
    void hideToTrayRequested();  // start-up connected with the integration on
    void logPageRequested();     // show the log tab (page 0)
    void openUrlRequested(const QString &url);
    void progressChanged(int minimum, int maximum, int value);
    void balloonRequested(const QString &title, const QString &text);

private:
    void setPanel(int panel, const QString &text);

    int m_buildNumber;
    const ConnectionSupervisor &m_connections;
    const StatusTracker &m_status;
    const db::Databases &m_databases;
    const log::MailNotifier &m_mail;
    const Settings &m_settings;
    QString m_makerWebAddress;

    std::array<QString, PanelCount> m_panels;
    SwitchView m_switch;
    bool m_buttonsEnabled = true;
    bool m_pagesEnabled = true;
    bool m_cancelEnabled = false;
    bool m_closing = false;
};

} // namespace qp::app
