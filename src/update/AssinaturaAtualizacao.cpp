/*
 * Verifies a detached Ed25519 signature over the SHA-512 digest of an open file. The key is loaded
 * and its type checked first, then the descriptor is hashed, and last the signature is checked
 * against that digest. A refusal passes through one helper that stores the reason, and the OpenSSL
 * objects sit in unique_ptr so that early returns free them.
 */
#include "update/AssinaturaAtualizacao.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace qp::update {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};

bool fail(QString *motivo, const QString &text)
{
    // A caller that does not want the reason passes null.
    if (motivo)
        *motivo = text;
    return false;
}

// SHA-512 of everything the descriptor holds, read in pieces.
bool resumoDe(int fd, QByteArray *resumo, QString *erro)
{
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) {
        *erro = QStringLiteral("SHA-512 indisponível");
        return false;
    }
    char buffer[64 * 1024];
    off_t posicao = 0;
    // The position advances by what was really read, so a short read loses nothing. For 150000
    // bytes, full reads give 65536, 65536 and 18928, and the next one returns 0 and ends the loop.
    for (;;) {
        const ssize_t lidos = ::pread(fd, buffer, sizeof buffer, posicao);
        if (lidos < 0 && errno == EINTR)
            continue;
        if (lidos < 0) {
            *erro = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (lidos == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(lidos));
        posicao += lidos;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    *resumo = QByteArray(reinterpret_cast<const char *>(md), static_cast<qsizetype>(n));
    return true;
}

} // namespace

bool Confere_Assinatura(const QString &chavePublica, int arquivo, const QByteArray &assinatura, QByteArray *resumo,
                        QString *motivo)
{
    if (chavePublica.isEmpty())
        return fail(motivo, QStringLiteral("nenhuma chave pública de atualização configurada"));
    QFile arquivoChave(chavePublica);
    if (!arquivoChave.open(QIODevice::ReadOnly))
        return fail(motivo, QStringLiteral("chave pública de atualização ilegível: ") + chavePublica);
    const QByteArray pem = arquivoChave.read(64 * 1024);
    // The memory BIO reads pem in place without copying, so pem has to outlive it. The 64 KiB cap
    // on the read keeps the size well within int.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return fail(motivo, QStringLiteral("a chave pública de atualização não é uma chave Ed25519 em PEM: ") + chavePublica);

    QByteArray digest;
    QString erro;
    if (!resumoDe(arquivo, &digest, &erro))
        return fail(motivo, QStringLiteral("arquivo baixado ilegível: ") + erro);
    // Handed out before the signature is checked: a filled digest does not mean an accepted
    // archive.
    if (resumo)
        *resumo = digest;

    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs its message itself, here the archive's digest: no digest of its own.
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(assinatura.constData()),
                         static_cast<size_t>(assinatura.size()), reinterpret_cast<const unsigned char *>(digest.constData()),
                         static_cast<size_t>(digest.size())) == 1;
    // Anything but 1 refuses: a mismatch, a signature that is not 64 bytes long, or an error
    // inside OpenSSL.
    if (!ok)
        return fail(motivo, QStringLiteral("assinatura inválida"));
    return true;
}

} // namespace qp::update
