#pragma once

#include <QString>

namespace qp::update {

// Whether a downloaded archive is the one the maker published: a detached Ed25519
// signature of the archive's bytes (64 bytes, as `openssl pkeyutl -sign -rawin` writes
// it), checked against the public key (PEM) the installation names.
//
// True only when the key is an Ed25519 public key and the signature verifies; otherwise
// *motivo says why, in the operator's words.
bool Confere_Assinatura(const QString &chavePublica, const QString &arquivo, const QString &assinatura,
                        QString *motivo);

} // namespace qp::update
