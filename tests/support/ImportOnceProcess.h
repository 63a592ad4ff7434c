#pragma once

// The built program run as `QuorPelmora --import-once --settings FILE` on the scratch
// databases: the settings file names the ERP database of the test, the program works in a
// directory of its own (its log file goes there) and prints its log on standard output.
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace qp::test {

class ImportOnceProcess {
public:
    explicit ImportOnceProcess(const QString &erpDatabase)
    {
        const ServerParams server = serverParams();
        QFile settings(settingsPath());
        if (settings.open(QIODevice::WriteOnly)) {
            QTextStream out(&settings);
            out << "[Conexao]\nServidor=" << server.host << "\nPorta=" << server.port << "\nBase_Dados=" << erpDatabase
                << "\nUsuario=" << server.user << "\nSenha=" << server.password << "\n";
        }
        QFile install(m_dir.filePath("installation.ini"));
        if (install.open(QIODevice::WriteOnly)) {
            install.write("");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", install.fileName());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ImportOnceProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString settingsPath() const { return m_dir.filePath("QuorPelmora.ini"); }

    void start()
    {
        m_output.clear();
        m_process.start(QP_BINARY_PATH, {"--import-once", "--settings", settingsPath()});
        m_process.waitForStarted(30000);
    }
    // True when the run ended by itself within the time.
    bool waitForFinished(int ms)
    {
        const bool done = m_process.waitForFinished(ms);
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return done;
    }
    // SIGKILL: the program gets no chance to finish anything.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
        m_output += QString::fromLocal8Bit(m_process.readAll());
    }
    // Runs to the end; the exit code (-1 when it crashed or did not end in time).
    int run(int timeoutMs = 600000)
    {
        start();
        if (!waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return m_process.exitCode();
    }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    const QString &output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_output;
};

} // namespace qp::test
