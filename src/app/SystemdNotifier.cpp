#include "app/SystemdNotifier.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <systemd/sd-daemon.h>

namespace qp::app {

namespace {

// The between-sales hook runs many times a second during a backlog; the manager needs far
// fewer pings than that.
constexpr std::chrono::milliseconds kKeepAliveGap{1000};

} // namespace

SystemdNotifier::SystemdNotifier(QObject *parent) : QObject(parent)
{
    m_active = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    if (!m_active)
        return;
    // Asked only when WATCHDOG_PID is unset or names this process: a child that inherited
    // the variables must not keep its parent's unit alive.
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdogInterval = std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(usec / 2000));
        // A short WatchdogSec= must not be outrun by the rate limit.
        m_keepAliveGap = std::min(kKeepAliveGap, m_watchdogInterval);
        m_watchdog.setInterval(m_watchdogInterval);
        connect(&m_watchdog, &QTimer::timeout, this, &SystemdNotifier::ping);
    }
}

SystemdNotifier::~SystemdNotifier() = default;

void SystemdNotifier::start()
{
    if (!m_active)
        return;
    // Queued: runs once exec() has started the loop.
    QMetaObject::invokeMethod(this, &SystemdNotifier::ready, Qt::QueuedConnection);
    if (m_watchdogInterval.count() > 0) {
        m_watchdog.start();
        m_lastPing.start();
    }
}

void SystemdNotifier::ready() { send(QByteArrayLiteral("READY=1")); }

void SystemdNotifier::setStatus(const QString &text)
{
    if (!m_active || m_stopping || (m_statusSent && text == m_lastStatus))
        return;
    m_lastStatus = text;
    m_statusSent = true;
    // One line: a newline would start another assignment.
    QString line = text;
    line.replace(u'\n', u' ');
    send(QByteArrayLiteral("STATUS=") + line.toUtf8());
}

void SystemdNotifier::keepAlive()
{
    if (m_watchdogInterval.count() == 0 || m_stopping)
        return;
    if (m_lastPing.isValid() && m_lastPing.elapsed() < m_keepAliveGap.count())
        return;
    ping();
}

void SystemdNotifier::ping()
{
    if (m_stopping)
        return;
    m_lastPing.start();
    send(QByteArrayLiteral("WATCHDOG=1"));
}

void SystemdNotifier::stopping()
{
    if (!m_active || m_stopping)
        return;
    m_watchdog.stop();
    send(QByteArrayLiteral("STOPPING=1"));
    m_stopping = true;
}

void SystemdNotifier::reloading()
{
    if (!m_active || m_stopping)
        return;
    m_watchdog.stop();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 usec = static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    send("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(usec));
    m_stopping = true;
}

void SystemdNotifier::send(const QByteArray &state)
{
    if (m_stopping)
        return;
    // A manager that went away is no reason to stop importing: the result is ignored.
    sd_notify(0, state.constData());
}

} // namespace qp::app
