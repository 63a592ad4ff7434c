/*
 * Builds what an update test needs on disk: key pairs and signatures come from child processes,
 * archives from libzip. The usual path is a key first, then a zip, then its signature, because
 * signing reads the finished archive from its file. Failed processes, archives and markers are
 * recorded as test failures besides being returned, so a caller that ignores the result still
 * fails its test. The plain read and write helpers report through their result alone.
 */
#include "UpdateRelease.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <deque>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

namespace qp::test {
namespace {

QString script() { return QStringLiteral(QP_SCRIPTS_DIR "/sign-release.sh"); }

// Failing to start, running past 60 s, crashing and exiting non-zero all count as failure. The
// message joins the program's output with errorString(), since a program that never started has no
// output to show.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": " << p.readAll().toStdString()
                      << p.errorString().toStdString();
        return false;
    }
    return true;
}

bool run(const QStringList &args) { return run(script(), args); }

} // namespace

ReleaseKey MakeReleaseKey(const QString &dir)
{
    if (!run({"keygen", dir}))
        return {};
    return {QDir(dir).filePath("quorpelmora-release.key"), QDir(dir).filePath("quorpelmora-release.pub.pem")};
}

bool SignRelease(const ReleaseKey &key, const QString &zip, int build)
{
    return run({"sign", key.privateKey, zip, QString::number(build)});
}

// Two steps: the raw SHA-512 digest goes to a temporary file, then the key signs those 64 bytes as
// the message (-rawin). The digest file is removed whether or not signing worked.
bool SignAsIs(const ReleaseKey &key, const QString &zip)
{
    const QString digest = zip + ".sha512";
    const bool ok = run("openssl", {"dgst", "-sha512", "-binary", "-out", digest, zip}) &&
                    run("openssl", {"pkeyutl", "-sign", "-inkey", key.privateKey, "-rawin", "-in", digest, "-out", zip + ".sig"});
    QFile::remove(digest);
    return ok;
}

bool WriteZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    // ZIP_EXCL refuses an existing file, so an archive left from an earlier call has to go first.
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!z) {
        ADD_FAILURE() << "zip_open " << path.toStdString() << ": " << error;
        return false;
    }
    bool ok = true;
    // libzip reads the buffers when the archive is closed.
    std::deque<QByteArray> buffers;
    for (const ZipEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.kind == ZipEntry::Kind::Directory) {
            index = zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The source made below does not own its bytes (last argument 0), so this copy must
            // live until zip_close.
            const QByteArray &data = buffers.emplace_back(e.data);
            zip_source_t *src = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
            index = src ? zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
            // zip_file_add takes over the source only when it succeeds.
            if (index < 0)
                zip_source_free(src);
        }
        if (index < 0) {
            ok = false;
            break;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(z, i, ZIP_CM_STORE, 0);
        const unsigned type = e.kind == ZipEntry::Kind::Symlink     ? S_IFLNK
                              : e.kind == ZipEntry::Kind::Directory ? S_IFDIR
                                                                    : S_IFREG;
        // Unix type and mode sit in the upper 16 bits: a regular file with 0644 is 0100644, stored
        // as 0x81A40000.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>((type | e.mode) << 16));
    }
    // A failed zip_close leaves the archive open, so both failures end in zip_discard, after the
    // error text has been read from z.
    if (!ok || zip_close(z) != 0) {
        ADD_FAILURE() << "zip " << path.toStdString() << ": " << zip_strerror(z);
        zip_discard(z);
        return false;
    }
    return true;
}

bool CorruptZip(const QString &path, const QByteArray &marker)
{
    QByteArray bytes = ReadFile(path);
    // The search covers the whole file, entry names included, so the marker should occur only in
    // the data meant to change.
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0) {
        ADD_FAILURE() << "marker not in " << path.toStdString();
        return false;
    }
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return WriteFile(path, bytes);
}

// A file that cannot be opened reads as empty, the same as an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace qp::test
