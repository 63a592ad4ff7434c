// The desktop front end's entry: the application object, the window over the service,
// the event loop.
#include "app/WindowEntry.h"

#include "app/Metrics.h"
#include "app/Service.h"
#include "app/ui/MainWindow.h"

#include <QApplication>

namespace qp::app {

std::unique_ptr<QCoreApplication> CreateWindowApplication(int &argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    // The application's title captions the core's message boxes that bring none. It is not
    // the display name: Qt would append that to every window caption, and the captions
    // are the service's own; nor the application name, which names files and must stay
    // free of "/".
    QApplication::setApplicationName(QStringLiteral("QuorPelmora"));
    // The window hides to the tray; only an allowed close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

int RunWindow(Service &service)
{
    ui::MainWindow window(service);
    QObject::connect(&window, &ui::MainWindow::closed, &window, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    // An installed update ends the program: the close needs no password then, and the
    // service's destruction starts the new build.
    QObject::connect(&service, &Service::quitRequested, &window, [&window] {
        if (!window.close())
            QCoreApplication::exit(0);
    }, Qt::QueuedConnection);

    service.start();
    const std::unique_ptr<Metrics> metrics = Metrics::Start(service); // after the log file is open
    window.show();
    return QApplication::exec();
}

} // namespace qp::app
