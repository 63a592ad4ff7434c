#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace qp::app {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop (self-pipe): the handler
// only writes a byte, the work happens in the loop, where closing connections is safe.
// The handler also starts a deadline: a loop held up by a blocking call (a connection
// attempt to a silent host) must not keep the process alive, so when the deadline passes
// the process ends at once with exit status 1. Once the loop has taken the signal it is not
// held up: the clean end (the current sale, the connections closed) then has `cleanEndMs`,
// or the deadline if that is longer, so that a loaded server's normal stop is not cut short.
// One instance per process.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Within the service manager's own stop timeout (30 s in the units).
    static constexpr int kCleanEndMs = 20000;

    explicit SignalWatcher(int deadlineMs = 1000, QObject *parent = nullptr, int cleanEndMs = kCleanEndMs);
    ~SignalWatcher() override;

    // The clean end has finished: no forced end any more.
    static void cancelDeadline();
    // A termination signal has come (since the watcher was made).
    static bool terminationPending();
    // Brackets a step that must not be cut short (an update's file steps, bounded by
    // themselves): a deadline that passes inside it waits for its end, and then gives the
    // clean end one more deadline. Harmless without a watcher.
    static void beginCriticalStep();
    static void endCriticalStep();

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qp::app
