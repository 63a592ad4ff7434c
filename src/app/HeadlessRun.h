#pragma once

#include "app/CommandLine.h"
#include "app/Service.h"

#include <QStringList>

// The front ends without a window.
namespace qp::app {

// --headless: the service on a QCoreApplication, log lines also on standard output.
// SIGTERM or SIGINT stops the timers and ends the loop; the connections are then closed
// and the log file flushed and closed. Returns the loop's exit code. After an installed
// update the process ends the same way and then replaces itself (execv, same arguments,
// no descriptor inherited) with the new executable.
int RunHeadless(const ServiceOptions &options, int &argc, char **argv);

// --import-once: Service::importOnce() with the log also on standard output.
int RunImportOnce(const ServiceOptions &options, int &argc, char **argv);

// --status: the status of the running service of these settings, or without one the
// queue read from the databases. 0 all well; 1 no service runs on these settings (none
// started, or it was killed), the integration is switched off, a connection is down,
// something waits in error, no import cycle finished for too long, or the service no
// longer updates its status.
int RunStatus(const ServiceOptions &options, int &argc, char **argv);

// --export LIST: connects as the service does and runs one export of the steps (already
// validated), the log also on standard output; Service::runExport's exit status, 1 when
// the connection fails.
int RunExport(const ServiceOptions &options, const QStringList &steps, int &argc, char **argv);

// --configure-pos: Service::configurePos with the log on standard output; the password
// from $QP_POS_PASSWORD, else one line of standard input (asked for, without echo, when
// that is a terminal). 2 when no password comes.
int RunConfigurePos(const ServiceOptions &options, const PosConfiguration &pos, int &argc, char **argv);

// The operator's commands (Service::reconcile, putAside, restoreAside, listAside). The
// check and the list print on standard output alone (JSON stays JSON), their log only in
// the daily file; a put-aside or restore shows its log on standard output, as
// --import-once does.
int RunReconcile(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv);
int RunPutAside(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv);
int RunRestore(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv);
int RunListAside(const ServiceOptions &options, const CommandLine &commandLine, int &argc, char **argv);

} // namespace qp::app
