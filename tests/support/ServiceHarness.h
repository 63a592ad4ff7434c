#pragma once

// A Service on scratch databases, with its settings file and log in a temporary directory,
// for the tests of the service's states and timers. Needs a QCoreApplication.
#include "TestServer.h"
#include "app/Service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace qp::test {

// Runs the event loop until `done` holds or the time is up; true when it holds.
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Keeps the event loop running for a while (for "nothing happens" checks).
inline void Idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ServiceHarness {
public:
    ServiceHarness()
    {
        const ServerParams s = serverParams();
        dbs.erpSql().exec(QStringLiteral("INSERT INTO sis_Parametros (Id_Parametro, Servidor_Pelmora, Porta_Pelmora, "
                                         "Usuario_Pelmora, Senha_Pelmora, DB_Importa_Pelmora, DB_Exporta_Pelmora, "
                                         "Versao_Integracao_Pelmora) VALUES (1, '%1', %2, '%3', '%4', '%5', '%6', 0);"
                                         "INSERT INTO sis_Lojas (Id_Loja) VALUES (1)")
                              .arg(s.host)
                              .arg(s.port)
                              .arg(s.user, s.password, dbs.importa, dbs.exporta));
    }

    // The settings file: the scratch ERP (or `port` instead of the server's own), the switch.
    void writeSettings(bool ativarServidor, int port = 0, const QByteArray &extra = {})
    {
        const db::ConnectionParams erp = connectionParams(dbs.erp);
        QFile f(settingsPath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                               "[Servidor]\nAtivar_Servidor=%6\n")
                    .arg(erp.host)
                    .arg(port ? port : erp.port)
                    .arg(erp.database, erp.user, erp.password)
                    .arg(ativarServidor ? 1 : 0)
                    .toUtf8() +
                extra);
    }

    QString settingsPath() const { return dir.filePath(QStringLiteral("QuorPelmora.ini")); }

    static app::ServiceIntervals shortIntervals()
    {
        app::ServiceIntervals i;
        i.clockMs = 60000;
        i.reconnectMs = 150;
        i.reconnectSoonMs = 50;
        i.importMs = 20;
        return i;
    }

    // Creates the service (not started); log lines are collected in `lines`.
    app::Service &make(app::ServiceIntervals intervals = shortIntervals(), const QString &executable = {})
    {
        app::ServiceOptions o;
        o.executablePath = executable.isEmpty() ? dir.filePath(QStringLiteral("QuorPelmora")) : executable;
        o.settingsPath = settingsPath();
        o.intervals = intervals;
        o.install = install;
        o.restartArguments = restartArguments;
        o.buildNumber = 5;
        o.log.directory = logDirectory.isEmpty() ? dir.path() : logDirectory;
        service = std::make_unique<app::Service>(o);
        QObject::connect(&service->log(), &log::ActivityLog::flushRequested, service.get(), [this] { collect(); });
        QObject::connect(service.get(), &app::Service::startupFinished, service.get(), [this](bool ok) {
            startupDone = true;
            startupConnected = ok;
        });
        QObject::connect(&service->view(), &app::ServiceView::hideToTrayRequested, service.get(), [this] { ++hideRequests; });
        service->scheduler().setImportCycle([this] {
            ++cycles;
            events << QStringLiteral("cycle");
            return cycleHook ? cycleHook() : import::RelatorioDoCiclo{};
        });
        if (!realVersionCheck) {
            service->scheduler().setVersionCheck([this] {
                ++versionChecks;
                events << QStringLiteral("version");
                return versionCheckResult;
            });
        }
        return *service;
    }

    void collect()
    {
        for (const QString &line : service->log().takePending())
            lines << line.mid(15); // "dd/mm hh:nn -> "
    }

    // Index of the first line equal to `text` from `from` on, -1 when none.
    int lineIndex(const QString &text, int from = 0)
    {
        collect();
        for (int i = from; i < lines.size(); ++i) {
            if (lines[i] == text)
                return i;
        }
        return -1;
    }
    int countLines(const QString &text)
    {
        collect();
        return static_cast<int>(lines.count(text));
    }
    bool waitForLine(const QString &text, int from = 0, int timeoutMs = 30000)
    {
        return WaitUntil([&] { return lineIndex(text, from) >= 0; }, timeoutMs);
    }

    bool allOpen() const { return service->connections().allOpen(); }

    QTemporaryDir dir;
    ScratchDatabases dbs;
    app::InstallSettings install;  // what make() gives the service
    QString logDirectory;          // the daily log files; empty: dir
    bool realVersionCheck = false; // keep the service's own self-update check
    QStringList restartArguments;  // what the window's restart after an update passes on
    std::unique_ptr<app::Service> service;
    QStringList lines;
    QStringList events; // "cycle" and "version", in the order they ran
    int cycles = 0;
    int versionChecks = 0;
    int hideRequests = 0;
    bool versionCheckResult = false;
    bool startupDone = false;
    bool startupConnected = false;
    std::function<import::RelatorioDoCiclo()> cycleHook;
};

} // namespace qp::test
