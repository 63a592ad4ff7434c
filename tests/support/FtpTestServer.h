#pragma once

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
    FtpTestServer() = default;
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    // False (with the reason in error()) when it did not come up.
    bool start(const QString &user, const QString &password);
    void stop();

    int port() const { return m_port; }
    QString root() const { return m_dir.path(); }
    QString error() const { return m_error; }
    // Logins so far (the server prints one line per login).
    int logins();

    // Puts a file under root() (folders made as needed).
    void put(const QString &relativePath, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
    QString m_error;
};

// A port of 127.0.0.1 where nothing listens (bound, then released).
int FreePort();

} // namespace qp::test
