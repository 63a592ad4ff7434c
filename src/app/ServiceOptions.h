#pragma once

#include "app/InstallSettings.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>

namespace qp::app {

// Timer intervals; only tests shorten them.
struct ServiceIntervals {
    int clockMs = 60000;        // ttTimer
    int reconnectMs = 60000;    // ttReconectarDb after a failure or a lost connection
    int reconnectSoonMs = 1000; // ttReconectarDb right after the integration is switched on
    int importMs = 10000;       // ttIntegracaoPel
};

// Where the activity log goes besides its daily file.
struct LogOutput {
    QString directory;         // the daily files; empty: the working directory
    std::FILE *echo = nullptr; // headless: every line also to this stream
    bool screenQueue = true;   // lines kept for a window (ActivityLog::takePending)
    bool processEvents = true; // pending events run at every line
};

struct ServiceOptions {
    QString executablePath; // Arquivo_QuorPelmora; empty: the running executable
    QString settingsPath;   // IniFileName; empty: executablePath with ".ini"
    InstallSettings install;
    ServiceIntervals intervals;
    std::optional<int> buildNumber; // Versao_QuorPelmora; empty: the executable's build
    LogOutput log;
    QStringList restartArguments; // what the window's restart after an update passes on
    // How the service's end starts the installed executable after an update; empty: detached,
    // with restartArguments. The headless front end replaces the process instead.
    std::function<void(const QString &executable)> restart;
    // Called between two sales of a running cycle (and between batches): a sign of life for
    // a service manager's watchdog while a long backlog is imported.
    std::function<void()> betweenSales;
};

} // namespace qp::app
