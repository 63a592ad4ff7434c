// The service's states and timers on the real server, with shortened intervals: start-up,
// the switch, reconnection after a failure or a killed connection, the version check
// every 61st import tick, saving the configuration, and work that must not be pulled
// from under a running import cycle or export run.
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "base/MessageBox.h"
#include "db/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

using namespace qp;
using qp::test::Idle;
using qp::test::ServiceHarness;
using qp::test::WaitUntil;

// Googletest finds this by argument-dependent lookup, so it must stand in QString's own, global
// namespace. Inside the unnamed namespace below it would not be found.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

// These texts serve as milestones: the tests read the order of events from where they stand among
// the log lines. A change to the service's wording must be made here too, or the waits run out.
const QString kAtiva = "Integração com Pelmora ativa!";
const QString kReiniciando = "Reiniciando a integração ...";
const QString kAppEx = "AppEx(): Conexão com o banco de dados perdida, reconectando...";

// Googletest builds a new fixture for each test, so the harness, its databases and its counters
// start afresh. Tests first write the settings, then make the service, then start it, because the
// service takes its switch and its ERP port from that file.
class ServiceTest : public ::testing::Test {
protected:
    // Started with the integration on and running its import ticks.
    app::Service &running()
    {
        h.writeSettings(true);
        app::Service &s = h.make();
        s.start();
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a reference cannot do. A failed start is reported here and the test goes on.
        EXPECT_TRUE(h.waitForLine(kAtiva));
        // Two cycles show that the timer repeats, not just that the first tick came.
        EXPECT_TRUE(WaitUntil([&] { return h.cycles >= 2; }));
        return s;
    }

    // The harness holds the service that make() returns by reference, so such a reference is good
    // until h.service is reset.
    ServiceHarness h;
};

TEST_F(ServiceTest, SwitchedOffAtStartConnectsAllThreeAndRunsNoImport)
{
    h.writeSettings(false);
    app::Service &s = h.make();
    s.start();
    // Checked before any event is processed: the view shows the switch as off as soon as start()
    // returns, while the connections are still to come.
    EXPECT_EQ(s.view().switchView().caption, "Desativado");
    EXPECT_EQ(s.view().panelText(app::ServiceView::StatePanel), "Integração desativada");
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone; }));

    EXPECT_TRUE(h.startupConnected);
    EXPECT_TRUE(h.allOpen());
    EXPECT_FALSE(s.state().Server_Ativo);
    EXPECT_FALSE(s.connections().failed());
    EXPECT_EQ(s.view().switchView().caption, "Desativado");
    EXPECT_EQ(s.view().switchView().image, 1);
    EXPECT_EQ(s.view().panelText(app::ServiceView::HeartbeatPanel), "0");
    const db::ConnectionParams erp = qp::test::connectionParams(h.dbs.erp);
    EXPECT_EQ(s.view().panelText(app::ServiceView::ServerPanel), erp.host + "/" + h.dbs.erp);
    EXPECT_EQ(h.hideRequests, 0); // the window stays on screen
    EXPECT_EQ(h.lineIndex(kAtiva), -1);
    EXPECT_FALSE(s.scheduler().importTimer().isActive());
    // Ten import intervals give a timer running by mistake ample time to show itself as a cycle.
    Idle(10 * s.scheduler().intervals().importMs);
    EXPECT_EQ(h.cycles, 0);

    // Switching on with the connections already open starts the import at once, without
    // a reconnection.
    const unsigned long erpThread = s.connections().databases().Db_Quor.threadId();
    s.toggleIntegration();
    EXPECT_EQ(s.view().switchView().caption, "Ativo");
    EXPECT_EQ(s.view().switchView().hint, "Integração ativa");
    EXPECT_EQ(s.view().switchView().image, 0);
    EXPECT_EQ(s.view().panelText(app::ServiceView::HeartbeatPanel), "1");
    EXPECT_EQ(s.view().panelText(app::ServiceView::StatePanel), "Integração ativa");
    EXPECT_GE(h.lineIndex(kAtiva), 0);
    ASSERT_TRUE(WaitUntil([&] { return h.cycles >= 2; }));
    // The restart line belongs to a reconnection, so its absence confirms that switching on went
    // straight to the import.
    EXPECT_EQ(h.lineIndex(kReiniciando), -1);
    EXPECT_EQ(s.connections().databases().Db_Quor.threadId(), erpThread);
}

