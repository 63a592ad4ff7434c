/*
 * Signal handlers write the signal's number into a pipe, and a notifier on its read end lets the
 * event loop emit terminationRequested. One ITIMER_REAL timer backs this up: onSignal arms it with
 * the short deadline, readPending replaces that with the clean end's time, and its SIGALRM ends
 * the process. Handlers and methods share the globals below, so the constructor fills the
 * intervals and the pipe before it installs a handler. Calls to beginCriticalStep and
 * endCriticalStep must be paired, because an open step turns the forced end into a mere flag.
 */
#include "app/SignalWatcher.h"

#include "base/Errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace qp::app {

namespace {

int g_pipe[2] = {-1, -1};
itimerval g_deadline = {};
itimerval g_cleanEnd = {};                  // from when the loop has taken the signal
volatile sig_atomic_t g_critical = 0;       // steps under way that a forced end must not cut
volatile sig_atomic_t g_deadlinePassed = 0; // the deadline came during such a step
volatile sig_atomic_t g_terminationPending = 0;

void armTimer(const itimerval &value) { ::setitimer(ITIMER_REAL, &value, nullptr); }

extern "C" void onSignal(int number)
{
    // The interrupted code may be about to read errno, which the calls below can change.
    const int saved = errno;
    g_terminationPending = 1;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    itimerval current;
    // Only an idle timer is armed: a second signal with 400 ms left keeps those 400 ms, so
    // repeated signals cannot postpone the end.
    if (::getitimer(ITIMER_REAL, &current) == 0 && current.it_value.tv_sec == 0 && current.it_value.tv_usec == 0)
        armTimer(g_deadline);
    errno = saved;
}

extern "C" void onDeadline(int)
{
    if (g_critical > 0) {
        g_deadlinePassed = 1;
        return;
    }
    // write and _exit may be called in a signal handler; stdio and exit may not.
    static const char message[] = "QuorPelmora: encerramento forçado, o prazo para terminar passou.\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(1);
}

void install(int number, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

} // namespace

SignalWatcher::SignalWatcher(int deadlineMs, QObject *parent, int cleanEndMs) : QObject(parent)
{
    const auto interval = [](int ms) {
        // it_interval stays zero, so the timer fires once. 1500 ms becomes 1 s and 500000 µs, as
        // tv_usec must stay below a million.
        itimerval t = {};
        t.it_value.tv_sec = ms / 1000;
        t.it_value.tv_usec = (ms % 1000) * 1000;
        return t;
    };
    g_deadline = interval(deadlineMs);
    g_cleanEnd = interval(std::max(deadlineMs, cleanEndMs));
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the loop in readPending
    // stops once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Error(QStringLiteral("pipe2: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::readPending);
    install(SIGALRM, onDeadline);
    install(SIGTERM, onSignal);
    install(SIGINT, onSignal);
}

void SignalWatcher::cancelDeadline() { armTimer(itimerval{}); }

bool SignalWatcher::terminationPending() { return g_terminationPending != 0; }

void SignalWatcher::beginCriticalStep() { g_critical = g_critical + 1; }

void SignalWatcher::endCriticalStep()
{
    g_critical = g_critical - 1;
    if (g_critical == 0 && g_deadlinePassed) {
        g_deadlinePassed = 0;
        // The step is done; the clean end gets the deadline once more before the forced one.
        armTimer(g_deadline);
    }
}

SignalWatcher::~SignalWatcher()
{
    // The default actions return before the pipe closes, so onSignal cannot write to a closed or
    // reused descriptor. The timer stops before SIGALRM gets back its default action, which would
    // kill the process.
    install(SIGTERM, SIG_DFL);
    install(SIGINT, SIG_DFL);
    cancelDeadline();
    install(SIGALRM, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::readPending()
{
    unsigned char byte = 0;
    bool taken = false;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        // One drain arms the clean end once, however many bytes it holds. After a deadline that
        // passed inside a critical step, the timer is left to endCriticalStep.
        if (!taken && !g_deadlinePassed) {
            // The loop runs: what is left is the clean end, which gets its own time.
            armTimer(g_cleanEnd);
            taken = true;
        }
        emit terminationRequested(byte);
    }
}

} // namespace qp::app
