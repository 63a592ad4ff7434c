#include "app/HeadlessRun.h"

#include "app/Metrics.h"
#include "app/SignalWatcher.h"
#include "app/SystemdNotifier.h"
#include "base/Errors.h"
#include "base/Journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/close_range.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qp::app {

namespace {

// No window takes the lines: they go to standard output besides the daily file.
ServiceOptions consoleOptions(ServiceOptions options, bool processEvents)
{
    options.log.echo = stdout;
    options.log.screenQueue = false;
    options.log.processEvents = processEvents;
    return options;
}

// Nothing this process opened may reach the new executable: a database socket, the log
// file or the metrics port left open would outlive their owner.
void closeOnExecAll()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || fd < 3)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// After an update the process becomes the new executable with the same arguments, so that
// a service manager keeps watching one process. Returns only when that fails.
int replaceProcess(const QString &executable, char **argv)
{
    std::fflush(nullptr);
    closeOnExecAll();
    const QByteArray path = QFile::encodeName(executable);
    ::execv(path.constData(), argv);
    const QByteArray message = QStringLiteral("QuorPelmora: não foi possível iniciar %1: %2\n")
                                   .arg(executable, QString::fromLocal8Bit(std::strerror(errno)))
                                   .toLocal8Bit();
    std::fwrite(message.constData(), 1, static_cast<std::size_t>(message.size()), stderr);
    return 1;
}

// The headless run itself; `restartWith` names the installed executable when an update
// ended it.
int runHeadlessLoop(const ServiceOptions &options, int &argc, char **argv, QString &restartWith)
{
    QCoreApplication app(argc, argv);
    SignalWatcher watcher;
    // The service manager (systemd): ready before the start-up connects, so that a database
    // that is down does not fail the unit; the status line; watchdog pings from the loop and
    // between two sales of a long cycle.
    SystemdNotifier notifier;
    ServiceOptions headless = consoleOptions(options, true);
    headless.restart = [&restartWith](const QString &executable) { restartWith = executable; };
    headless.betweenSales = [&notifier] { notifier.keepAlive(); };
    Service service(headless);

    // Whatever handler is running finishes first; the connections close once the loop
    // has returned, never under running work.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [&service] {
        service.requestStop(); // a running import cycle ends after its current sale
        QCoreApplication::quit();
    });
    QObject::connect(&service, &Service::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The operator's picture on standard output whenever it changes (not at every cycle).
    QString shown;
    const bool journal = IsJournalStream(stdout);
    QObject::connect(&service, &Service::statusChanged, &app, [&service, &shown, journal] {
        const QString key = service.status().key();
        if (key == shown)
            return;
        shown = key;
        QByteArray line = (QStringLiteral("Situação: ") + service.status().summary() + u'\n').toUtf8();
        if (journal)
            line.prepend(JournalPrefix(service.status().healthy() ? LogPriority::Info : LogPriority::Warning));
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
    });

    QObject::connect(&service, &Service::statusChanged, &notifier,
                     [&service, &notifier] { notifier.setStatus(service.status().summary()); });
    notifier.start();

    service.statusTracker().setFileEnabled(true);
    service.start();
    const std::unique_ptr<Metrics> metrics = Metrics::Start(service); // after the log file is open
    const int exitCode = QCoreApplication::exec();
    // A signal that came while an update was being installed may still wait behind the
    // update's own end of the loop: it is a stop all the same, and no restart follows.
    if (SignalWatcher::terminationPending())
        service.requestStop();
    if (service.state().Reiniciar_Sistema && !service.state().stopRequested)
        notifier.reloading(); // the same process comes back as the new build
    else
        notifier.stopping();
    service.shutdown();
    service.statusTracker().setFileEnabled(false);
    SignalWatcher::cancelDeadline();
    return exitCode;
}

// One line of standard input, without its line end; empty when none came. A terminal is
// asked for it on standard error and does not echo it.
std::optional<QString> readPassword(const QString &prompt)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        const QByteArray text = prompt.toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line)) || !line.empty();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

int RunHeadless(const ServiceOptions &options, int &argc, char **argv)
{
    QString restartWith;
    const int code = runHeadlessLoop(options, argc, argv, restartWith);
    // The service, its connections and the application are gone by now.
    if (!restartWith.isEmpty())
        return replaceProcess(restartWith, argv);
    return code;
}

