// A stop the event loop has taken is a clean end under way: it may take longer than the
// deadline meant for a loop held up by a blocking call, and still end through the clean path.
#include "QtTestApplication.h"
#include "app/SignalWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

TEST(SignalWatcher, ACleanEndOnceTheLoopTookTheSignalOutlastsTheDeadline)
{
    // A deadline of 1 s; the clean end gets 10 s once the loop has the signal.
    qp::app::SignalWatcher watcher(1000, nullptr, 10000);
    int taken = 0;
    QObject::connect(&watcher, &qp::app::SignalWatcher::terminationRequested, [&taken](int number) {
        EXPECT_EQ(number, SIGTERM);
        ++taken;
    });
    ASSERT_EQ(::raise(SIGTERM), 0);
    QElapsedTimer waited;
    waited.start();
    while (taken == 0 && waited.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(taken, 1);
    EXPECT_TRUE(qp::app::SignalWatcher::terminationPending());
    // Past the 1 s deadline: a forced end now would end this process with status 1.
    QThread::msleep(1500);
    qp::app::SignalWatcher::cancelDeadline();
    SUCCEED();
}

} // namespace
