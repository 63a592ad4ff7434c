#pragma once

#include "app/ServiceOptions.h"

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
    ConfigurePos, // --configure-pos
    Help,       // --help
    Version,    // --version
};

// --configure-pos: the point-of-sale connection to store in the ERP's parameter row. The
// password never comes from the command line (every user of the machine can read it
// there): $QP_POS_PASSWORD, else a line of standard input.
struct PosConfiguration {
    QString host;     // --pos-host
    int port = 3306;  // --pos-port
    QString user;     // --pos-user
    QString importDb; // --pos-import-db
    QString exportDb; // --pos-export-db
};

struct CommandLine {
    RunMode mode = RunMode::Window;
    QString settingsPath;        // --settings PATH, absolute, an existing file; empty: the default
    QString installSettingsPath; // --install-settings PATH; empty: $QP_INSTALL_SETTINGS or the default
    QStringList exportSteps;     // --export: groups, products, barcodes, customers, salespersons, in that order
    PosConfiguration pos;        // --configure-pos
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine; // empty: `error` says what is wrong
    QString error;
};

// The arguments as the process got them (the first one is the program).
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
QString HelpText();
QString VersionText(); // "QuorPelmora " + FileVersionString

// The options of a run: the settings file (--settings, else `defaultSettingsPath`; it is
// checked: readable, an explicit one present, its numbers numbers), installation settings
// (file and environment) and the timer intervals, which $QP_TIMER_INTERVALS
// ("clock,reconnect,reconnectSoon,import" in ms) may shorten for tests and demonstrations.
// Throws qp::Error with a message for the operator.
ServiceOptions MakeServiceOptions(const CommandLine &commandLine, const QProcessEnvironment &env,
                                  const QString &defaultSettingsPath = {});

} // namespace qp::app
