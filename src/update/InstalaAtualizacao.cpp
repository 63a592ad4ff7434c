#include "update/InstalaAtualizacao.h"

#include "base/Errors.h"
#include "update/ArquivosAtualizacao.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qp::update {
namespace {

QByteArray nativo(const QString &caminho) { return QFile::encodeName(caminho); }

bool renomeia(const QString &de, const QString &para)
{
    return std::rename(nativo(de).constData(), nativo(para).constData()) == 0;
}

void gravaLista(const QString &caminho, const QStringList &nomes)
{
    QSaveFile f(caminho); // written, synced, then renamed into place
    const QByteArray bytes = nomes.join(u'\n').toUtf8() + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Error(QStringLiteral("não foi possível gravar ") + caminho + QStringLiteral(": ") + f.errorString());
}

QStringList leLista(const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList nomes;
    for (const QByteArray &linha : f.readAll().split('\n')) {
        const QString nome = QString::fromUtf8(linha);
        // Only plain names were ever written; anything else is not ours to touch.
        if (!nome.isEmpty() && !nome.contains(u'/') && nome != QLatin1String(".") && nome != QLatin1String(".."))
            nomes << nome;
    }
    return nomes;
}

// Back to the old files: each replaced one from its link in "anteriores", each one the
// release added removed. A name still in "novos" was never moved.
void restaura(const CaminhosAtualizacao &c, const QStringList &nomes)
{
    const QDir dir(c.diretorio());
    const QDir anteriores(c.pastaAnteriores());
    const QDir novos(c.pastaNovos());
    for (auto it = nomes.crbegin(); it != nomes.crend(); ++it) {
        if (*it == c.nomeExecutavel())
            continue;
        if (existeNome(anteriores.filePath(*it)))
            renomeia(anteriores.filePath(*it), dir.filePath(*it));
        else if (!existeNome(novos.filePath(*it)))
            ::unlink(nativo(dir.filePath(*it)).constData());
    }
}

} // namespace

void Instala_Arquivos(const CaminhosAtualizacao &c, const QStringList &nomes, const std::function<void()> &antesDaTroca)
{
    const QDir dir(c.diretorio());
    const QDir novos(c.pastaNovos());
    const QDir anteriores(c.pastaAnteriores());
    const QString executavel = c.nomeExecutavel();
    criaPastaPrivada(c.pastaAnteriores());
    gravaLista(c.listaInstalacao(), nomes);
    sincronizaPasta(c.diretorioTemporario());
    try {
        for (const QString &nome : nomes) {
            if (nome == executavel)
                continue;
            const QString destino = dir.filePath(nome);
            if (ehPasta(destino))
                throw Error(destino + QStringLiteral(" é um diretório"));
            if (existeNome(destino) &&
                ::linkat(AT_FDCWD, nativo(destino).constData(), AT_FDCWD, nativo(anteriores.filePath(nome)).constData(), 0) != 0)
                throw Error(QStringLiteral("não foi possível substituir ") + destino);
            if (!renomeia(novos.filePath(nome), destino))
                throw Error(QStringLiteral("não foi possível instalar ") + destino);
        }
        sincronizaPasta(c.pastaAnteriores());
        sincronizaPasta(c.diretorio());
        if (antesDaTroca)
            antesDaTroca();
        if (ehPasta(c.executavel))
            throw Error(c.executavel + QStringLiteral(" é um diretório"));
        if (!renomeia(novos.filePath(executavel), c.executavel))
            throw Error(QStringLiteral("não foi possível instalar ") + c.executavel);
    } catch (...) {
        restaura(c, nomes);
        throw;
    }
    sincronizaPasta(c.diretorio());
}

QStringList Limpa_Atualizacao_Interrompida(const CaminhosAtualizacao &c)
{
    const QString temporario = c.diretorioTemporario();
    if (!existeNome(temporario))
        return {};
    QStringList linhas;
    // The executable still waiting in "novos": the new build never took over, so the old
    // one runs and gets its own files back.
    const QStringList nomes = leLista(c.listaInstalacao());
    if (!nomes.isEmpty() && existeNome(QDir(c.pastaNovos()).filePath(c.nomeExecutavel()))) {
        restaura(c, nomes);
        linhas << QStringLiteral("Atualização interrompida antes da troca do executável: arquivos anteriores restaurados.");
    }
    if (removeCaminho(temporario))
        linhas << QStringLiteral("Pasta temporária de atualização removida: ") + temporario;
    else
        linhas << QStringLiteral("Não foi possível remover a pasta temporária de atualização: ") + temporario;
    try {
        sincronizaPasta(c.diretorio());
    } catch (const Error &) {
        // Nothing was lost: the next start finds whatever the disk kept and cleans it again.
    }
    return linhas;
}

} // namespace qp::update
