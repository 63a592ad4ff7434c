#include "app/HeadlessRun.h"

#include "app/SignalWatcher.h"

#include <QCoreApplication>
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

    service.start();
    const int code = QCoreApplication::exec();
    service.shutdown();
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

int RunExport(const QStringList &steps)
{
    Q_UNUSED(steps);
    std::fputs("QuorPelmora: A exportação ainda não está disponível nesta versão.\n", stderr);
    return 1;
}

} // namespace qp::app
