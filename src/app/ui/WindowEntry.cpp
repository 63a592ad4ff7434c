// The desktop front end's entry: the application object, the window over the service,
// the event loop.
#include "app/WindowEntry.h"

#include "app/Metrics.h"
#include "app/Service.h"
#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace qp::app {

namespace {

// What the platform said while the window's application was being made: kept back, and
// shown only if no window can be made at all.
QStringList g_platformMessages;
QtMessageHandler g_previousHandler = nullptr;

void platformMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_platformMessages << message;
        return;
    }
    // No display to open (started over SSH, from a service, in a console): the platform
    // would abort the program and advise reinstalling it. Say what is wrong instead.
    (void)context;
    QString text = QStringLiteral("QuorPelmora: não há uma tela gráfica disponível para a janela (DISPLAY ou WAYLAND_DISPLAY); "
                                  "em um servidor ou por SSH, use QuorPelmora --headless (ou --status, --import-once).\n");
    for (const QString &detail : std::as_const(g_platformMessages))
        text += QStringLiteral("  ") + detail + u'\n';
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

std::unique_ptr<QCoreApplication> CreateWindowApplication(int &argc, char **argv)
{
    g_previousHandler = qInstallMessageHandler(platformMessageHandler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    // A window could be made after all: what the platform said goes where it always goes.
    for (const QString &message : std::as_const(g_platformMessages))
        qWarning().noquote() << message;
    g_platformMessages.clear();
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
    QObject::connect(
        &window, &ui::MainWindow::closed, &window, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // An installed update ends the program: the close needs no password then, and the
    // service's destruction starts the new build.
    QObject::connect(
        &service, &Service::quitRequested, &window,
        [&window] {
            if (!window.close())
                QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);

    service.start();
    const std::unique_ptr<Metrics> metrics = Metrics::Start(service); // after the log file is open
    window.show();
    return QApplication::exec();
}

} // namespace qp::app
