#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <thread>

// A server of the tests that speaks just enough of the MySQL protocol to play a rogue
// database (or a man in the middle): it greets, with or without offering TLS, reads the
// client's login and then asks it to switch to an authentication method of its choice
// (clear text, the dialog, a key of its own...), or takes the login and answers the first
// statement by asking for a file of the client's machine. Everything the client sent is kept, so
// that a test can tell whether a password left the program. One connection at a time on
// 127.0.0.1, at a free port.
namespace qp::test {

class RogueMysqlServer {
public:
    struct Script {
        bool offerTls = false; // CLIENT_SSL in the greeting
        QByteArray greetingPlugin = "mysql_native_password";
        QByteArray switchTo;                                // AuthSwitchRequest to this method; empty: none
        QByteArray switchData = QByteArray(20, 'x') + '\0'; // what the method gets with it
        bool acceptLogin = false;                           // without a switch: OK rather than "Access denied"
        QByteArray localInfile;                             // asked for in reply to the first statement
    };

    explicit RogueMysqlServer(Script script);
    ~RogueMysqlServer();
    RogueMysqlServer(const RogueMysqlServer &) = delete;
    RogueMysqlServer &operator=(const RogueMysqlServer &) = delete;

    int port() const { return m_port; }

    // Waits until the connection of the client has ended (the client closed it, or the
    // server did after its script) and returns all the bytes the client sent on it.
    QByteArray received();
    // Whether the client's login packet arrived (it names the user).
    bool loginReceived();

private:
    void serve();

    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    QByteArray m_received;
    bool m_login = false;
};

} // namespace qp::test
