/*
 * Reads a zip archive through one handle held for the object's life, in two steps. First confere()
 * walks the entries, rejects unacceptable ones and builds a list with the build number; then
 * extrai() writes the files of such a list into a new folder. The stored index ties the steps
 * together, so a list is valid only for the archive it came from. Failures leave as exceptions,
 * and what was already written stays on disk.
 */
#include "update/DescompactaAtualizacao.h"

#include "base/Errors.h"
#include "update/ArquivosAtualizacao.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <limits>

namespace qp::update {
namespace {

struct ZipFileClose {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

QString erroZip(zip_t *z) { return QString::fromLocal8Bit(zip_strerror(z)); }
QString erroDoSistema() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A stored name that could put a file anywhere but into the directory itself.
bool saiDoDiretorio(const QString &nome)
{
    if (nome.isEmpty() || nome.startsWith(u'/') || nome.startsWith(u'\\'))
        return true;
    if (nome.size() >= 2 && nome[1] == u':') // a drive ("C:...")
        return true;
    // Both separators split the name and whole parts are compared: "a/../b" and "a\..\b" are
    // refused, while "a..b" passes.
    for (const QString &parte : nome.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (parte == QLatin1String(".."))
            return true;
    }
    // Control characters are refused as well; a newline would break the installation list, which
    // holds one name per line.
    return std::any_of(nome.begin(), nome.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QString semPastas(const QString &nome)
{
    // For "lib/a.so" the last separator is at 3 and the name starts at 4. With no separator both
    // searches give -1, so the whole name is kept.
    const qsizetype barra = std::max(nome.lastIndexOf(u'/'), nome.lastIndexOf(u'\\'));
    return nome.mid(barra + 1);
}

// The build file's first line, a decimal number; anything else is no build.
std::optional<int> leVersao(const QByteArray &conteudo)
{
    const qsizetype fim = conteudo.indexOf('\n');
    const QByteArray linha = (fim < 0 ? conteudo : conteudo.left(fim)).trimmed();
    // Digits are checked first because toInt() would also accept a sign, as in "+12". A number too
    // large for int passes here but fails the conversion, and so is no build either.
    if (linha.isEmpty() || !std::all_of(linha.begin(), linha.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const int versao = linha.toInt(&ok);
    return ok ? std::optional<int>(versao) : std::nullopt;
}

void gravaTudo(int fd, const char *dados, qint64 n, const QString &nome)
{
    // write() may take fewer bytes than asked, so the loop advances by what was taken. An
    // interrupted call is repeated; a result of 0 counts as failure, or the loop might not end.
    while (n > 0) {
        const ssize_t w = ::write(fd, dados, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw Error(nome + QStringLiteral(": ") + erroDoSistema());
        dados += w;
        n -= w;
    }
}

} // namespace

struct PacoteAtualizacao::Private {
    zip_t *zip = nullptr;

    ZipFile abreEntrada(zip_uint64_t indice, const QString &nome) const
    {
        ZipFile f(zip_fopen_index(zip, indice, 0));
        if (!f)
            throw Error(nome + QStringLiteral(": ") + erroZip(zip));
        return f;
    }
};

PacoteAtualizacao::PacoteAtualizacao(int descritor) : d(std::make_unique<Private>())
{
    const int copia = ::fcntl(descritor, F_DUPFD_CLOEXEC, 0);
    if (copia < 0)
        throw Error(QStringLiteral("não foi possível abrir o arquivo: ") + erroDoSistema());
    int codigo = 0;
    // On success the archive owns the duplicate and closes it; on failure it is still ours and
    // must be closed below.
    d->zip = zip_fdopen(copia, ZIP_CHECKCONS, &codigo);
    if (!d->zip) {
        ::close(copia);
        zip_error_t erro;
        zip_error_init_with_code(&erro, codigo);
        const QString texto = QString::fromLocal8Bit(zip_error_strerror(&erro));
        zip_error_fini(&erro);
        throw Error(QStringLiteral("não foi possível abrir o arquivo: ") + texto);
    }
}

PacoteAtualizacao::~PacoteAtualizacao()
{
    // Releases the archive without writing anything back to it.
    if (d->zip)
        zip_discard(d->zip);
}

ConteudoPacote PacoteAtualizacao::confere(const QString &nomeExecutavel)
{
    zip_t *z = d->zip;
    const zip_int64_t total = zip_get_num_entries(z, 0);
    ConteudoPacote c;
    std::optional<zip_uint64_t> indiceVersao;
    // Maps each installed name to its position in the list, to find entries that become equal once
    // their folders are dropped.
    QHash<QString, std::size_t> porNome;
    for (zip_int64_t i = 0; i < total; ++i) {
        const auto indice = static_cast<zip_uint64_t>(i);
        const char *bruto = zip_get_name(z, indice, ZIP_FL_ENC_GUESS);
        if (!bruto)
            throw Error(QStringLiteral("entrada %1 ilegível: ").arg(i) + erroZip(z));
        const QString nome = QString::fromUtf8(bruto);
        if (saiDoDiretorio(nome))
            throw Error(QStringLiteral("a entrada \"%1\" sai do diretório do programa").arg(nome));

        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        if (zip_file_get_external_attributes(z, indice, 0, &sistema, &atributos) != 0)
            throw Error(QStringLiteral("entrada \"%1\" ilegível: ").arg(nome) + erroZip(z));
        // Unix archives keep the file mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal
        // 100755, a regular executable file. For other systems the mode stays 0, so neither a link
        // nor an execute permission is seen.
        const mode_t modo = sistema == ZIP_OPSYS_UNIX ? static_cast<mode_t>(atributos >> 16) : 0;
        if (S_ISLNK(modo))
            throw Error(QStringLiteral("a entrada \"%1\" é um link simbólico").arg(nome));
        // Folders are skipped only after the name and link checks, so a bad folder name still
        // refuses the archive.
        if (nome.endsWith(u'/') || nome.endsWith(u'\\') || S_ISDIR(modo))
            continue;

        EntradaArquivo e;
        e.indice = i;
        e.nome = semPastas(nome);
        if (e.nome == QLatin1String(".") || e.nome.isEmpty())
            throw Error(QStringLiteral("a entrada \"%1\" não tem nome de arquivo").arg(nome));
        // The build file describes the release; no copy of it goes into the program's folder.
        if (e.nome == kArquivoVersao) {
            // Only the copy at the root gives the build; "docs/QuorPelmora.build" is left out
            // without counting as one.
            if (nome == kArquivoVersao)
                indiceVersao = indice;
            continue;
        }
        e.executavel = e.nome == nomeExecutavel || (modo & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        // A repeated name overwrites its earlier item in place: "a/x.so" at index 2 and "b/x.so"
        // at 5 leave one x.so with index 5. A second item would make extrai() fail, since it
        // refuses existing files.
        const auto anterior = porNome.constFind(e.nome);
        if (anterior != porNome.constEnd()) {
            c.entradas[*anterior] = e;
        } else {
            porNome.insert(e.nome, c.entradas.size());
            c.entradas.push_back(e);
        }
    }
    if (!porNome.contains(nomeExecutavel))
        throw Error(QStringLiteral("o arquivo não contém o executável ") + nomeExecutavel);
    if (!indiceVersao)
        throw Error(QStringLiteral("o arquivo não contém ") + kArquivoVersao + QStringLiteral(" (a versão que ele traz)"));

    // The first line is all that counts; a few bytes more are plenty to find its end.
    const ZipFile f = d->abreEntrada(*indiceVersao, kArquivoVersao);
    char buffer[256];
    const zip_int64_t lidos = zip_fread(f.get(), buffer, sizeof buffer);
    if (lidos < 0)
        throw Error(kArquivoVersao + QStringLiteral(": ") + QString::fromLocal8Bit(zip_file_strerror(f.get())));
    const std::optional<int> versao = leVersao(QByteArray(buffer, static_cast<qsizetype>(lidos)));
    if (!versao)
        throw Error(kArquivoVersao + QStringLiteral(" não começa com um número de versão"));
    c.versao = *versao;
    return c;
}

void PacoteAtualizacao::extrai(const std::vector<EntradaArquivo> &entradas, const QString &pasta,
                               const std::function<void()> &aposPrimeira)
{
    criaPastaPrivada(pasta);
    const QDir dir(pasta);
    bool primeira = true;
    for (const EntradaArquivo &e : entradas) {
        const ZipFile origem = d->abreEntrada(static_cast<zip_uint64_t>(e.indice), e.nome);
        const QString destino = dir.filePath(e.nome);
        // O_EXCL makes an existing name an error instead of overwriting it, and the file stays
        // private to its owner until its contents are complete.
        const int fd = ::open(QFile::encodeName(destino).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw Error(e.nome + QStringLiteral(": ") + erroDoSistema());
        try {
            char buffer[64 * 1024];
            for (;;) {
                const zip_int64_t lidos = zip_fread(origem.get(), buffer, sizeof buffer);
                if (lidos < 0)
                    throw Error(e.nome + QStringLiteral(": ") + QString::fromLocal8Bit(zip_file_strerror(origem.get())));
                // Zero marks the end of the entry. Reading up to it matters, because libzip can
                // report a checksum mismatch only once all the data has been read.
                if (lidos == 0)
                    break;
                gravaTudo(fd, buffer, lidos, e.nome);
            }
            // The permissions are set before the sync so that it covers them too; fchmod() is not
            // reduced by the umask as the mode given to open() is.
            if (::fchmod(fd, e.executavel ? 0755 : 0644) != 0 || ::fsync(fd) != 0)
                throw Error(e.nome + QStringLiteral(": ") + erroDoSistema());
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Closing can still report a write error, so its result counts as well.
        if (::close(fd) != 0)
            throw Error(e.nome + QStringLiteral(": ") + erroDoSistema());
        // Runs with the file already closed; an exception from it ends the extraction, and an
        // empty list never calls it.
        if (primeira && aposPrimeira)
            aposPrimeira();
        primeira = false;
    }
    sincronizaPasta(pasta);
}

} // namespace qp::update
