#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SMTP server for the mail tests (tests/support/smtp_server.py on Debian's
// python3-aiosmtpd), listening on 127.0.0.1 at a free port. Accepts one user/password
// and writes each received mail as a JSON record (envelope, TLS, raw message and the
// message as a mail client decodes it) into its own directory.
namespace qp::test {

// A self-signed certificate for localhost and 127.0.0.1, made with the openssl tool.
struct TestCertificate {
    QString certFile; // also the CA file a client trusts
    QString keyFile;
};
// Writes cert.pem and key.pem into dir; empty paths (and a test failure) on error.
TestCertificate MakeTestCertificate(const QString &dir);

class SmtpTestServer {
public:
    enum class Mode { Plain, StartTls, ImplicitTls };

    SmtpTestServer() = default;
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    // Starts the server and waits for its port; false (with the reason in error()) when
    // it did not come up. TLS modes need the certificate.
    bool start(Mode mode, const QString &user, const QString &password, const TestCertificate &certificate = {});
    void stop();

    int port() const { return m_port; }
    QString error() const { return m_error; }

    // The mails received so far, in order of arrival.
    QList<QJsonObject> mails() const;
    // The logins tried so far (user, password_matches, tls), in order; each is recorded
    // before the client hears the server's answer to it.
    QList<QJsonObject> logins() const;
    // Waits until at least count mails have arrived (generous for a loaded machine).
    QList<QJsonObject> waitForMails(int count, int timeoutMs = 30000) const;

private:
    QList<QJsonObject> records(const QString &pattern) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace qp::test
