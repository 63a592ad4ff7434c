/*
 * Runs the Python SMTP server as a child process and reads back what it recorded. start() hands
 * over the login, the mode and the output directory on the command line, then reads standard
 * output until a first line gives the port. After that the results travel through the temporary
 * directory: mails() and logins() read its JSON files afresh at each call, and waitForMails()
 * polls them. stop(), which the destructor also calls, closes the child's standard input and kills
 * it if that is not enough.
 */
#include "SmtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

namespace qp::test {
namespace {

// Debian's Python modules load only in Debian's own interpreter, which need not be the
// python3 first on PATH.
const char *const kPython = "/usr/bin/python3";

// cleanPath() folds the ".." in the text alone: "/t/fixtures/../support/smtp_server.py" becomes
// "/t/support/smtp_server.py".
QString scriptPath() { return QDir::cleanPath(QStringLiteral(QP_FIXTURES_DIR "/../support/smtp_server.py")); }

} // namespace

TestCertificate MakeTestCertificate(const QString &dir)
{
    TestCertificate c{QDir(dir).filePath("cert.pem"), QDir(dir).filePath("key.pem")};
    QProcess openssl;
    // With both channels merged, readAll() in the failure message also holds what openssl wrote to
    // standard error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase, so a server can load it unattended. The
    // alternative names cover both ways a client may address the server, by name and by IP.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", c.keyFile, "-out", c.certFile});
    // waitForFinished() is also false when the program could not be started; there is no output
    // then, and errorString() gives the reason.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl req failed: " << openssl.readAll().toStdString() << openssl.errorString().toStdString();
        return {};
    }
    return c;
}

SmtpTestServer::~SmtpTestServer() { stop(); }

bool SmtpTestServer::start(Mode mode, const QString &user, const QString &password, const TestCertificate &certificate)
{
    if (!m_dir.isValid()) {
        m_error = "no temporary directory";
        return false;
    }
    QStringList args{scriptPath(), "--user", user, "--password", password, "--out", m_dir.path()};
    switch (mode) {
    case Mode::Plain:
        args << "--mode"
             << "plain";
        break;
    case Mode::StartTls:
        args << "--mode"
             << "starttls";
        break;
    case Mode::ImplicitTls:
        args << "--mode"
             << "implicit";
        break;
    }
    if (mode != Mode::Plain)
        args << "--cert" << certificate.certFile << "--key" << certificate.keyFile;

    // The server's own complaints go straight to the test output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(kPython, args);
    if (!m_process.waitForStarted(30000)) {
        m_error = "cannot start " + QString(kPython) + ": " + m_process.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(60000);
    // The line may arrive in pieces, so output is gathered until a newline. Each wait lasts at
    // most 500 ms, so that an ended child or the 60 s deadline is noticed soon.
    while (!out.contains('\n')) {
        if (m_process.state() != QProcess::Running) {
            m_error = "the SMTP server ended before it was ready: " + QString::fromUtf8(out);
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = "the SMTP server did not report its port";
            return false;
        }
        m_process.waitForReadyRead(500);
        out += m_process.readAllStandardOutput();
    }
    // "PORT 2525" gives 2525; a line without the prefix or with no number after it leaves ok
    // false.
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt(&ok);
    if (!ok || m_port <= 0) {
        m_error = "unexpected first line from the SMTP server: " + QString::fromUtf8(line);
        return false;
    }
    return true;
}

void SmtpTestServer::stop()
{
    // Also covers a server that was never started or did not come up, so the destructor can call
    // this in any state.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its standard input is the server's signal to end.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        // Waits again so that the killed process is gone before m_process can be destroyed.
        m_process.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpTestServer::mails() const { return records("mail-*.json"); }

QList<QJsonObject> SmtpTestServer::logins() const { return records("auth-*.json"); }

QList<QJsonObject> SmtpTestServer::records(const QString &pattern) const
{
    QList<QJsonObject> result;
    const QDir dir(m_dir.path());
    // Sorted by file name, so the order of the records is only as good as the numbering in the
    // names.
    for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            result << QJsonDocument::fromJson(f.readAll()).object();
    }
    return result;
}

QList<QJsonObject> SmtpTestServer::waitForMails(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QJsonObject> result = mails();
    // The directory has been read once already, so a timeout of 0 still returns what is there.
    // When time runs out the shorter list is returned, so the caller must check its size.
    while (result.size() < count && !deadline.hasExpired()) {
        QThread::msleep(50);
        result = mails();
    }
    return result;
}

} // namespace qp::test
