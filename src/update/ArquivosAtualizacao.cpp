/*
 * Wrappers over POSIX calls in which existence, folder test and removal all rest on one lstat
 * lookup, so a symbolic link is judged as a link and not by its target. Syncing and creating a
 * folder turn a failed call into an Error that carries the system's text.
 */
#include "update/ArquivosAtualizacao.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::update {
namespace {

QString erroDoSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool lstatDe(const QString &caminho, struct stat *st) { return ::lstat(QFile::encodeName(caminho).constData(), st) == 0; }

} // namespace

bool existeNome(const QString &caminho)
{
    struct stat st;
    return lstatDe(caminho, &st);
}

bool ehPasta(const QString &caminho)
{
    struct stat st;
    return lstatDe(caminho, &st) && S_ISDIR(st.st_mode);
}

void sincronizaPasta(const QString &pasta)
{
    const int fd = ::open(QFile::encodeName(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("não foi possível abrir ") + pasta + QStringLiteral(": ") + erroDoSistema());
    const int rc = ::fsync(fd);
    // The text is taken before close, which may overwrite errno.
    const QString erro = rc == 0 ? QString() : erroDoSistema();
    ::close(fd);
    if (rc != 0)
        throw Error(QStringLiteral("não foi possível gravar ") + pasta + QStringLiteral(" no disco: ") + erro);
}

bool removeCaminho(const QString &caminho)
{
    // A link to a folder is no folder here, so it goes to unlink and its target stays.
    if (ehPasta(caminho))
        QDir(caminho).removeRecursively();
    else if (existeNome(caminho))
        ::unlink(QFile::encodeName(caminho).constData());
    // Looking again decides the result, so a name that was never there counts as removed.
    return !existeNome(caminho);
}

void criaPastaPrivada(const QString &pasta)
{
    if (::mkdir(QFile::encodeName(pasta).constData(), 0700) != 0)
        throw Error(QStringLiteral("não foi possível criar ") + pasta + QStringLiteral(": ") + erroDoSistema());
}

} // namespace qp::update
