// The metrics page under clients that hold their connection: it still answers while some
// trickle their requests, and a client that goes silent is dropped after a short while.
#include "app/Metrics.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether the server has closed this connection (read end at EOF or reset).
bool closedByServer(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QByteArray get(quint16 port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    QByteArray answer;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

TEST(MetricsPage, AnswersWhileSlowClientsTrickleAndDropsASilentOne)
{
    const quint16 port = freePort();
    qp::app::Metrics metrics(QStringLiteral("127.0.0.1:%1").arg(port));

    // Four clients that send their request a byte at a time and never finish it.
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(connectTo(port));
        ASSERT_GE(slow.back(), 0);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (qsizetype i = 0; !stop; ++i) {
            for (const int fd : slow)
                ::send(fd, request.constData() + (i < request.size() ? i : request.size() - 1), 1, MSG_NOSIGNAL);
            QThread::msleep(100);
        }
    });

    const QByteArray answer = get(port);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.contains("quorpelmora_connection_up"));
    // Answered while the four still held their connections.
    for (const int fd : slow)
        EXPECT_FALSE(closedByServer(fd));

    // One that connects and says nothing is let go well before the web server's default of 30 s.
    const int silent = connectTo(port);
    ASSERT_GE(silent, 0);
    const QDeadlineTimer deadline(20000);
    while (!closedByServer(silent) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(closedByServer(silent));
    ::close(silent);
    stop = true;
    trickle.join();
    for (const int fd : slow)
        ::close(fd);
}

} // namespace
