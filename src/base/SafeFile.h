#pragma once

#include <QByteArray>
#include <QString>

// Files this program writes under names that someone else may have planted beforehand (the
// working directory, the settings file's directory): never written through a symbolic link,
// and readable by their owner only (0600) when created, whatever the umask.
namespace qp {

// Opens `path` for appending, creating it 0600 when missing. A symbolic link, or anything
// else than a regular file, under that name is refused (errno ELOOP, or EINVAL for a pipe,
// a device...). Returns the descriptor (close-on-exec), or -1 with errno set.
int OpenAppendNoFollow(const QString &path);

// Replaces `path` with `data`: written whole into a new 0600 file beside it, then renamed
// over it, so that a reader finds the old content or the new, and a link under either name
// is replaced, never followed. False, with the reason in `error`, when it cannot.
bool ReplaceFileNoFollow(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace qp
