#include "app/ServiceView.h"

#include "app/ConnectionSupervisor.h"
#include "app/StatusTracker.h"
#include "db/Databases.h"
#include "log/MailNotifier.h"

#include <QDateTime>

namespace qp::app {

ServiceView::ServiceView(int buildNumber, const ConnectionSupervisor &connections, const StatusTracker &status,
                         const db::Databases &databases, const log::MailNotifier &mail, const Settings &settings,
                         QString makerWebAddress, QObject *parent)
    : QObject(parent),
      m_buildNumber(buildNumber),
      m_connections(connections),
      m_status(status),
      m_databases(databases),
      m_mail(mail),
      m_settings(settings),
      m_makerWebAddress(std::move(makerWebAddress))
{
}

QString ServiceView::windowCaption() const
{
    return QStringLiteral("Integrador dos Sistemas Quorvane/Pelmora - V.") + QString::number(m_buildNumber);
}

QString ServiceView::trayToolTip() const { return windowCaption() + u'\n' + m_status.status().summary(); }

const db::PosConnectionFields &ServiceView::posFields() const { return m_databases.pos; }

bool ServiceView::emailEnabled() const { return m_mail.enabled(); }

QStringList ServiceView::emailRecipients() const { return m_mail.recipients(); }

WindowPlace ServiceView::windowPlace(const QSize &designedSize, const QSize &screenSize) const
{
    return m_settings.readDisplay(designedSize, screenSize);
}

void ServiceView::showSwitch(bool on)
{
    if (on)
        m_switch = {QStringLiteral("Ativo"), QStringLiteral("Integração ativa"), 0};
    else
        m_switch = {QStringLiteral("Desativado"), QStringLiteral("Integração desativada"), 1};
    emit switchChanged();
    // Gives beat() its starting value: until the first showSwitch() the heartbeat panel is empty
    // and beats leave it so.
    setPanel(HeartbeatPanel, on ? QStringLiteral("1") : QStringLiteral("0"));
    showState();
}

void ServiceView::showState()
{
    // Closing outranks the other texts, and m_closing is not reset in this class, so later status
    // or switch changes cannot replace the closing text.
    if (m_closing)
        setPanel(StatePanel, QStringLiteral("Encerrando..."));
    else if (switchedOn() && m_connections.failed())
        setPanel(StatePanel, QStringLiteral("Integração ativa - reconectando"));
    else
        setPanel(StatePanel, m_switch.hint);
}

void ServiceView::showStatus()
{
    showState();
    setPanel(QueuePanel, m_status.panelText());
}

void ServiceView::showClock() { setPanel(ClockPanel, QDateTime::currentDateTime().toString(QStringLiteral("dd/MM hh:mm"))); }

void ServiceView::showServer(const QString &hostAndDatabase) { setPanel(ServerPanel, hostAndDatabase); }

void ServiceView::beat()
{
    // Alternates the panel, "1" to "0" to "1", so that each beat differs from the last and gets
    // past the equality check in setPanel().
    const QString beat = m_panels[HeartbeatPanel];
    if (beat == QLatin1String("0"))
        setPanel(HeartbeatPanel, QStringLiteral("1"));
    else if (beat == QLatin1String("1"))
        setPanel(HeartbeatPanel, QStringLiteral("0"));
}

void ServiceView::showClosing()
{
    m_closing = true;
    showState();
}

void ServiceView::disableButtons()
{
    m_buttonsEnabled = false;
    emit controlsChanged();
}

void ServiceView::setExporting(bool on)
{
    m_cancelEnabled = on;
    emit controlsChanged();
}

void ServiceView::setUpdating(bool on)
{
    // disableButtons() writes the same flag, so the later of the two calls decides whether the
    // buttons are enabled.
    m_buttonsEnabled = !on;
    m_pagesEnabled = !on;
    emit controlsChanged();
    if (on)
        emit logPageRequested();
}

void ServiceView::setProgress(int minimum, int maximum, int value) { emit progressChanged(minimum, maximum, value); }

void ServiceView::showBalloon(const QString &title, const QString &text) { emit balloonRequested(title, text); }

void ServiceView::showLogPage() { emit logPageRequested(); }

void ServiceView::showConfiguration() { emit configurationChanged(); }

void ServiceView::hideToTray() { emit hideToTrayRequested(); }

void ServiceView::openMakerSite()
{
    if (!m_makerWebAddress.isEmpty())
        emit openUrlRequested(m_makerWebAddress);
}

void ServiceView::setPanel(int panel, const QString &text)
{
    // at() throws std::out_of_range for an index outside 0 to 4. The result must stay a reference,
    // because the assignment below writes through it into the array.
    QString &slot = m_panels.at(static_cast<std::size_t>(panel));
    // Lets callers refresh as often as they like: the clock text ends in minutes, so repeated
    // showClock() calls within one minute emit a single signal.
    if (slot == text)
        return;
    slot = text;
    emit panelTextChanged(panel, text);
}

} // namespace qp::app
