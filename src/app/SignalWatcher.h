#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace qp::app {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop (self-pipe): the handler
// only writes a byte, the work happens in the loop, where closing connections is safe.
// One instance per process.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qp::app
