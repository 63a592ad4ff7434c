#pragma once

#include "app/ServiceOptions.h"

#include <QDate>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::app {

enum class RunMode {
    Window,       // no argument: the window (headless when built without it)
    Headless,     // --headless
    ImportOnce,   // --import-once
    Export,       // --export LIST
    Status,       // --status
    ConfigurePos, // --configure-pos
    Reconcile,    // --reconcile
    PutAside,     // --put-aside BATCH
    Restore,      // --restore ID
    ListAside,    // --list-aside
    Help,         // --help
    Version,      // --version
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
    // --reconcile: the days checked, both included (--day, or --from and --to; by default
    // the last seven days, today included); --json for --reconcile and --list-aside.
    QDate from;
    QDate to;
    bool json = false;
    // --put-aside: the batch, its coupon (every sale of the batch without it), the reason.
    QString batch;
    std::optional<qint64> coupon;
    QString reason;
    qint64 asideId = 0; // --restore
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine; // empty: `error` says what is wrong
    QString error;
};

// The arguments as the process got them (the first one is the program).
// `today` is the day "the last seven days" end with.
ParsedCommandLine ParseCommandLine(const QStringList &arguments, const QDate &today = QDate::currentDate());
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
