#include "base/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// A regular file, in blocking mode again (it was opened without blocking, so that a pipe
// planted under the name cannot hold the open).
bool regularFile(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

int OpenAppendNoFollow(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(name.constData(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            // Made here, so owner-only, whatever the umask took away or left.
            fd = ::open(name.constData(), kFlags | O_CREAT | O_EXCL, kOwnerOnly);
            if (fd < 0 && errno == EEXIST)
                continue; // made by someone else meanwhile: opened as it is, next time round
            if (fd >= 0 && ::fchmod(fd, kOwnerOnly) != 0) {
                const int err = errno;
                ::close(fd);
                errno = err;
                return -1;
            }
        }
        if (fd < 0)
            return -1;
        if (!regularFile(fd)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }
    return -1;
}

bool ReplaceFileNoFollow(const QString &path, const QByteArray &data, QString *error)
{
    const auto fail = [error](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // A new name of its own, made exclusively: nothing planted can stand in for it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("não foi possível criar o arquivo temporário de ") + path);
    bool ok = ::fchmod(fd, kOwnerOnly) == 0;
    int err = ok ? 0 : errno;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            err = n < 0 ? errno : EIO;
        } else {
            written += n;
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        errno = err;
        return fail(QStringLiteral("não foi possível gravar ") + path);
    }
    // The directory entry is replaced: a link under the name goes, its target stays as it was.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        errno = renameError;
        return fail(QStringLiteral("não foi possível substituir ") + path);
    }
    return true;
}

} // namespace qp
