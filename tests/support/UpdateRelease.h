#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Releases for the update tests: a signing key pair and signatures made with
// scripts/sign-release.sh (the openssl tool), and zip archives made with libzip.
namespace qp::test {

struct ReleaseKey {
    QString privateKey;
    QString publicKey; // PEM, what an installation's PublicKeyFile names
};
// A fresh Ed25519 key pair in dir; empty paths (and a test failure) on error.
ReleaseKey MakeReleaseKey(const QString &dir);
// sign-release.sh: QuorPelmora.build with `build` into the zip, then zip + ".sig"; false
// (and a test failure) on error.
bool SignRelease(const ReleaseKey &key, const QString &zip, int build);
// zip + ".sig" as sign-release.sh signs, leaving the archive as it is (no build file
// added): for releases that lack one or carry a broken one.
bool SignAsIs(const ReleaseKey &key, const QString &zip);

struct ZipEntry {
    enum class Kind { File, Directory, Symlink };
    QString name;
    QByteArray data; // a link's target for Symlink
    Kind kind = Kind::File;
    unsigned mode = 0644;
};
// Entries stored uncompressed, so that their bytes can be found in the file. False (and a
// test failure) on error.
bool WriteZip(const QString &path, const std::vector<ZipEntry> &entries);
// Changes the stored bytes `marker` (first occurrence) so that the entry no longer matches
// its checksum.
bool CorruptZip(const QString &path, const QByteArray &marker);

QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);

} // namespace qp::test
