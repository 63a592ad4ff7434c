/*
 * Runs a Python FTP server as a child process and talks to it through its pipes alone. start()
 * passes the settings as arguments and waits for a first line with the port; after that, the same
 * growing buffer of standard output is searched to count logins and downloads. Files are written
 * straight into the served directory, and closing the child's input asks it to end.
 */
#include "FtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qp::test {
namespace {

// Debian's Python modules load only in Debian's own interpreter.
const char *const kPython = "/usr/bin/python3";

QString scriptPath() { return QDir::cleanPath(QStringLiteral(QP_FIXTURES_DIR "/../support/ftp_server.py")); }

} // namespace

// The process has to end before the members are destroyed, because the temporary directories it
// works in are removed with them.
FtpTestServer::~FtpTestServer() { stop(); }

bool FtpTestServer::start(const QString &user, const QString &password, Options options)
{
    if (!m_dir.isValid() || !m_keys.isValid()) {
        m_error = "no temporary directory";
        return false;
    }
    QStringList args = {scriptPath(), "--root", m_dir.path(), "--user", user, "--password", password};
    if (options.tls) {
        // Certificate and key go to a directory of their own, outside the root that the server
        // hands out.
        m_certificate = MakeTestCertificate(m_keys.path());
        if (m_certificate.certFile.isEmpty()) {
            m_error = "no certificate";
            return false;
        }
        args << "--tls" << m_certificate.certFile << m_certificate.keyFile;
    }
    if (options.bytesPerSecond > 0)
        args << "--rate" << QString::number(options.bytesPerSecond);
    // Errors go to the test's own stderr, so that m_output holds standard output only and its
    // first line can be parsed.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(kPython, args);
    if (!m_process.waitForStarted(30000)) {
        m_error = "cannot start " + QString(kPython) + ": " + m_process.errorString();
        return false;
    }
    // One minute for the whole wait; the reads below take at most 500 ms each, so an ended process
    // or an expired deadline is noticed soon.
    const QDeadlineTimer deadline(60000);
    while (!m_output.contains('\n')) {
        if (m_process.state() != QProcess::Running) {
            m_error = "the FTP server ended before it was ready: " + QString::fromUtf8(m_output);
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = "the FTP server did not report its port";
            return false;
        }
        m_process.waitForReadyRead(500);
        m_output += m_process.readAllStandardOutput();
    }
    // "PORT 40123" gives 40123: the text from index 5 on. Whatever followed the first line stays
    // in m_output for the counts.
    const QByteArray line = m_output.left(m_output.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt(&ok);
    if (!ok || m_port <= 0) {
        m_error = "unexpected first line from the FTP server: " + QString::fromUtf8(line);
        return false;
    }
    return true;
}

void FtpTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // the server's signal to end
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void FtpTestServer::readOutput()
{
    // Waits up to 50 ms for new lines, then appends them; counts are taken over everything since
    // the start.
    m_process.waitForReadyRead(50);
    m_output += m_process.readAllStandardOutput();
}

int FtpTestServer::logins()
{
    readOutput();
    return static_cast<int>(m_output.count("LOGIN "));
}

int FtpTestServer::retrievals(const QString &path)
{
    readOutput();
    // The closing newline makes the whole path match: "/a.zip" does not count a line for
    // "/a.zip.sig".
    return static_cast<int>(m_output.count("RETR " + path.toUtf8() + '\n'));
}

void FtpTestServer::put(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = QDir(m_dir.path()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE leaves only this function, which must return void for it; the calling test runs
    // on with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The zeroed port asks the kernel to choose one, which getsockname() then reads back; 0 is
    // returned when a call fails.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace qp::test
