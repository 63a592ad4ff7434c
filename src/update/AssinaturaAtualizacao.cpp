#include "update/AssinaturaAtualizacao.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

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

bool readAll(const QString &path, QByteArray *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

bool fail(QString *motivo, const QString &text)
{
    if (motivo)
        *motivo = text;
    return false;
}

} // namespace

bool Confere_Assinatura(const QString &chavePublica, const QString &arquivo, const QString &assinatura,
                        QString *motivo)
{
    if (chavePublica.isEmpty())
        return fail(motivo, QStringLiteral("nenhuma chave pública de atualização configurada"));
    QByteArray pem;
    if (!readAll(chavePublica, &pem))
        return fail(motivo, QStringLiteral("chave pública de atualização ilegível: ") + chavePublica);
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return fail(motivo, QStringLiteral("a chave pública de atualização não é uma chave Ed25519 em PEM: ") + chavePublica);

    QByteArray sig;
    if (!readAll(assinatura, &sig))
        return fail(motivo, QStringLiteral("assinatura ausente: ") + assinatura);
    QByteArray data;
    if (!readAll(arquivo, &data))
        return fail(motivo, QStringLiteral("arquivo ilegível: ") + arquivo);

    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest of its own, one call over all bytes.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()),
                                     static_cast<size_t>(sig.size()),
                                     reinterpret_cast<const unsigned char *>(data.constData()),
                                     static_cast<size_t>(data.size())) == 1;
    if (!ok)
        return fail(motivo, QStringLiteral("assinatura inválida: ") + assinatura);
    return true;
}

} // namespace qp::update