TEST_F(ServiceTest, UnreachableErpIsRetriedUntilItAnswersAndTheVersionCheckWaitsFor61Ticks)
{
    // Port 1 makes the ERP connection fail while the rest of the settings stay usable.
    h.writeSettings(true, 1); // nothing listens on port 1
    app::Service &s = h.make();
    s.start();
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone; }));
    EXPECT_FALSE(h.startupConnected);
    EXPECT_TRUE(s.connections().failed());
    EXPECT_TRUE(s.connections().reconnectTimer().isActive());
    // After a failure the timer uses the full reconnection interval. The shorter one is for
    // switching on by hand.
    EXPECT_EQ(s.connections().reconnectTimer().interval(), s.scheduler().intervals().reconnectMs);
    const db::ConnectionParams erp = qp::test::connectionParams(h.dbs.erp);
    EXPECT_GE(
        h.lineIndex("Conecta_DB_Quor(): Erro conectando ao banco de dados " + erp.user + "@" + erp.host + ":1/" + h.dbs.erp), 0);
    // Switched on in its settings, the switch says so while it reconnects, and the state
    // panel says that it reconnects.
    EXPECT_EQ(s.view().switchView().caption, "Ativo");
    EXPECT_EQ(s.view().panelText(app::ServiceView::StatePanel), "Integração ativa - reconectando");
    EXPECT_FALSE(s.status().erpFailure.isEmpty());

    // Retried on every reconnection tick while it stays unreachable.
    ASSERT_TRUE(WaitUntil([&] { return h.countLines(kReiniciando) >= 2; }));
    EXPECT_EQ(h.cycles, 0);
    EXPECT_EQ(s.view().panelText(app::ServiceView::HeartbeatPanel), "1"); // switched on, but no heartbeat while ErroDb

    // Only the file changes here and the service is not told. The next retry reads the settings
    // again and finds the right port, so a corrected configuration needs no restart.
    h.writeSettings(true);
    ASSERT_TRUE(h.waitForLine(kAtiva));
    EXPECT_FALSE(s.connections().failed());
    EXPECT_EQ(s.view().switchView().caption, "Ativo");
    EXPECT_EQ(h.hideRequests, 0); // the first success after start-up hides nothing

    // The 61st import tick runs the version check, before that tick's import cycle.
    ASSERT_TRUE(WaitUntil([&] { return h.events.size() >= 63; }));
    // The first event is a cycle, so the failed start and the later reconnection ran no version
    // check of their own.
    EXPECT_EQ(h.events.mid(0, 60), QStringList(60, "cycle"));
    EXPECT_EQ(h.events.mid(60, 3), QStringList({"version", "cycle", "cycle"}));
    EXPECT_EQ(h.versionChecks, 1);
}

// A required version of 6 against a build of 5 brings the check forward to the start-up, ahead of
// the first import cycle, instead of leaving it to the 61st tick.
TEST_F(ServiceTest, StartupRunsTheVersionCheckWhenTheErpRequiresANewerBuild)
{
    h.dbs.erpSql().exec("UPDATE sis_Parametros SET Versao_Integracao_Pelmora = 6"); // the build is 5
    h.writeSettings(true);
    app::Service &s = h.make();
    s.start();
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone; }));
    EXPECT_TRUE(h.startupConnected);
    // A start that connects with the integration on asks for the window to be hidden. With it off,
    // or with the ERP unreachable, the count stays 0.
    EXPECT_EQ(h.hideRequests, 1);
    EXPECT_EQ(h.versionChecks, 1);
    EXPECT_EQ(h.events.value(0), "version");
    EXPECT_TRUE(s.scheduler().importTimer().isActive()); // "no newer build": the import goes on
    ASSERT_TRUE(WaitUntil([&] { return h.cycles >= 1; }));
}