int RunImportOnce(const ServiceOptions &options, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(consoleOptions(options, false));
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
    for (const QString &warning : FileWarnings(options)) {
        const QByteArray bytes = (warning + u'\n').toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    }
    const RunningStatus file = ReadStatusFile(StatusFilePath(settingsPath));
    if (file.running) {
        const ServiceStatus &running = *file.running;
        const QDateTime agora = QDateTime::currentDateTime();
        print(QStringLiteral("Serviço em execução (PID %1), situação de %2:")
                  .arg(running.pid)
                  .arg(running.updatedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
        const qint64 idade = running.updatedAt.isValid() ? running.updatedAt.secsTo(agora) : kStatusStaleSeconds + 1;
        if (idade > kStatusStaleSeconds) {
            // A process that no longer rewrites its status tells nothing current.
            print(QStringLiteral("Situação: ATENÇÃO - o serviço não atualiza a sua situação há %1").arg(Duration(idade)));
            print(running.text(agora).section(u'\n', 1));
            return 1;
        }
        print(running.text(agora));
        return running.healthy(agora) ? 0 : 1;
    }

    // Nobody runs on these settings: say so, and what the databases say of the queue.
    if (file.stale) {
        print(QStringLiteral("O serviço com estas configurações (PID %1) terminou sem encerrar normalmente (morto ou "
                             "interrompido); a sua última situação é de %2.")
                  .arg(file.stale->pid)
                  .arg(file.stale->updatedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
    }
    print(QStringLiteral("Nenhum serviço em execução com ") + settingsPath + u'.');
    ServiceOptions quiet = options;
    quiet.log.screenQueue = false;
    quiet.log.processEvents = false;
    Service service(quiet);
    const ServiceStatus s = service.readQueueStatus();
    print(s.text());
    return 1;
}

int RunExport(const ServiceOptions &options, const QStringList &steps, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // SIGTERM or SIGINT is "Cancelar": the run ends between two rows, the rows read so far
    // are written and stay, no closing row (exit status 1). Writing a pending statement
    // takes a moment, hence a longer deadline than the service's before the forced end.
    constexpr int kExportStopDeadlineMs = 30000;
    SignalWatcher watcher(kExportStopDeadlineMs);
    Service service(consoleOptions(options, true));
    bool terminated = false;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &service, [&service, &terminated] {
        terminated = true;
        if (service.state().Exportando_Dados)
            service.cancelExport();
    });
    // A signal taken before the run began (while connecting) cancels it as it starts.
    QObject::connect(&service.view(), &ServiceView::progressChanged, &service, [&service, &terminated] {
        if (terminated && service.state().Exportando_Dados && !service.state().CancelarPel)
            service.cancelExport();
    });
    const int code = service.exportOnce(steps);
    SignalWatcher::cancelDeadline();
    return terminated ? 1 : code;
}

} // namespace qp::app

namespace qp::app {

int RunConfigurePos(const ServiceOptions &options, const PosConfiguration &pos, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    db::PosConnectionFields fields;
    fields.servidor = pos.host;
    fields.porta = pos.port;
    fields.usuario = pos.user;
    fields.bancoImportacao = pos.importDb;
    fields.bancoExportacao = pos.exportDb;
    if (qEnvironmentVariableIsSet("QP_POS_PASSWORD")) {
        fields.senha = qEnvironmentVariable("QP_POS_PASSWORD");
    } else {
        const std::optional<QString> password =
            readPassword(QStringLiteral("Senha do usuário %1 nos bancos do Pelmora: ").arg(pos.user));
        if (!password) {
            const QByteArray text = QStringLiteral("QuorPelmora: --configure-pos: a senha não foi informada "
                                                   "($QP_POS_PASSWORD ou uma linha da entrada padrão)\n")
                                        .toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
            return 2;
        }
        fields.senha = *password;
    }
    Service service(consoleOptions(options, false));
    return service.configurePos(fields);
}

namespace {

// Without echo: what the command prints is its output and nothing else.
ServiceOptions quietOptions(ServiceOptions options)
{
    options.log.echo = nullptr;
    options.log.screenQueue = false;
    options.log.processEvents = false;
    return options;
}

int printed(const OperatorOutput &out, const char *command)
{
    const QByteArray text = out.text.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    if (!out.error.isEmpty()) {
        const QByteArray error =
            (QStringLiteral("QuorPelmora: ") + QLatin1String(command) + QStringLiteral(": ") + out.error + u'\n').toUtf8();
        std::fwrite(error.constData(), 1, static_cast<std::size_t>(error.size()), stderr);
    }
    return out.exitCode;
}

} // namespace

int RunReconcile(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(quietOptions(options));
    return printed(service.reconcile(commandLine.from, commandLine.to, commandLine.json), "--reconcile");
}

int RunListAside(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(quietOptions(options));
    return printed(service.listAside(commandLine.json), "--list-aside");
}

int RunPutAside(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(consoleOptions(options, false));
    return service.putAside(commandLine.batch, commandLine.coupon, commandLine.reason);
}

int RunRestore(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Service service(consoleOptions(options, false));
    return service.restoreAside(commandLine.asideId);
}

} // namespace qp::app
