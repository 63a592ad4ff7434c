#pragma once

#include "db/Connection.h"
#include "import/ImportacaoDeVendas.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace qp::app {

// What an operator needs to know about a running service without reading its log: are the
// databases connected, is the import keeping up, when did it last run, what waits and why.
// The service keeps one up to date; the window, the headless output, `--status` and the
// service manager show it.
struct ServiceStatus {
    bool erpConnected = false;
    bool posImportConnected = false;
    bool posExportConnected = false;
    // Each connection's "user@host:port/database" and, while it is down, why (the cause,
    // the setting to mend and the server's or library's text).
    QString erpAddress, posImportAddress, posExportAddress;
    QString erpFailure, posImportFailure, posExportFailure;
    bool integrationOn = false;
    bool reconnecting = false;
    // A picture of a running service; false for the queue read by `--status` when none runs.
    bool serviceRunning = true;

    int queuedBatches = -1; // -1: not read yet
    QDateTime oldestBatch;
    QDateTime lastCycle; // the last completed import cycle
    // Since when the service could import (switched on, every connection open), and the
    // last sale or batch a running cycle finished: with the last cycle, what says whether
    // the import still moves.
    QDateTime readySince;
    QDateTime lastProgress;
    // How long the import may go without finishing a cycle before that is an error: three
    // import intervals plus the longest a cycle may wait on its server; 0: not watched.
    int cycleDeadline = 0;       // seconds
    double lastCycleSeconds = 0; // seconds
    bool queueHeldElsewhere = false;

    int salesImported = 0;      // since start
    int reductionsImported = 0; // since start
    int errors = 0;             // reports and handled exceptions since start
    QList<import::Pendencia> waiting;
    // Apart from what waits, and no problem by themselves: the sales the operator put
    // aside, the days of the last week whose check against the Z-reduction found a
    // difference, and each register's latest check.
    QList<import::VendaDeLado> putAside;
    QList<import::DiferencaDoDia> differences;
    QList<import::DiferencaDoDia> reconciliations;

    bool exporting = false;
    // The running build, the one the ERP requires, and whether only installing the
    // package can bring it (the program cannot replace itself in its directory).
    int runningBuild = 0;
    int requiredBuild = 0;
    bool updateByPackage = false;
    int pid = 0;
    QDateTime updatedAt;

    bool connected() const { return erpConnected && posImportConnected && posExportConnected; }
    // What is wrong, each in a few words: no service, the integration switched off, a
    // connection down, a reconnection, sales waiting, no cycle finished for too long, a
    // required build that only its package can install.
    QStringList problems(const QDateTime &agora = QDateTime::currentDateTime()) const;
    // All well: a running service, switched on, connected, importing, nothing waiting.
    bool healthy(const QDateTime &agora = QDateTime::currentDateTime()) const { return problems(agora).isEmpty(); }
    // Seconds since the import last moved (a finished cycle or sale, or since it could
    // start); -1 when it is not expected to move (switched off, not connected).
    qint64 secondsWithoutCycle(const QDateTime &agora) const;

    // One line, for the status bar, the tray's tooltip and the service manager.
    QString summary(const QDateTime &agora = QDateTime::currentDateTime()) const;
    // The three connections as `text` shows them, one line each: name, state, address and
    // (down) the cause.
    QStringList connectionLines() const;
    // The whole status, one fact per line, for `--status` and the headless output.
    QString text(const QDateTime &agora = QDateTime::currentDateTime()) const;

    // What changes the operator's picture (connections, the switch, what waits), not the
    // figures that move with every cycle: the headless output shows a new line only then.
    QString key() const;

    QJsonObject toJson() const;
    static ServiceStatus fromJson(const QJsonObject &json);
};

// A sale put aside, on one line, as the status and the window show it.
QString DescricaoDeLado(const import::VendaDeLado &v);

// Where a running service keeps its status for `--status`: beside its settings file.
QString StatusFilePath(const QString &settingsPath);

// A running service rewrites its status at least every minute (clock tick); one older
// than this is a service that has stopped working.
constexpr qint64 kStatusStaleSeconds = 180;

// The longest an import cycle may wait on its server without finishing a sale: a
// statement's send and its reply, each up to the connection's timeout. A cycle stalled
// longer has ended with an error (and the service reconnects).
constexpr int kCycleLimitSeconds = static_cast<int>(db::ConnectionTimeouts::kWrite + db::ConnectionTimeouts::kRead);

// ServiceStatus::cycleDeadline for an import interval.
int CycleDeadline(int importIntervalMs);

// What `--status` finds for a settings file's status file.
struct RunningStatus {
    // The status of the service running on these settings.
    std::optional<ServiceStatus> running;
    // A status file whose process is gone: killed, crashed, or the machine stopped.
    std::optional<ServiceStatus> stale;
};
RunningStatus ReadStatusFile(const QString &path);

// "2 min", "3 h 05 min", "4 d 02 h": how long ago, as an operator reads it.
QString Duration(qint64 segundos);

} // namespace qp::app
