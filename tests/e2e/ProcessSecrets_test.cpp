// What the running program keeps of its secrets: a settings file others may read is said at
// every start, in every mode; the process's memory is closed to other processes of its user.
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
const QString kWarning = "pode ser lido por outros usu"; // the part of the line that is plain ASCII

class ProcessSecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An ERP where nothing listens: every mode fails quickly after its start.
        writeSettings("[Conexao]\nServidor=127.0.0.1\nPorta=1\nSenha=segredo\n[Servidor]\nAtivar_Servidor=1\n", 0644);
        QFile install(dir.filePath("installation.ini"));
        ASSERT_TRUE(install.open(QIODevice::WriteOnly));
        install.close();
        QFile::setPermissions(install.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void writeSettings(const QByteArray &text, mode_t mode)
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(settingsPath()).constData(), mode), 0);
    }
    QString settingsPath() const { return dir.filePath("QuorPelmora.ini"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", dir.filePath("installation.ini"));
        env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
        env.insert("QP_POS_PASSWORD", "x");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QP_DUMPABLE");
        return env;
    }
    // What the daily log file and the output of a run hold, as ASCII-readable text.
    QString logged(QProcess &p) const
    {
        QString text = QString::fromLocal8Bit(p.readAll());
        for (const QString &name : QDir(dir.path()).entryList({"QuorPelmora_Log_*.txt"})) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(f.readAll());
        }
        return text;
    }
    static bool waitUntil(const std::function<bool()> &done, int ms = 60000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(20);
        return done();
    }

    QTemporaryDir dir;
};

TEST_F(ProcessSecretsTest, EveryModeSaysWhenOthersMayReadTheSettingsFile)
{
    const QStringList pos{"--pos-host",      "127.0.0.1", "--pos-port",      "1", "--pos-user", "u",
                          "--pos-import-db", "i",         "--pos-export-db", "e"};
    const struct {
        const char *name;
        QStringList args;
        bool runsOn; // a service: asked to stop once the line is there
    } modes[] = {
        {"headless", {"--headless"}, true},        {"window", {}, true},
        {"import once", {"--import-once"}, false}, {"export", {"--export", "groups"}, false},
        {"status", {"--status"}, false},           {"configure-pos", QStringList{"--configure-pos"} + pos, false},
    };
    for (const mode_t mode : {mode_t(0644), mode_t(0600)}) {
        writeSettings("[Conexao]\nServidor=127.0.0.1\nPorta=1\nSenha=segredo\n[Servidor]\nAtivar_Servidor=1\n", mode);
        for (const auto &m : modes) {
            SCOPED_TRACE(std::string(m.name) + (mode == 0644 ? " 0644" : " 0600"));
            for (const QString &name : QDir(dir.path()).entryList({"QuorPelmora_Log_*.txt"}))
                QFile::remove(dir.filePath(name));
            QProcess p;
            p.setProcessEnvironment(environment());
            p.setWorkingDirectory(dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QP_BINARY_PATH, m.args + QStringList{"--settings", settingsPath()});
            ASSERT_TRUE(p.waitForStarted(30000));
            QString text;
            if (m.runsOn) {
                // The line, or the connection's failure that comes after it.
                EXPECT_TRUE(waitUntil([&] {
                    p.waitForReadyRead(20);
                    text += logged(p);
                    return text.contains(kWarning) || text.contains("Erro conectando");
                })) << text.toStdString();
                p.kill();
                p.waitForFinished(10000);
            } else {
                ASSERT_TRUE(p.waitForFinished(60000));
            }
            text += logged(p);
            EXPECT_EQ(text.contains(settingsPath() + " " + kWarning), mode == 0644) << text.toStdString();
        }
    }
}

// Another process of the same user cannot read the process's memory (the passwords it
// holds): its /proc files belong to root. QP_DUMPABLE=1 is the way out for debugging.
TEST_F(ProcessSecretsTest, TheProcessIsNotDumpable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as another user";
    writeSettings("[Conexao]\nServidor=127.0.0.1\nPorta=1\nSenha=segredo\n[Servidor]\nAtivar_Servidor=1\n", 0600);
    for (const QString &path : {dir.path(), settingsPath(), dir.filePath("installation.ini")})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "QP_DUMPABLE=1" : "default");
        QProcessEnvironment env = environment();
        if (allowed)
            env.insert("QP_DUMPABLE", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QP_BINARY_PATH, "--headless", "--settings",
                            settingsPath()});
        ASSERT_TRUE(p.waitForStarted(30000));
        // Any line comes after the very first thing the program does.
        QByteArray out;
        ASSERT_TRUE(waitUntil([&] {
            p.waitForReadyRead(20);
            out += p.readAll();
            return out.contains("Conectando em");
        })) << out.toStdString();
        struct stat st {};
        const QByteArray mem = "/proc/" + QByteArray::number(p.processId()) + "/mem";
        ASSERT_EQ(::stat(mem.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, allowed ? kNobody : uid_t(0));
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000))
            p.kill();
        p.waitForFinished(10000);
    }
}

} // namespace
