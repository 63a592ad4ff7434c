#pragma once

#include "app/Service.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::app {

enum class RunMode {
    Window,     // no argument: the window (headless when built without it)
    Headless,   // --headless
    ImportOnce, // --import-once
    Export,     // --export LIST
    Status,     // --status
    Help,       // --help
    Version,    // --version
};

struct CommandLine {
    RunMode mode = RunMode::Window;
    QString settingsPath;        // --settings PATH, absolute; empty: beside the executable
    QString installSettingsPath; // --install-settings PATH; empty: $QP_INSTALL_SETTINGS or the default
    QStringList exportSteps;     // --export: groups, products, barcodes, customers, salespersons, in that order
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine; // empty: `error` says what is wrong
    QString error;
};

// The arguments as the process got them (the first one is the program).
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
QString HelpText();
QString VersionText(); // "QuorPelmora " + FileVersionString

// The options of a run: installation settings (file and environment) and the timer
// intervals, which $QP_TIMER_INTERVALS ("clock,reconnect,reconnectSoon,import" in ms)
// may shorten for tests and demonstrations. Throws qp::Error with a message for the
// operator.
ServiceOptions MakeServiceOptions(const CommandLine &commandLine, const QProcessEnvironment &env);

} // namespace qp::app
