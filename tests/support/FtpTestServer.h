#pragma once

#include "SmtpTestServer.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real FTP server for the update tests (tests/support/ftp_server.py on Debian's
// python3-pyftpdlib), listening on 127.0.0.1 at a free port and serving its own
// directory root() to one user/password.
namespace qp::test {

class FtpTestServer {
public:
    struct Options {
        bool tls = true;        // TLS required on the control and the data connection
        int bytesPerSecond = 0; // data sent at about this rate; 0: as fast as it goes
    };

    FtpTestServer() = default;
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    // False (with the reason in error()) when it did not come up. With TLS the server
    // presents a certificate for 127.0.0.1 that caFile() vouches for.
    bool start(const QString &user, const QString &password, Options options);
    bool start(const QString &user, const QString &password) { return start(user, password, Options{}); }
    void stop();

    int port() const { return m_port; }
    QString root() const { return m_dir.path(); }
    QString caFile() const { return m_certificate.certFile; }
    QString error() const { return m_error; }
    // Logins so far (the server prints one line per login).
    int logins();
    // Downloads of `path` (as the server names it, e.g. "/bin/QuorPelmora.zip") asked for so far.
    int retrievals(const QString &path);

    // Puts a file under root() (folders made as needed).
    void put(const QString &relativePath, const QByteArray &bytes) const;

private:
    void readOutput();

    QTemporaryDir m_dir;
    QTemporaryDir m_keys;
    TestCertificate m_certificate;
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
    QString m_error;
};

// A port of 127.0.0.1 where nothing listens (bound, then released).
int FreePort();

} // namespace qp::test
