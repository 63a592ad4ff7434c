#pragma once

// A store for the end-to-end update tests: the scratch ERP with its point-of-sale
// databases, a real FTP server (TLS on both connections unless told otherwise) holding the
// signed release of the next build, and a program folder with a copy of the built program,
// its settings and its installation settings. The program runs headless with its output
// in a file (a pipe nobody reads would block it).
#include "FtpTestServer.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "UpdateRelease.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <signal.h>

namespace qp::test {

// True once `done` holds; false when the time is up first.
inline bool PollUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// One run of the program.
class ProgramRun {
public:
    ProgramRun(const QString &program, const QStringList &arguments, const QString &workDir, const QProcessEnvironment &env,
               const QString &outputFile)
        : m_outputFile(outputFile)
    {
        QFile::remove(outputFile);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(outputFile);
        m_process.start(program, arguments);
        m_process.waitForStarted(30000);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    QString output() const
    {
        QFile f(m_outputFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitForOutput(const QString &text, int timeoutMs = 60000)
    {
        return PollUntil([&] { return output().contains(text) || !running(); }, timeoutMs) && output().contains(text);
    }
    bool running() { return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0); }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    bool waitForEnd(int timeoutMs = 60000) { return m_process.waitForFinished(timeoutMs); }
    // The exit code of a normal end; -1 after a signal.
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }

private:
    QString m_outputFile;
    QProcess m_process;
};

class UpdateSite {
public:
    static constexpr const char *kUser = "quorvane";
    static constexpr const char *kPassword = "segredo-ftp";

    explicit UpdateSite(FtpTestServer::Options ftpOptions = {}, const QString &extraUpdateSettings = {})
    {
        SeedStore(dbs);
        if (!ftp.start(kUser, kPassword, ftpOptions)) {
            error = "FTP server: " + ftp.error();
            return;
        }
        key = MakeReleaseKey(release.filePath("chave"));
        QFile::copy(QP_BINARY_PATH, exe());
        QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(dir.filePath("LEIAME.txt"), "leiame antigo");

        const db::ConnectionParams erp = connectionParams(dbs.erp);
        WriteFile(settingsPath(), QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                                          "[Servidor]\nAtivar_Servidor=1\n")
                                      .arg(erp.host)
                                      .arg(erp.port)
                                      .arg(erp.database, erp.user, erp.password)
                                      .toUtf8());
        WriteFile(installPath(), QString("[Update]\nUser=%1\nPassword=%2\nPort=%3\nPublicKeyFile=%4\nCAFile=%5\n%6")
                                     .arg(kUser, kPassword)
                                     .arg(ftp.port())
                                     .arg(key.publicKey, ftp.caFile(), extraUpdateSettings)
                                     .toUtf8());
        QFile::setPermissions(installPath(), QFile::ReadOwner | QFile::WriteOwner);
        nextBuild = ReadFile(QP_NEXT_BINARY_PATH);
        oldBuild = ReadFile(QP_BINARY_PATH);
        if (key.publicKey.isEmpty() || nextBuild.isEmpty() || oldBuild.isEmpty())
            error = "release key or binaries missing";
    }

    QString exe() const { return dir.filePath("QuorPelmora"); }
    QString settingsPath() const { return dir.filePath("QuorPelmora.ini"); }
    QString installPath() const { return release.filePath("installation.ini"); }
    QString stagingPath() const { return dir.filePath(".QuorPelmora_atualizacao"); }

    // The next build with a read-me of its own, signed, on the server.
    void publishNextBuild()
    {
        const QString zip = release.filePath("QuorPelmora.zip");
        WriteZip(zip, {{"QuorPelmora", nextBuild, ZipEntry::Kind::File, 0755},
                       {"LEIAME.txt", "novidades", ZipEntry::Kind::File, 0644}});
        SignRelease(key, zip, QP_NEXT_BUILD);
        ftp.put("bin/QuorPelmora.zip", ReadFile(zip));
        ftp.put("bin/QuorPelmora.zip.sig", ReadFile(zip + ".sig"));
    }
    void require(int build) { dbs.erpSql().exec(QString("UPDATE sis_Parametros SET Versao_Integracao_Pelmora = %1").arg(build)); }

    // `QuorPelmora --headless --settings FILE` in the program folder, on short timers.
    std::unique_ptr<ProgramRun> start(const QMap<QString, QString> &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", installPath());
        env.insert("QP_TIMER_INTERVALS", "200,300,100,100"); // clock, reconnection, after switching on, import
        for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        return std::make_unique<ProgramRun>(exe(), QStringList{"--headless", "--settings", settingsPath()}, dir.path(), env,
                                            release.filePath(QString("saida-%1.txt").arg(++m_runs)));
    }

    // `QuorPelmora --status` for this store: exit code and text.
    std::pair<int, QString> status()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QP_INSTALL_SETTINGS", installPath());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(exe(), {"--status", "--settings", settingsPath()});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return {-1, {}};
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }

    ScratchDatabases dbs;
    QTemporaryDir dir;     // the program folder
    QTemporaryDir release; // keys, the release, the installation settings, outputs
    FtpTestServer ftp;
    ReleaseKey key;
    QByteArray oldBuild;
    QByteArray nextBuild;
    QString error; // empty when the site is ready

private:
    int m_runs = 0;
};

} // namespace qp::test
