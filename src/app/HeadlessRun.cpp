#include "app/HeadlessRun.h"

#include "app/Metrics.h"
#include "base/Errors.h"
#include "app/SignalWatcher.h"
#include "app/SystemdNotifier.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

namespace qp::app {

int RunHeadless(const ServiceOptions &options, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SignalWatcher watcher;
    Service service(options);
    service.log().setEcho(stdout);
    service.log().setScreenQueue(false); // no window takes the lines

    // Whatever handler is running finishes first; the connections close once the loop
    // has returned, never under running work.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [&service] {
        service.requestStop(); // a running import cycle ends after its current sale
        QCoreApplication::quit();
    });
    QObject::connect(&service, &Service::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The operator's picture on standard output whenever it changes (not at every cycle).
    QString shown;
    QObject::connect(&service, &Service::statusChanged, &app, [&service, &shown] {
        const QString key = service.status().chave();
        if (key == shown)
            return;
        shown = key;
        const QByteArray line = (QStringLiteral("Situação: ") + service.status().resumo() + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
    });

    // The service manager (systemd): ready before the start-up connects, so that a database
    // that is down does not fail the unit; the status line; watchdog pings from the loop and
    // between two sales of a long cycle.
    SystemdNotifier notifier;
    QObject::connect(&service, &Service::statusChanged, &notifier,
                     [&service, &notifier] { notifier.setStatus(service.status().resumo()); });
    service.setBetweenSales([&notifier] { notifier.keepAlive(); });
    notifier.start();

    service.setStatusFileEnabled(true);
    service.start();
    const std::unique_ptr<Metrics> metrics = Metrics::Start(service); // after the log file is open
    const int code = QCoreApplication::exec();
    notifier.stopping();
    service.shutdown();
    service.setStatusFileEnabled(false);
    SignalWatcher::cancelDeadline();
    return code;
}

int RunImportOnce(const ServiceOptions &options, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(options);
    service.log().setEcho(stdout);
    service.log().setScreenQueue(false); // no window takes the lines
    service.log().setProcessEvents(false);
    service.log().setScreenQueue(false);
    return service.importOnce();
}

int RunStatus(const ServiceOptions &options, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString settingsPath = options.settingsPath;
    const auto print = [](const QString &text) {
        const QByteArray bytes = (text + u'\n').toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    };
    if (const std::optional<ServiceStatus> running = ReadRunningStatus(StatusFilePath(settingsPath))) {
        print(QStringLiteral("Serviço em execução (PID %1), situação de %2:")
                  .arg(running->pid)
                  .arg(running->atualizadoEm.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
        print(running->texto());
        const qint64 idade = running->atualizadoEm.secsTo(QDateTime::currentDateTime());
        if (idade > kStatusStaleSeconds) {
            print(QStringLiteral("ATENÇÃO: o serviço não atualiza a sua situação há %1.").arg(Duracao(idade)));
            return 1;
        }
        return running->saudavel() ? 0 : 1;
    }

    // Nobody runs on these settings: what the databases say of the queue.
    print(QStringLiteral("Nenhum serviço em execução com ") + settingsPath + u'.');
    Service service(options);
    service.log().setScreenQueue(false);
    service.log().setProcessEvents(false);
    const ServiceStatus s = service.readQueueStatus();
    print(s.texto());
    return s.conectado() ? 0 : 1;
}

int RunExport(const ServiceOptions &options, const QStringList &steps, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(options);
    service.log().setEcho(stdout);
    service.log().setScreenQueue(false); // no window takes the lines
    try {
        service.log().Abre_Arquivo_Log();
    } catch (const Error &e) {
        service.AppEx(e.message());
    }
    // Connected as the service connects: the ERP from the settings file, the point of sale
    // from the ERP's parameter row.
    int code = 1;
    if (service.databases().Conecta_DB_Quor(
            service.settings().readConnection(service.installation().erpPasswordDefault)))
        code = service.runExport(steps);
    service.databases().closeAll();
    service.log().Fecha_Arquivo_Log();
    return code;
}

} // namespace qp::app
