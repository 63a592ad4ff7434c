// Program entry: the command line chooses the front end; the service is the same in all.
#include "app/CommandLine.h"
#include "app/HeadlessRun.h"
#include "app/Settings.h"
#include "app/WindowEntry.h"
#include "base/Errors.h"
#include "base/Journal.h"
#include "base/TimeZone.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>

namespace {

#ifdef QP_HAVE_UI
constexpr bool kWindowBuild = true;
#else
constexpr bool kWindowBuild = false;
#endif

// Converts to the locale's 8-bit encoding, since the text holds accented Portuguese, and writes by
// byte count with no newline added, so each caller's text brings its own.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// What stops the program before it starts: in the journal, at the error priority.
void printError(const QString &text)
{
    if (qp::IsJournalStream(stderr)) {
        // The journal reads a priority prefix line by line, so each line needs its own: "a\nb\n"
        // becomes two prefixed lines. Skipping empty parts keeps the final newline from producing
        // a line that holds only a prefix.
        QString prefixed;
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
            prefixed += QString::fromLatin1(qp::JournalPrefix(qp::LogPriority::Error)) + line + u'\n';
        print(stderr, prefixed);
    } else {
        print(stderr, text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    using namespace qp::app;

    qp::ReadTimeZoneOnce();

    // The process holds the databases', mail and update passwords: no core file of it, and
    // no other process of the same user reads its memory or attaches to it.
    // QP_DUMPABLE=1 leaves it dumpable, for a debugger or a core file while looking for a fault.
    const char *dumpable = std::getenv("QP_DUMPABLE");
    if (!dumpable || std::strcmp(dumpable, "1") != 0)
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.commandLine) {
        printError(QStringLiteral("QuorPelmora: %1\nUse --help para ver as opções.\n").arg(parsed.error));
        return 2;
    }
    const CommandLine &commandLine = *parsed.commandLine;
    switch (commandLine.mode) {
    case RunMode::Help:
        print(stdout, HelpText());
        return 0;
    case RunMode::Version:
        print(stdout, VersionText() + QLatin1Char('\n'));
        return 0;
    default:
        break;
    }

    // Without --settings: where this program keeps its settings (a window of a system-wide
    // install writes its own under the user's configuration directory).
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const bool window = kWindowBuild && commandLine.mode == RunMode::Window;
    const QString defaultSettings = DefaultSettingsPath(executable, kWindowBuild);
    if (window && commandLine.settingsPath.isEmpty())
        QDir().mkpath(QFileInfo(defaultSettings).absolutePath());

    ServiceOptions options;
    try {
        options = MakeServiceOptions(commandLine, QProcessEnvironment::systemEnvironment(), defaultSettings);
        options.restartArguments = arguments.mid(1);
    } catch (const qp::Error &e) {
        printError(QStringLiteral("QuorPelmora: %1\n").arg(e.message()));
        return 2;
    }

    switch (commandLine.mode) {
    case RunMode::ImportOnce:
        return RunImportOnce(options, argc, argv);
    case RunMode::Headless:
        return RunHeadless(options, argc, argv);
    case RunMode::Status:
        return RunStatus(options, argc, argv);
    case RunMode::Export:
        return RunExport(options, commandLine.exportSteps, argc, argv);
    case RunMode::ConfigurePos:
        return RunConfigurePos(options, commandLine.pos, argc, argv);
    case RunMode::Reconcile:
        return RunReconcile(options, commandLine, argc, argv);
    case RunMode::PutAside:
        return RunPutAside(options, commandLine, argc, argv);
    case RunMode::Restore:
        return RunRestore(options, commandLine, argc, argv);
    case RunMode::ListAside:
        return RunListAside(options, commandLine, argc, argv);
    default:
        break;
    }
#ifdef QP_HAVE_UI
    const auto app = CreateWindowApplication(argc, argv);
    Service service(options);
    return RunWindow(service);
#else
    print(stderr, QStringLiteral("QuorPelmora: esta compilação não tem a janela; executando sem janela (--headless).\n"));
    return RunHeadless(options, argc, argv);
#endif
}
