/*
 * Recognises a stream wired to the systemd journal and builds the level prefix for a line.
 */
#include "base/Journal.h"

#include <sys/stat.h>

namespace qp {

bool IsJournalStream(std::FILE *stream)
{
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = value.indexOf(':');
    // A colon at -1 means the variable is unset or malformed, at 0 that the device number is
    // missing.
    if (!stream || colon <= 0)
        return false;
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = value.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = value.mid(colon + 1).toULongLong(&inodeOk);
    struct stat st {};
    if (!deviceOk || !inodeOk || ::fstat(::fileno(stream), &st) != 0)
        return false;
    // An inode number is unique only within its device, so both must match.
    return static_cast<qulonglong>(st.st_dev) == device && static_cast<qulonglong>(st.st_ino) == inode;
}

QByteArray JournalPrefix(LogPriority priority) { return '<' + QByteArray::number(static_cast<int>(priority)) + '>'; }

} // namespace qp
