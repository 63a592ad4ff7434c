#pragma once

// A stand-in for a database server that can be stopped and started again: it listens on
// a port of 127.0.0.1 and relays every connection to the real server. stop() does what a
// server's stop does to its clients (their connections end, new ones are refused);
// start() listens again on the same port.
#include <QString>

#include <atomic>
#include <thread>

namespace qp::test {

class TcpRelay {
public:
    TcpRelay(QString targetHost, int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Listens (on a free port the first time, then on the same one); false when it cannot.
    bool start();
    void stop();
    int port() const { return m_port; }

private:
    void run(int listener);

    QString m_host;
    int m_targetPort;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qp::test
