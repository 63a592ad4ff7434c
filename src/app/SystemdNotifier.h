#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace qp::app {

// Tells the service manager how the headless service is doing (a unit of Type=notify):
// ready, the status line, watchdog pings and stopping, through $NOTIFY_SOCKET. Started
// from a terminal, a test or another manager there is no such socket and every call does
// nothing.
class SystemdNotifier : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject *parent = nullptr);
    ~SystemdNotifier() override;

    // The manager listens.
    bool active() const { return m_active; }
    // How often the watchdog's own timer pings: half of what the manager asks for
    // (WatchdogSec=); zero when it asks for no pings.
    std::chrono::milliseconds watchdogInterval() const { return m_watchdogInterval; }

    // READY=1 as soon as the event loop runs (not once connected: a database that is down
    // at start is the service's business, not a failed start), and the watchdog timer on.
    void start();
    // STATUS=text, only when it differs from the last one sent.
    void setStatus(const QString &text);
    // A sign of life from inside long work that holds the event loop (a backlog being
    // imported): WATCHDOG=1 at most once a second, whatever the caller's pace.
    void keepAlive();
    // STOPPING=1; nothing is sent after it.
    void stopping();
    // RELOADING=1 instead of STOPPING=1 when the process replaces itself with an updated
    // executable: the manager waits for the new build's READY=1. Nothing is sent after it.
    void reloading();

private:
    void ready();
    void ping();
    void send(const QByteArray &state);

    bool m_active = false;
    bool m_stopping = false;
    std::chrono::milliseconds m_watchdogInterval{0};
    std::chrono::milliseconds m_keepAliveGap{0};
    QTimer m_watchdog;
    QElapsedTimer m_lastPing;
    QString m_lastStatus;
    bool m_statusSent = false;
};

} // namespace qp::app
