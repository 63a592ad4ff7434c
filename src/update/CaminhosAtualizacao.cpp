/*
 * Derives the paths an update uses from the executable's path alone, by string work that creates
 * and checks nothing. The names are computed anew at each call, so a relative executavel follows
 * the current directory.
 */
#include "update/CaminhosAtualizacao.h"

#include "db/TextHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace qp::update {
namespace {

// The path without its extension ("dir/QuorPelmora.bin" -> "dir/QuorPelmora").
QString semExtensao(const QString &path)
{
    const QFileInfo info(path);
    // Only the last extension goes: "QuorPelmora.1.bin" becomes "QuorPelmora.1".
    return QDir(info.absolutePath()).filePath(info.completeBaseName());
}

} // namespace

QString CaminhosAtualizacao::diretorio() const { return QFileInfo(executavel).absolutePath(); }

QString CaminhosAtualizacao::nomeExecutavel() const { return QFileInfo(executavel).fileName(); }

QString CaminhosAtualizacao::arquivoLocal() const { return semExtensao(executavel) + QStringLiteral(".zip"); }

QString CaminhosAtualizacao::nomeReserva(int n) const
{
    // For n = 7, "dir/QuorPelmora" gives "dir/QuorPelmora_007".
    return semExtensao(executavel) + u'_' + db::PadLeft(QString::number(n), 3, u'0');
}

QString CaminhosAtualizacao::diretorioTemporario() const
{
    // The leading dot hides the folder: "dir/QuorPelmora" gives "dir/.QuorPelmora_atualizacao".
    return QDir(diretorio()).filePath(u'.' + QFileInfo(executavel).completeBaseName() + QStringLiteral("_atualizacao"));
}

QString CaminhosAtualizacao::arquivoBaixado() const
{
    return QDir(diretorioTemporario()).filePath(QStringLiteral("QuorPelmora.zip"));
}

QString CaminhosAtualizacao::pastaNovos() const { return QDir(diretorioTemporario()).filePath(QStringLiteral("novos")); }

QString CaminhosAtualizacao::pastaAnteriores() const
{
    return QDir(diretorioTemporario()).filePath(QStringLiteral("anteriores"));
}

QString CaminhosAtualizacao::listaInstalacao() const
{
    return QDir(diretorioTemporario()).filePath(QStringLiteral("instalando.lst"));
}

} // namespace qp::update
