#pragma once

#include "base/LogSink.h"

#include <QByteArray>
#include <cstdio>

namespace qp {

// Whether this stream is connected to the systemd journal: the service manager names the
// journal's stream in $JOURNAL_STREAM (device:inode), and the stream must still be that one
// (a redirection in between makes it an ordinary file again).
bool IsJournalStream(std::FILE *stream);

// "<3>", "<4>", "<6>": the level prefix the journal reads at the start of a line and
// strips, so that `journalctl -p err` finds the lines that report errors.
QByteArray JournalPrefix(LogPriority priority);

} // namespace qp