TEST_F(ServiceTest, InstalledUpdateEndsTheTickAndRestartsTheExecutableAtDestruction)
{
    // The "executable" the restart starts leaves a mark, so the test sees it ran.
    const QString marker = h.dir.filePath("restarted");
    const QString exe = h.dir.filePath("QuorPelmora");
    {
        // The block closes the file before anything runs it. Until then the script could still sit
        // in the buffer, and Linux refuses to execute a file that is open for writing.
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    h.writeSettings(true);
    app::Service &s = h.make(ServiceHarness::shortIntervals(), exe);
    int quits = 0;
    QObject::connect(&s, &app::Service::quitRequested, [&] { ++quits; });
    // From here the harness's check answers that an update was installed, which must end the tick
    // and stop the import.
    h.versionCheckResult = true;
    s.start();
    ASSERT_TRUE(h.waitForLine(kAtiva));
    ASSERT_TRUE(WaitUntil([&] { return h.versionChecks == 1; }));
    // Leaves time for five more ticks. A timer still running would add cycles after the version
    // check or ask to quit a second time.
    Idle(5 * s.scheduler().intervals().importMs);

    EXPECT_EQ(h.events.last(), "version"); // that tick ran no import cycle
    // Ticks 1 to 60 each ran a cycle. Tick 61 ended at the check, so there is no 61st.
    EXPECT_EQ(h.cycles, 60);
    EXPECT_TRUE(s.state().Reiniciar_Sistema);
    EXPECT_FALSE(s.scheduler().importTimer().isActive());
    EXPECT_EQ(quits, 1);

    // No password is asked for, and the destruction starts the new executable.
    bool asked = false;
    // The callback stands for the password prompt and notes that it was called. With
    // Reiniciar_Sistema set, the exit is granted without calling it, as nobody may be there to
    // answer after an update.
    EXPECT_TRUE(s.requestExit(std::nullopt, [&] { return asked = true; }));
    EXPECT_FALSE(asked);
    h.service.reset();
    // The new program runs as a process of its own, so its mark may appear some time after the
    // destructor returns.
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(marker); }));
}

