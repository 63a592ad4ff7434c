#include "update/DescompactaAtualizacao.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace qp::update {
namespace {

struct ZipClose {
    void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

struct ZipFileClose {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

Zip abre(const QString &arquivo)
{
    int codigo = 0;
    zip_t *z = zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
    if (!z) {
        zip_error_t erro;
        zip_error_init_with_code(&erro, codigo);
        const QString texto = QString::fromLocal8Bit(zip_error_strerror(&erro));
        zip_error_fini(&erro);
        throw Error(QStringLiteral("não foi possível abrir o arquivo: ") + texto);
    }
    return Zip(z);
}

QString erroZip(zip_t *z) { return QString::fromLocal8Bit(zip_strerror(z)); }

// A stored name that could put a file anywhere but into the directory itself.
bool saiDoDiretorio(const QString &nome)
{
    if (nome.isEmpty() || nome.startsWith(u'/') || nome.startsWith(u'\\'))
        return true;
    if (nome.size() >= 2 && nome[1] == u':') // a drive ("C:...")
        return true;
    for (const QString &parte : nome.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (parte == QLatin1String(".."))
            return true;
    }
    return std::any_of(nome.begin(), nome.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QString semPastas(const QString &nome)
{
    const qsizetype barra = std::max(nome.lastIndexOf(u'/'), nome.lastIndexOf(u'\\'));
    return nome.mid(barra + 1);
}

void extrai(zip_t *z, const EntradaArquivo &e, const QString &destino)
{
    const std::unique_ptr<zip_file_t, ZipFileClose> origem(zip_fopen_index(z, static_cast<zip_uint64_t>(e.indice), 0));
    if (!origem)
        throw Error(e.nome + QStringLiteral(": ") + erroZip(z));
    QFile saida(destino);
    if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(e.nome + QStringLiteral(": ") + saida.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t lidos = zip_fread(origem.get(), buffer, sizeof buffer);
        if (lidos < 0)
            throw Error(e.nome + QStringLiteral(": ") + QString::fromLocal8Bit(zip_file_strerror(origem.get())));
        if (lidos == 0)
            break;
        if (saida.write(buffer, lidos) != lidos)
            throw Error(e.nome + QStringLiteral(": ") + saida.errorString());
    }
    if (!saida.flush())
        throw Error(e.nome + QStringLiteral(": ") + saida.errorString());
    saida.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (e.executavel)
        p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(destino, p);
}

void removeCaminho(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

} // namespace

std::vector<EntradaArquivo> Confere_Arquivo(const QString &arquivo, const QString &nomeExecutavel)
{
    const Zip z = abre(arquivo);
    const zip_int64_t total = zip_get_num_entries(z.get(), 0);
    std::vector<EntradaArquivo> entradas;
    QHash<QString, std::size_t> porNome;
    for (zip_int64_t i = 0; i < total; ++i) {
        const auto indice = static_cast<zip_uint64_t>(i);
        const char *bruto = zip_get_name(z.get(), indice, ZIP_FL_ENC_GUESS);
        if (!bruto)
            throw Error(QStringLiteral("entrada %1 ilegível: ").arg(i) + erroZip(z.get()));
        const QString nome = QString::fromUtf8(bruto);
        if (saiDoDiretorio(nome))
            throw Error(QStringLiteral("a entrada \"%1\" sai do diretório do programa").arg(nome));

        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        if (zip_file_get_external_attributes(z.get(), indice, 0, &sistema, &atributos) != 0)
            throw Error(QStringLiteral("entrada \"%1\" ilegível: ").arg(nome) + erroZip(z.get()));
        const mode_t modo = sistema == ZIP_OPSYS_UNIX ? static_cast<mode_t>(atributos >> 16) : 0;
        if (S_ISLNK(modo))
            throw Error(QStringLiteral("a entrada \"%1\" é um link simbólico").arg(nome));
        if (nome.endsWith(u'/') || nome.endsWith(u'\\') || S_ISDIR(modo))
            continue;

        EntradaArquivo e;
        e.indice = i;
        e.nome = semPastas(nome);
        e.executavel = e.nome == nomeExecutavel || (modo & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        if (e.nome == QLatin1String(".") || e.nome.isEmpty())
            throw Error(QStringLiteral("a entrada \"%1\" não tem nome de arquivo").arg(nome));
        const auto anterior = porNome.constFind(e.nome);
        if (anterior != porNome.constEnd()) {
            entradas[*anterior] = e;
        } else {
            porNome.insert(e.nome, entradas.size());
            entradas.push_back(e);
        }
    }
    if (!porNome.contains(nomeExecutavel))
        throw Error(QStringLiteral("o arquivo não contém o executável ") + nomeExecutavel);
    return entradas;
}

void Descompacta_Arquivo(const QString &arquivo, const std::vector<EntradaArquivo> &entradas,
                         const QString &destino, const QString &temporario)
{
    removeCaminho(temporario);
    const QDir dirTemporario(temporario);
    const QString anteriores = dirTemporario.filePath(QStringLiteral(".anteriores"));
    if (!QDir().mkpath(anteriores))
        throw Error(QStringLiteral("não foi possível criar ") + temporario);
    const auto limpa = [&] { removeCaminho(temporario); };

    struct Instalado {
        QString destino;
        QString anterior; // empty: there was no file
    };
    std::vector<Instalado> instalados;
    try {
        {
            const Zip z = abre(arquivo);
            for (const EntradaArquivo &e : entradas)
                extrai(z.get(), e, dirTemporario.filePath(e.nome));
        }
        const QDir dirDestino(destino);
        for (const EntradaArquivo &e : entradas) {
            Instalado i{dirDestino.filePath(e.nome), {}};
            const QFileInfo atual(i.destino);
            if (atual.isDir() && !atual.isSymLink())
                throw Error(i.destino + QStringLiteral(" é um diretório"));
            if (atual.exists() || atual.isSymLink()) {
                const QString guardado = QDir(anteriores).filePath(e.nome);
                if (!QFile::rename(i.destino, guardado))
                    throw Error(QStringLiteral("não foi possível substituir ") + i.destino);
                i.anterior = guardado;
            }
            instalados.push_back(i);
            if (!QFile::rename(dirTemporario.filePath(e.nome), i.destino))
                throw Error(QStringLiteral("não foi possível instalar ") + i.destino);
        }
    } catch (...) {
        // Back to the files as they were, newest change first.
        for (auto it = instalados.rbegin(); it != instalados.rend(); ++it) {
            removeCaminho(it->destino);
            if (!it->anterior.isEmpty())
                QFile::rename(it->anterior, it->destino);
        }
        limpa();
        throw;
    }
    limpa();
}

} // namespace qp::update
