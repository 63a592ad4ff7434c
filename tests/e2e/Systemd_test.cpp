// The program under a service manager, without one running: `QuorPelmora --headless` with
// NOTIFY_SOCKET pointing at a datagram socket of the test (ready, status, watchdog pings,
// stopping), the unit file as systemd reads it, and what `cmake --install` puts where.
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "app/SystemdNotifier.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The manager's end of NOTIFY_SOCKET: every datagram received, with when it came.
class NotifySocket {
public:
    struct Message {
        qint64 atMs = 0;
        QByteArray text;
    };

    explicit NotifySocket(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        m_clock.start();
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool bound() const { return m_bound; }
    const QString &path() const { return m_path; }
    qint64 nowMs() const { return m_clock.elapsed(); }

    // Receives until `done` holds over what came so far; false when the time is up first.
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(m_messages)) {
            if (deadline.hasExpired())
                return false;
            receive(50);
        }
        return true;
    }
    bool waitFor(const QByteArray &prefix, int timeoutMs)
    {
        return waitFor([&](const std::vector<Message> &) { return indexOf(prefix).has_value(); }, timeoutMs);
    }
    // Receives whatever comes in the next `ms`.
    void collect(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            receive(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }

    const std::vector<Message> &messages() const { return m_messages; }
    std::optional<std::size_t> indexOf(const QByteArray &prefix) const
    {
        for (std::size_t i = 0; i < m_messages.size(); ++i) {
            if (m_messages[i].text.startsWith(prefix))
                return i;
        }
        return std::nullopt;
    }
    int count(const QByteArray &text, qint64 fromMs, qint64 toMs) const
    {
        int n = 0;
        for (const Message &m : m_messages)
            n += m.text == text && m.atMs >= fromMs && m.atMs <= toMs;
        return n;
    }
    QString dump() const
    {
        QString all;
        for (const Message &m : m_messages)
            all += QString("%1 ms: %2\n").arg(m.atMs).arg(QString::fromUtf8(m.text));
        return all;
    }

private:
    void receive(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                return;
            // A datagram may carry several assignments, one a line.
            for (const QByteArray &line : QByteArray(buffer, static_cast<qsizetype>(n)).split('\n')) {
                if (!line.isEmpty())
                    m_messages.push_back({m_clock.elapsed(), line});
            }
        }
    }

    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QElapsedTimer m_clock;
    std::vector<Message> m_messages;
};

class SystemdNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(socket.bound()) << socket.path().toStdString();
        qp::test::SeedStore(dbs);
        QFile install(dir.filePath("installation.ini"));
        ASSERT_TRUE(install.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // The integration switched on, on the scratch ERP or on a port where nothing listens.
    void start(int erpPort = 0)
    {
        const qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
        QFile f(dir.filePath("QuorPelmora.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                        "[Servidor]\nAtivar_Servidor=1\n")
                    .arg(erp.host)
                    .arg(erpPort ? erpPort : erp.port)
                    .arg(erp.database, erp.user, erp.password)
                    .toUtf8());
        f.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", dir.filePath("installation.ini"));
        // clock, reconnection, reconnection after switching on, import
        env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
        env.insert("NOTIFY_SOCKET", socket.path());
        env.insert("WATCHDOG_USEC", "2000000"); // pings every second
        env.remove("WATCHDOG_PID");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // To a file: a pipe nobody reads during a backlog would block the program.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir.filePath("output.txt"));
        process.start(QP_BINARY_PATH, {"--headless", "--settings", dir.filePath("QuorPelmora.ini")});
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    // SIGTERM: a clean end, and STOPPING=1 the last word to the manager.
    void expectStoppingOnSigterm()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << output();
        socket.collect(200);
        const std::optional<std::size_t> stopping = socket.indexOf("STOPPING=1");
        ASSERT_TRUE(stopping.has_value()) << socket.dump().toStdString();
        EXPECT_EQ(*stopping, socket.messages().size() - 1) << socket.dump().toStdString();
    }

    std::string output() const
    {
        QFile f(dir.filePath("output.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    int invoices() { return dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt(); }
    int queued() { return dbs.exportaSql().value("SELECT COUNT(*) FROM VALIDACAODTO").toInt(); }

    QTemporaryDir dir;
    NotifySocket socket{dir.filePath("notify")};
    qp::test::ScratchDatabases dbs;
    QProcess process;
};

TEST_F(SystemdNotifications, ReadyStatusLinesWatchdogPingsAndStopping)
{
    start();
    ASSERT_TRUE(socket.waitFor("READY=1", 30000)) << socket.dump().toStdString() << output();
    // Connected, with the queue read: the operator's one-line picture.
    ASSERT_TRUE(socket.waitFor("STATUS=Fila: 0 | Último ciclo: ", 30000)) << socket.dump().toStdString() << output();

    // About one ping a second from the watchdog's own timer, not one per import cycle
    // (ten a second here) nor none.
    const qint64 from = socket.nowMs();
    socket.collect(4000);
    const int pings = socket.count("WATCHDOG=1", from, socket.nowMs());
    EXPECT_GE(pings, 2) << socket.dump().toStdString();
    EXPECT_LE(pings, 10) << socket.dump().toStdString();

    // Several cycles a second repeat the same line: the manager hears it once.
    QByteArray previous;
    int repeated = 0;
    for (const NotifySocket::Message &m : socket.messages()) {
        if (!m.text.startsWith("STATUS="))
            continue;
        repeated += m.text == previous;
        previous = m.text;
    }
    EXPECT_EQ(repeated, 0) << socket.dump().toStdString();
    EXPECT_EQ(socket.count("READY=1", 0, socket.nowMs()), 1);

    expectStoppingOnSigterm();
}

TEST_F(SystemdNotifications, AnUnreachableErpAtStartIsStillAReadyServiceThatPings)
{
    start(1); // nothing listens there
    ASSERT_TRUE(socket.waitFor("READY=1", 30000)) << socket.dump().toStdString() << output();
    ASSERT_TRUE(socket.waitFor("STATUS=Sem conexão", 30000)) << socket.dump().toStdString() << output();
    const qint64 from = socket.nowMs();
    ASSERT_TRUE(socket.waitFor(
        [&](const std::vector<NotifySocket::Message> &) { return socket.count("WATCHDOG=1", from, socket.nowMs()) >= 2; }, 30000))
        << socket.dump().toStdString();
    expectStoppingOnSigterm();
}

// One import cycle over a long backlog holds the event loop for many seconds: the pings
// come from between the sales then, still about one a second.
TEST_F(SystemdNotifications, ALongBacklogKeepsPingingBetweenSales)
{
    qp::test::SeedQueue(dbs.exportaSql(), qp::test::RegularQueue(5000, 1));
    start();
    QDeadlineTimer deadline(60000);
    while (invoices() < 50 && process.state() == QProcess::Running && !deadline.hasExpired())
        socket.collect(20);
    ASSERT_GE(invoices(), 50) << output();

    const qint64 from = socket.nowMs();
    socket.collect(4000);
    const qint64 to = socket.nowMs();
    // The window lay inside the one cycle: had the queue run dry, the loop's own timer
    // could have sent the pings.
    ASSERT_GT(queued(), 0) << "the backlog was gone before the window ended";
    const int pings = socket.count("WATCHDOG=1", from, to);
    EXPECT_GE(pings, 2) << socket.dump().toStdString();
    EXPECT_LE(pings, 8) << socket.dump().toStdString(); // not one per sale

    expectStoppingOnSigterm();
}

// What the manager asked for, read from the environment of this process.
TEST(SystemdNotifier, FollowsWhatTheManagerAsksFor)
{
    struct Case {
        const char *name;
        const char *notifySocket; // nullptr: unset
        const char *watchdogUsec;
        QByteArray watchdogPid;
        bool active;
        qint64 intervalMs;
    };
    const QByteArray self = QByteArray::number(static_cast<qint64>(::getpid()));
    const Case cases[] = {
        {"no manager", nullptr, "2000000", {}, false, 0},
        {"no watchdog", "/run/notify", nullptr, {}, true, 0},
        {"watchdog", "/run/notify", "2000000", {}, true, 1000},
        {"watchdog for this process", "/run/notify", "120000000", self, true, 60000},
        {"watchdog for another process", "/run/notify", "2000000", "1", true, 0},
        {"watchdog of nonsense", "/run/notify", "soon", {}, true, 0},
    };
    for (const Case &c : cases) {
        const auto set = [](const char *name, const QByteArray &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("NOTIFY_SOCKET", c.notifySocket ? QByteArray(c.notifySocket) : QByteArray());
        set("WATCHDOG_USEC", c.watchdogUsec ? QByteArray(c.watchdogUsec) : QByteArray());
        set("WATCHDOG_PID", c.watchdogPid);
        const qp::app::SystemdNotifier notifier;
        EXPECT_EQ(notifier.active(), c.active) << c.name;
        EXPECT_EQ(notifier.watchdogInterval().count(), c.intervalMs) << c.name;
    }
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
}

// The hook between two sales may run hundreds of times a second while the loop stands
// still: it pings about once a second, and not at all once stopping.
TEST(SystemdNotifier, KeepAliveFromABusyLoopIsRateLimitedAndEndsWithStopping)
{
    QTemporaryDir dir;
    NotifySocket socket(dir.filePath("notify"));
    ASSERT_TRUE(socket.bound());
    qputenv("NOTIFY_SOCKET", QFile::encodeName(socket.path()));
    qputenv("WATCHDOG_USEC", "2000000");
    qunsetenv("WATCHDOG_PID");
    qp::app::SystemdNotifier notifier;

    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 2500) {
        notifier.keepAlive();
        QThread::usleep(500);
    }
    notifier.stopping();
    notifier.keepAlive();
    notifier.setStatus("depois");
    socket.collect(200);

    const int pings = socket.count("WATCHDOG=1", 0, socket.nowMs());
    EXPECT_GE(pings, 2) << socket.dump().toStdString();
    EXPECT_LE(pings, 4) << socket.dump().toStdString();
    ASSERT_FALSE(socket.messages().empty());
    EXPECT_EQ(socket.messages().back().text, "STOPPING=1") << socket.dump().toStdString();
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
}

QString packagingDir() { return QDir(QP_SCRIPTS_DIR "/../packaging").absolutePath(); }

// The build directory of the binary under test and the cmake that made it.
struct BuildTree {
    QString dir;
    QString cmake;
};
BuildTree buildTree()
{
    QDir dir = QFileInfo(QP_BINARY_PATH).absoluteDir();
    while (!dir.exists("CMakeCache.txt") && dir.cdUp()) {
    }
    BuildTree tree{dir.exists("CMakeCache.txt") ? dir.path() : QString(), QString()};
    QFile cache(dir.filePath("CMakeCache.txt"));
    if (cache.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cache.readAll().split('\n')) {
            if (line.startsWith("CMAKE_COMMAND:"))
                tree.cmake = QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        }
    }
    return tree;
}

// Both units: the one of a single store and the template of several, which differ only in
// their paths. Each verifies clean with the built program in place of the installed one,
// and the sandbox rates 2.0 or better (what the service still does under it is the
// container test's to show).
TEST(SystemdUnit, BothUnitsVerifyCleanAndKeepTheirSandbox)
{
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";

    const auto load = [](const QString &name) {
        QFile unit(packagingDir() + "/" + name);
        EXPECT_TRUE(unit.open(QIODevice::ReadOnly)) << unit.fileName().toStdString();
        return unit.readAll();
    };
    const QByteArray single = load("quorpelmora.service");
    const QByteArray stores = load("quorpelmora@.service");
    const auto sandbox = [](const QByteArray &text) {
        QByteArrayList lines;
        for (const QByteArray &line : text.split('\n')) {
            if (!line.startsWith('#') && !line.contains("quorpelmora") && !line.startsWith("Description="))
                lines << line;
        }
        return lines;
    };
    EXPECT_EQ(sandbox(stores), sandbox(single));
    EXPECT_TRUE(stores.contains("\nExecStart=/usr/bin/QuorPelmora --headless --settings /etc/quorpelmora/%i/QuorPelmora.ini "
                                "--install-settings /etc/quorpelmora/%i/installation.ini\n"));
    for (const char *line : {"\nLogsDirectory=quorpelmora/%i\n", "\nWorkingDirectory=/var/log/quorpelmora/%i\n",
                             "\nReadWritePaths=/etc/quorpelmora/%i\n", "\nConfigurationDirectory=quorpelmora/%i\n"})
        EXPECT_TRUE(stores.contains(line)) << line;
    EXPECT_TRUE(single.contains("\nLimitCORE=0\n"));

    QTemporaryDir dir;
    const struct {
        QByteArray text;
        const char *file; // an instance stands in for the template
    } units[] = {{single, "quorpelmora.service"}, {stores, "quorpelmora@loja1.service"}};
    for (const auto &u : units) {
        SCOPED_TRACE(u.file);
        QByteArray text = u.text;
        // verify checks that ExecStart's program exists: the built one stands in for the
        // installed one.
        ASSERT_TRUE(text.contains("\nExecStart=/usr/bin/QuorPelmora --headless "));
        text.replace("\nExecStart=/usr/bin/QuorPelmora ", "\nExecStart=" + QByteArray(QP_BINARY_PATH) + ' ');
        QFile copy(dir.filePath(u.file));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        copy.close();

        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        // The manual page it names comes with the package, not with the build.
        verify.start(analyze, {"verify", "--man=no", copy.fileName()});
        ASSERT_TRUE(verify.waitForFinished(60000));
        const QByteArray out = verify.readAll();
        EXPECT_EQ(verify.exitCode(), 0) << out.constData();
        // Unknown keys and bad values are only warnings, still with exit status 0; warnings
        // about the machine's own units are none of ours.
        for (const QByteArray &line : out.split('\n'))
            EXPECT_FALSE(line.contains("quorpelmora")) << line.constData();

        QProcess security;
        security.setProcessChannelMode(QProcess::MergedChannels);
        security.start(analyze, {"security", "--offline=true", copy.fileName()});
        ASSERT_TRUE(security.waitForFinished(60000));
        const QString report = QString::fromUtf8(security.readAll());
        const QRegularExpressionMatch level = QRegularExpression("Overall exposure level for \\S+: ([0-9.]+)").match(report);
        ASSERT_TRUE(level.hasMatch()) << report.toStdString();
        EXPECT_LE(level.captured(1).toDouble(), 2.0) << report.toStdString();
    }
}

TEST(Install, PutsProgramUnitMenuEntryAndIconInPlace)
{
    const BuildTree tree = buildTree();
    ASSERT_FALSE(tree.dir.isEmpty()) << QP_BINARY_PATH;
    ASSERT_FALSE(tree.cmake.isEmpty());

    for (const QString &prefix : {QString("/usr"), QString("/opt/quorpelmora")}) {
        SCOPED_TRACE(prefix.toStdString());
        QTemporaryDir destdir;
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", destdir.path());
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(tree.cmake, {"--install", tree.dir, "--prefix", prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();

        const QString root = destdir.path() + prefix;
        const QFileInfo program(root + "/bin/QuorPelmora");
        ASSERT_TRUE(program.isFile());
        EXPECT_TRUE(program.isExecutable());
        // The installed copy runs on its own (no path back into the build tree needed).
        QProcess version;
        version.start(program.filePath(), {"--version"});
        ASSERT_TRUE(version.waitForFinished(30000));
        EXPECT_EQ(version.exitCode(), 0);
        EXPECT_TRUE(version.readAllStandardOutput().startsWith("QuorPelmora "));

        // The unit starts the program where this prefix put it.
        QFile unit(root + "/lib/systemd/system/quorpelmora.service");
        ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
        const QByteArray unitText = unit.readAll();
        EXPECT_TRUE(unitText.contains("\nExecStart=" + prefix.toUtf8() + "/bin/QuorPelmora --headless --settings "))
            << unitText.constData();
        EXPECT_TRUE(unitText.contains("\nType=notify\n"));

        QFile desktop(root + "/share/applications/quorpelmora.desktop");
        ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
        const QByteArray desktopText = desktop.readAll();
        EXPECT_TRUE(desktopText.contains("\nExec=QuorPelmora\n"));
        EXPECT_TRUE(desktopText.contains("\nIcon=quorpelmora\n"));

        QFile icon(root + "/share/icons/hicolor/scalable/apps/quorpelmora.svg");
        ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
        EXPECT_TRUE(icon.readAll().contains("<svg"));
    }
}

} // namespace