TEST_F(ServiceTest, SwitchingOffClosesAtOnceAndSwitchingOnReconnectsOneIntervalLater)
{
    app::Service &s = running();
    EXPECT_EQ(h.hideRequests, 1);

    // While the ERP is connected, off takes an administrator's password, as the exit does.
    int asked = 0;
    // The comma expression counts the call and then answers false, as a refused password. A
    // refusal must leave the switch, the connections and the view as they were.
    s.toggleIntegration([&] { return ++asked, false; });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(s.state().Server_Ativo);
    EXPECT_EQ(s.view().switchView().caption, "Ativo");
    EXPECT_TRUE(h.allOpen());
    s.toggleIntegration([&] { return ++asked, true; });
    EXPECT_EQ(asked, 2);
    // No waiting here: with no cycle or export under way, the connections are closed by the time
    // the call returns.
    EXPECT_TRUE(s.connections().databases().allClosed());
    EXPECT_FALSE(s.state().Server_Ativo);
    EXPECT_EQ(h.lines.last(), "Integração desativada");
    EXPECT_EQ(s.view().switchView().caption, "Desativado");
    EXPECT_EQ(s.view().panelText(app::ServiceView::HeartbeatPanel), "0");
    EXPECT_FALSE(s.scheduler().importTimer().isActive());
    EXPECT_FALSE(s.connections().reconnectTimer().isActive());
    // Taken after switching off, so any rise during the ten idle intervals would be a cycle that
    // ran with the integration off.
    const int cyclesWhenOff = h.cycles;
    Idle(10 * s.scheduler().intervals().importMs);
    EXPECT_EQ(h.cycles, cyclesWhenOff);

    // On asks for nothing.
    const int from = static_cast<int>(h.lines.size());
    // This callback would refuse, so the switch going on shows that it was not consulted.
    s.toggleIntegration([&] { return ++asked, false; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(s.view().switchView().caption, "Ativo");
    EXPECT_TRUE(s.connections().databases().allClosed()); // not yet: one interval later
    EXPECT_TRUE(s.connections().reconnectTimer().isActive());
    // Switching on uses the short interval, so the user does not wait as long as after a failure.
    EXPECT_EQ(s.connections().reconnectTimer().interval(), s.scheduler().intervals().reconnectSoonMs);
    ASSERT_TRUE(h.waitForLine(kReiniciando, from));
    // The search starts at the restart line, which proves the order: first the restart, then the
    // success.
    ASSERT_TRUE(h.waitForLine(kAtiva, h.lineIndex(kReiniciando, from)));
    EXPECT_TRUE(h.allOpen());
    EXPECT_TRUE(WaitUntil([&] { return h.cycles > cyclesWhenOff; }));
}

TEST_F(ServiceTest, ConnectionKilledDuringACycleReachesAppExAndTheServiceReconnects)
{
    app::Service &s = running();
    const unsigned long exportThread = s.connections().databases().Db_Pel_Exporta.threadId();
    bool killed = false;
    h.cycleHook = [&]() -> import::RelatorioDoCiclo {
        // The hook runs in every cycle. Without this flag each new connection would be killed
        // again and the service would never settle.
        if (!killed) {
            killed = true;
            qp::test::RawSql admin;
            admin.exec(QString("KILL CONNECTION %1").arg(exportThread));
            // KILL returns before the server has finished ending the thread. The loop looks up to
            // 500 times with 10 ms between, about 5 seconds, until the thread has left the process
            // list.
            const QString gone = QString("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(exportThread);
            for (int i = 0; i < 500 && admin.value(gone) != "0"; ++i)
                QThread::msleep(10);
            // What the import meets on a killed connection: the client library's error.
            db::Connection probe(QStringLiteral("probe"));
            // The probe borrows the export connection's parameters and is then killed in its turn,
            // so the statement below throws a real client error out of the hook, as a failing
            // import would.
            probe.setParams(s.connections().databases().Db_Pel_Exporta.params());
            probe.open();
            admin.exec(QString("KILL CONNECTION %1").arg(probe.threadId()));
            probe.execute("SELECT COUNT(*) FROM VALIDACAODTO");
        }
        return {};
    };
    ASSERT_TRUE(WaitUntil([&] { return h.lineIndex(kAppEx) >= 0; }));
    const int appEx = h.lineIndex(kAppEx);
    // ASSERT, because the next lines read the entry before this one, and index 0 has none.
    ASSERT_GE(appEx, 1);
    // The handler first logs the error itself, marked with an asterisk, and then the line that
    // announces the reconnection.
    EXPECT_TRUE(h.lines[appEx - 1].startsWith("* ")) << h.lines[appEx - 1].toStdString();
    EXPECT_TRUE(db::IsLostConnectionMessage(h.lines[appEx - 1]));

    ASSERT_TRUE(h.waitForLine(kReiniciando, appEx));
    ASSERT_TRUE(h.waitForLine(kAtiva, h.lineIndex(kReiniciando, appEx)));
    EXPECT_FALSE(s.connections().failed());
    // A new thread ID shows that the export connection was reopened and not just marked as good.
    EXPECT_NE(s.connections().databases().Db_Pel_Exporta.threadId(), exportThread);
    const int cyclesAfter = h.cycles;
    // Several more cycles must pass without a second announcement, so one lost connection leads to
    // one reconnection.
    EXPECT_TRUE(WaitUntil([&] { return h.cycles > cyclesAfter + 2; }));
    EXPECT_EQ(h.countLines(kAppEx), 1);
}

// Error 1205 leaves the connection alive, and InnoDB by default undoes only the statement that
// timed out, not its transaction. Reconnecting drops the old session, and with it whatever was
// still open.
TEST_F(ServiceTest, ALockWaitTimeoutIsHandledLikeALostConnection)
{
    running();
    bool thrown = false;
    h.cycleHook = [&]() -> import::RelatorioDoCiclo {
        // Thrown once, so that the cycles after the reconnection can succeed.
        if (!thrown) {
            thrown = true;
            throw db::DbError("Lock wait timeout exceeded; try restarting transaction", 1205);
        }
        return {};
    };
    ASSERT_TRUE(WaitUntil([&] { return h.lineIndex(kAppEx) >= 0; }));
    const int appEx = h.lineIndex(kAppEx);
    EXPECT_EQ(h.lines[appEx - 1], "* Lock wait timeout exceeded; try restarting transaction");
    ASSERT_TRUE(h.waitForLine(kReiniciando, appEx));
    ASSERT_TRUE(h.waitForLine(kAtiva, h.lineIndex(kReiniciando, appEx)));
    const int cyclesAfter = h.cycles;
    EXPECT_TRUE(WaitUntil([&] { return h.cycles > cyclesAfter + 2; }));
}

TEST_F(ServiceTest, TheStatusFollowsTheCyclesAndIsKeptForTheStatusCommand)
{
    app::Service &s = running();
    s.statusTracker().setFileEnabled(true);
    h.cycleHook = [] {
        import::RelatorioDoCiclo r;
        r.importadas = 2;
        r.reducoes = 1;
        return r;
    };
    // Each cycle now reports two sales, so four means at least two cycles have been added up and
    // not just the last one kept.
    ASSERT_TRUE(WaitUntil([&] { return s.status().salesImported >= 4; }));
    const app::ServiceStatus &status = s.status();
    EXPECT_TRUE(status.connected());
    EXPECT_TRUE(status.healthy());
    EXPECT_TRUE(status.integrationOn);
    EXPECT_TRUE(status.lastCycle.isValid());
    // The totals grow by whole cycles, two sales and one reduction at a time, so whatever the
    // moment of reading, the sales are even and twice the reductions.
    EXPECT_EQ(status.salesImported % 2, 0);
    EXPECT_EQ(status.reductionsImported * 2, status.salesImported);
    EXPECT_TRUE(s.view().trayToolTip().startsWith(s.view().windowCaption() + "\nFila: 0 | Último ciclo: "))
        << s.view().trayToolTip().toStdString();
    EXPECT_EQ(s.view().panelText(app::ServiceView::QueuePanel), "Fila: 0");

    // (ReadRunningStatus also wants the writer to be this program, which a test is not.)
    QFile arquivo(app::StatusFilePath(h.settingsPath()));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    const std::optional<app::ServiceStatus> lido =
        app::ServiceStatus::fromJson(QJsonDocument::fromJson(arquivo.readAll()).object());
    EXPECT_EQ(lido->pid, QCoreApplication::applicationPid());
    EXPECT_GE(lido->salesImported, 4);
    EXPECT_TRUE(lido->healthy());

    // A lost connection shows at once: reconnecting, and counted as an error.
    bool visto = false;
    // The reconnecting state may pass between two looks of a polling wait. Listening to the signal
    // catches it, and the flag stays set once it has been seen.
    QObject::connect(&s, &app::Service::statusChanged, &s,
                     [&] { visto = visto || (s.status().reconnecting && !s.status().healthy()); });
    h.cycleHook = []() -> import::RelatorioDoCiclo {
        throw db::LostConnectionError("Lost connection to MySQL server (2013: gone)", 2013);
    };
    ASSERT_TRUE(WaitUntil([&] { return visto; }));
    EXPECT_GE(s.status().errors, 1);
    // The hook above throws in every cycle, so it is taken away before the remaining checks.
    h.cycleHook = {};
    s.statusTracker().setFileEnabled(false);
    // Turning the file off also removes it, so a status command would not find the state of a
    // service that no longer writes one.
    EXPECT_FALSE(QFile::exists(app::StatusFilePath(h.settingsPath())));
}

TEST_F(ServiceTest, AnErrorForTheScreenIsShownInABoxAndLoggedNowhere)
{
    h.writeSettings(false);
    app::Service &s = h.make();
    QStringList shown;
    // The handler takes the place of the real box, which would wait for a click. It returns at
    // once and keeps what would have been shown.
    SetMessageBoxHandler([&](const QString &text, const QString &caption, MessageIcon icon) {
        EXPECT_EQ(icon, MessageIcon::Error);
        shown << caption + "|" + text;
        return 0;
    });
    const int before = static_cast<int>(h.lines.size());
    // runHandler() catches the error and answers false. The first argument of UserMessageError is
    // the text and the second the caption, which is why the recorded pair comes out the other way
    // round.
    EXPECT_FALSE(s.runHandler([] { throw UserMessageError("Impossível Continuar!", "Erro em Gera_Id()"); }));
    // The handler is set through a free function and refers to this test's local list, so it is
    // taken out before that list goes away.
    SetMessageBoxHandler({});
    EXPECT_EQ(shown, QStringList{"Erro em Gera_Id()|Impossível Continuar!"});
    // Fetches any lines still waiting, so that an error logged by mistake would be counted.
    h.collect();
    EXPECT_EQ(static_cast<int>(h.lines.size()), before);
}

// A reconnection replaces the connections a running cycle is using, so a tick that comes meanwhile
// must only note that it is due. The test holds a cycle open, lets the timer fire inside it and
// checks that the restart comes after the cycle's end.
TEST_F(ServiceTest, ReconnectionTickDuringAnImportCycleWaitsForItsEnd)
{
    app::Service &s = running();
    const unsigned long erpThread = s.connections().databases().Db_Quor.threadId();
    bool sawDeferral = false;
    bool inCycle = false;
    int linesAtCycleEnd = -1;
    h.cycleHook = [&]() -> import::RelatorioDoCiclo {
        // The waits in this hook let events run, so it could be entered again from within. A
        // nested entry returns at once, and so does every cycle after the first, when
        // linesAtCycleEnd is no longer -1.
        if (inCycle || linesAtCycleEnd >= 0)
            return {};
        inCycle = true;
        // Another handler running inside this cycle (its log lines let events in) meets a
        // lost connection: the reconnection is armed while the cycle still runs.
        s.runHandler([] { throw db::LostConnectionError("Lost connection to MySQL server (2013: test)"); });
        // The wait ends on either outcome, so a reconnection made too early fails the test quickly
        // instead of using up the time. The second condition then accepts the deferral alone.
        sawDeferral = WaitUntil([&] { return s.connections().reconnectionDeferred() || h.lineIndex(kReiniciando) >= 0; }) &&
                      s.connections().reconnectionDeferred();
        EXPECT_EQ(h.lineIndex(kReiniciando), -1);
        EXPECT_EQ(s.connections().databases().Db_Quor.threadId(), erpThread); // the ground stays put
        // The number of lines so far is also the index of the next one. With 12 lines here, a
        // restart found at index 12 or later was logged after the cycle's work.
        linesAtCycleEnd = static_cast<int>(h.lines.size());
        inCycle = false;
        return {};
    };
    ASSERT_TRUE(WaitUntil([&] { return linesAtCycleEnd >= 0; }));
    EXPECT_TRUE(sawDeferral);
    ASSERT_TRUE(h.waitForLine(kReiniciando));
    EXPECT_GE(h.lineIndex(kReiniciando), linesAtCycleEnd);
    ASSERT_TRUE(h.waitForLine(kAtiva, h.lineIndex(kReiniciando)));
    EXPECT_NE(s.connections().databases().Db_Quor.threadId(), erpThread);
    EXPECT_FALSE(s.connections().reconnectionDeferred());
}

TEST_F(ServiceTest, ExportRunRefusesASecondRunAndHoldsOffReconnectionAndClosing)
{
    app::Service &s = running();
    // An export of the product groups (there are none: the run opens and closes) with
    // `during` at its first progress, while the run is under way.
    const auto exportWith = [&](const std::function<void()> &during) {
        // Progress can be signalled many times in a run, and again while `during` itself runs. The
        // exchange sets the flag before the call, so `during` runs once.
        bool done = false;
        const QMetaObject::Connection c = QObject::connect(&s.view(), &app::ServiceView::progressChanged, &s, [&] {
            if (!std::exchange(done, true))
                during();
        });
        s.runExport({"groups"});
        QObject::disconnect(c);
        // Without this, a run that signalled no progress would skip every check in `during` and
        // still pass.
        EXPECT_TRUE(done);
    };

    const unsigned long erpThread = s.connections().databases().Db_Quor.threadId();
    exportWith([&] {
        EXPECT_TRUE(s.state().Exportando_Dados);
        EXPECT_TRUE(s.view().cancelExportEnabled());
        // Called from inside the first run. The second is turned away with 1 and a log line, and
        // the first one's state stays as it was.
        EXPECT_EQ(s.runExport({"groups"}), 1);
        h.collect();
        EXPECT_EQ(h.lines.last(), "Exportação já em andamento.");
        s.cancelExport();
        // Cancelling only raises a flag here; the run is still under way and ends on its own path.
        EXPECT_TRUE(s.state().CancelarPel);

        // A lost connection met meanwhile: the reconnection waits for the end of the run.
        s.runHandler([] { throw db::LostConnectionError("Lost connection to MySQL server (2013: test)"); });
        // A failed ASSERT leaves just this lambda, not the test, so the export still finishes and
        // the checks after it still run.
        ASSERT_TRUE(WaitUntil([&] { return s.connections().reconnectionDeferred() || h.lineIndex(kReiniciando) >= 0; }));
        EXPECT_TRUE(s.connections().reconnectionDeferred());
        EXPECT_EQ(h.lineIndex(kReiniciando), -1);
        EXPECT_EQ(s.connections().databases().Db_Quor.threadId(), erpThread);
    });
    EXPECT_FALSE(s.state().Exportando_Dados);
    // The deferred reconnection happens without a new error: the end of the run is enough to let
    // it through.
    ASSERT_TRUE(h.waitForLine(kReiniciando));
    ASSERT_TRUE(h.waitForLine(kAtiva, h.lineIndex(kReiniciando)));

    // Switching off during a run closes the connections when the run ends.
    exportWith([&] {
        EXPECT_FALSE(s.state().CancelarPel); // cleared at every run
        // The switch takes effect at once for the state, but the connections the export is reading
        // from stay open until it ends.
        s.toggleIntegration([] { return true; });
        EXPECT_FALSE(s.state().Server_Ativo);
        EXPECT_TRUE(h.allOpen());
    });
    EXPECT_TRUE(WaitUntil([&] { return s.connections().databases().allClosed(); }));
}

TEST_F(ServiceTest, SavingTheConfigurationWritesTheFirstParameterRowAndTheFileThenReconnects)
{
    // With a second row in the table, an update without a condition on the row would overwrite
    // both. Row 2 must keep its own server name.
    h.dbs.erpSql().exec("INSERT INTO sis_Parametros (Id_Parametro, Servidor_Pelmora) VALUES (2, 'second')");
    h.writeSettings(false);
    app::Service &s = h.make();
    s.start();
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone && h.startupConnected; }));

    db::PosConnectionFields fields = s.view().posFields();
    const qp::test::ServerParams server = qp::test::serverParams();
    // The form's fields were filled from the ERP's parameter row when the service connected, so
    // the test changes only the server and the port and saves the rest back as read.
    EXPECT_EQ(fields.bancoExportacao, h.dbs.exporta);
    fields.porta = server.port;
    fields.servidor = server.host;
    const int from = static_cast<int>(h.lines.size());
    s.saveConfiguration(fields, true, {"a@x.com", "", "  ", "b@y.com"});

    // CONCAT_WS leaves out NULL values, so a column that was not written would shorten the text
    // and fail the comparison.
    EXPECT_EQ(h.dbs.erpSql().value("SELECT CONCAT_WS('|', Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, "
                                   "DB_Importa_Pelmora, DB_Exporta_Pelmora) FROM sis_Parametros WHERE Id_Parametro = 1"),
              QStringList({server.host, QString::number(server.port), server.user, h.dbs.importa, h.dbs.exporta}).join('|'));
    EXPECT_EQ(h.dbs.erpSql().value("SELECT Servidor_Pelmora FROM sis_Parametros WHERE Id_Parametro = 2"), "second");
    // A new Settings object reads the file from disk, so this checks what was saved and not what
    // the service remembers.
    app::Settings file(h.settingsPath());
    EXPECT_TRUE(file.readAtivarEmail());
    // Empty and blank entries are dropped, so the four given become two, in the same order.
    EXPECT_EQ(file.readEmails(), QStringList({"a@x.com", "b@y.com"}));
    EXPECT_TRUE(s.view().emailEnabled());
    // No wait is needed: the reconnection is part of saveConfiguration() and is over when it
    // returns. The line is logged although the integration is switched off.
    EXPECT_GE(h.lineIndex(kAtiva, from), 0);
    EXPECT_FALSE(s.connections().failed());
    // The import timer runs even though the integration is off: its ticks only count.
    EXPECT_TRUE(s.scheduler().importTimer().isActive());
    // The tick counter moves while no cycle runs, which shows that the switch is checked inside
    // the tick and not by stopping the timer.
    ASSERT_TRUE(WaitUntil([&] { return s.scheduler().Ciclos() >= 3; }));
    EXPECT_EQ(h.cycles, 0);
}

