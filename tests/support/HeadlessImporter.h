#pragma once

// The built program run as `QuorPelmora --headless --settings FILE` on the scratch ERP
// database, with a settings file of its own.
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <signal.h>

namespace qp::test {

// `QuorPelmora --headless` with the integration switched on and an import cycle every
// 100 ms. Its output goes to a file: a pipe nobody reads during a long backlog would
// block it.
class HeadlessImporter {
public:
    // `environment`: variables set on top of the inherited ones and the defaults below.
    explicit HeadlessImporter(const QString &erpDatabase, const QMap<QString, QString> &environment = {})
    {
        const qp::test::ServerParams s = qp::test::serverParams();
        QFile settings(m_dir.filePath("QuorPelmora.ini"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                                   "[Servidor]\nAtivar_Servidor=1\n")
                               .arg(s.host)
                               .arg(s.port)
                               .arg(erpDatabase, s.user, s.password)
                               .toUtf8());
        }
        QFile install(m_dir.filePath("installation.ini"));
        if (install.open(QIODevice::WriteOnly)) {
            install.write("");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", install.fileName());
        // clock, reconnection, reconnection after switching on, import
        env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
        for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
            env.insert(it.key(), it.value());
        }
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath("output.txt"));
    }
    ~HeadlessImporter()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The settings file's "Ativar_Servidor" before start(): 0 starts the service switched off.
    void setAtivarServidor(bool on)
    {
        QFile f(settingsPath());
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray text = f.readAll();
        f.close();
        text.replace(on ? "Ativar_Servidor=0" : "Ativar_Servidor=1", on ? "Ativar_Servidor=1" : "Ativar_Servidor=0");
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    bool start()
    {
        m_process.start(QP_BINARY_PATH, {"--headless", "--settings", m_dir.filePath("QuorPelmora.ini")});
        return m_process.waitForStarted(30000);
    }
    // Asks the process itself: without an event loop the state is not kept up to date.
    bool running() { return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0); }

    // False when the time is up before `done` holds.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    // SIGTERM; the milliseconds it took to end, -1 when it was still running 10 s later.
    qint64 terminate()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(10000);
        const qint64 took = elapsed.elapsed();
        return ended ? took : -1;
    }
    // Ends it at once, as `kill -9` or a crash would: nothing cleans up.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Stops and continues it (SIGSTOP, SIGCONT): alive, but not working.
    void pause(bool paused) { ::kill(static_cast<pid_t>(m_process.processId()), paused ? SIGSTOP : SIGCONT); }
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    QString settingsPath() const { return m_dir.filePath("QuorPelmora.ini"); }
    QString output() const
    {
        QFile f(m_dir.filePath("output.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace qp::test
