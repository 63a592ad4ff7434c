#pragma once

#include <QByteArray>
#include <QString>

namespace qp::update {

// Whether a downloaded archive is the one the maker published: a detached Ed25519
// signature (64 bytes) of the SHA-512 digest of the archive's bytes, as
// scripts/sign-release.sh makes it, checked against the public key (PEM) the installation
// names. Signing the digest lets the archive be read once, in pieces, from the very
// descriptor it is later unpacked from: never held in memory whole.
//
// `arquivo` is read from its start with pread (its offset is left alone). True only when
// the key is an Ed25519 public key and the signature verifies; *resumo receives the digest
// either way once the archive was read; otherwise *motivo says why, in the operator's words.
bool Confere_Assinatura(const QString &chavePublica, int arquivo, const QByteArray &assinatura, QByteArray *resumo,
                        QString *motivo);

} // namespace qp::update