TEST_F(ServiceTest, SavingWithTheErpUnreachableSavesNothing)
{
    h.writeSettings(false, 1);
    app::Service &s = h.make();
    s.start();
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone; }));
    ASSERT_FALSE(h.startupConnected);

    // erpSql() reaches the database directly, past the service's wrong port, so the stored value
    // can be read before and after.
    const QString before = h.dbs.erpSql().value("SELECT Servidor_Pelmora FROM sis_Parametros");
    db::PosConnectionFields fields;
    fields.servidor = "novo";
    const int from = static_cast<int>(h.lines.size());
    s.saveConfiguration(fields, true, {"a@x.com"});
    EXPECT_EQ(h.dbs.erpSql().value("SELECT Servidor_Pelmora FROM sis_Parametros"), before);
    // The settings file could have been written, yet it is left alone too. The two places are
    // saved together or not at all, so they cannot come to disagree.
    EXPECT_FALSE(app::Settings(h.settingsPath()).readAtivarEmail());
    h.collect();
    // ASSERT, because the next line reads the first entry logged after the save, which must exist.
    ASSERT_GT(h.lines.size(), from);
    EXPECT_TRUE(h.lines[from].startsWith("* ")) << h.lines[from].toStdString();
    EXPECT_EQ(h.lineIndex(kAtiva, from), -1);
}

