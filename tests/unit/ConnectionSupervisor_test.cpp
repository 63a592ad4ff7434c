#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "app/ConnectionSupervisor.h"
#include "base/Errors.h"

#include <gtest/gtest.h>

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace qp {
namespace {

using test::Idle;
using test::WaitUntil;

struct NoLog : LogSink {
    void Registra_Log(const QString &) override {}
    void Registra_Erro(const QString &) override {}
};

// Work that arrives during a cycle or an export run (a reconnection tick, a saved
// configuration) must wait for its end, run once, in order, and survive a failing neighbour.
class ConnectionSupervisorTest : public ::testing::Test {
protected:
    NoLog log;
    db::Databases databases{log};
    QStringList ran;
    app::ConnectionSupervisor supervisor{databases, [this](const std::function<void()> &work) {
                                             try {
                                                 work();
                                                 return true;
                                             } catch (const Error &e) {
                                                 ran << "handled: " + e.message();
                                                 return false;
                                             }
                                         }};
    int due = 0;

    void SetUp() override
    {
        // As the service does: a reconnection stops the timer.
        QObject::connect(&supervisor, &app::ConnectionSupervisor::reconnectDue, [this] {
            ++due;
            ran << "reconnect";
            supervisor.stopReconnect();
        });
    }
};

TEST_F(ConnectionSupervisorTest, WorkArrivingDuringBusyWorkRunsOnceInOrderWhenTheOutermostEnds)
{
    supervisor.enterBusy(); // an import cycle
    supervisor.armReconnect(5);
    ASSERT_TRUE(WaitUntil([&] { return supervisor.reconnectionDeferred(); }));
    supervisor.deferWhileBusy([&] { ran << "first"; });
    supervisor.deferWhileBusy([&] { throw Error(QStringLiteral("boom")); });
    {
        app::ConnectionSupervisor::BusyScope connecting(supervisor); // nested work ends first
        supervisor.deferWhileBusy([&] { ran << "third"; });
    }
    Idle(30); // ticks keep coming: still one deferral, nothing runs
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(due, 0);

    supervisor.leaveBusy();
    EXPECT_TRUE(ran.isEmpty()); // never inside the handler that ended the work
    ASSERT_TRUE(WaitUntil([&] { return due > 0; }));
    Idle(30);
    EXPECT_EQ(ran, QStringList({"first", "handled: boom", "third", "reconnect"}));
    EXPECT_FALSE(supervisor.reconnectionDeferred());
}

TEST_F(ConnectionSupervisorTest, StoppingTheReconnectionDropsADeferredTick)
{
    {
        app::ConnectionSupervisor::BusyScope cycle(supervisor);
        supervisor.armReconnect(5);
        ASSERT_TRUE(WaitUntil([&] { return supervisor.reconnectionDeferred(); }));
        supervisor.stopReconnect(); // switched off meanwhile
    }
    Idle(30);
    EXPECT_EQ(due, 0);
}

TEST_F(ConnectionSupervisorTest, WithNoWorkRunningEverythingHappensAtOnce)
{
    supervisor.deferWhileBusy([&] { ran << "now"; });
    EXPECT_EQ(ran, QStringList({"now"}));
    supervisor.armReconnect(5);
    ASSERT_TRUE(WaitUntil([&] { return due > 0; }));
    EXPECT_FALSE(supervisor.reconnectionDeferred());
    supervisor.stopReconnect();
}

} // namespace
} // namespace qp