TEST_F(ServiceTest, FailedReopenOfTheLogFileReachesAppExAndIsRetriedAtTheNextTick)
{
    h.writeSettings(false, 1);
    app::ServiceIntervals intervals = ServiceHarness::shortIntervals();
    // A short clock interval, since it is the clock tick that tries to open the log file again.
    intervals.clockMs = 50;
    const QString logDir = h.dir.filePath("logs");
    h.logDirectory = logDir; // not there yet
    app::Service &s = h.make(intervals);
    s.start();
    const auto fileErrors = [&] {
        h.collect();
        // Counting only error lines that name the log directory leaves out errors about anything
        // else, such as the ERP that this test makes unreachable.
        return static_cast<int>(std::count_if(h.lines.begin(), h.lines.end(),
                                              [&](const QString &l) { return l.startsWith("* ") && l.contains(logDir); }));
    };
    EXPECT_EQ(fileErrors(), 1);                                // at creation
    // One error from the creation and at least two from later ticks, so a failed try does not stop
    // the next.
    ASSERT_TRUE(WaitUntil([&] { return fileErrors() >= 3; })); // and at every clock tick
    ASSERT_TRUE(QDir().mkpath(logDir));
    // Creating the directory is all it takes: a following tick opens the file, with no restart and
    // no call from outside.
    ASSERT_TRUE(WaitUntil([&] { return s.log().isFileOpen(); }));
    EXPECT_EQ(QFileInfo(s.log().currentFilePath()).absolutePath(), logDir);
}

} // namespace
