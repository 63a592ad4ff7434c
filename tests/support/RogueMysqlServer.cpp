#include "RogueMysqlServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qp::test {
namespace {

// Capabilities of the greeting (a server of the 4.1 protocol with pluggable authentication).
constexpr quint32 kCapabilities =
    0x1 | 0x2 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x200000;
constexpr quint32 kClientSsl = 0x800;
// Long enough for any client under load, short enough to end a test that went wrong.
constexpr int kWaitMs = 60000;

void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xff);
}

bool sendPacket(int fd, quint8 sequence, const QByteArray &payload)
{
    QByteArray p;
    p += char(payload.size() & 0xff);
    p += char((payload.size() >> 8) & 0xff);
    p += char((payload.size() >> 16) & 0xff);
    p += char(sequence);
    p += payload;
    return ::send(fd, p.constData(), static_cast<size_t>(p.size()), MSG_NOSIGNAL) == p.size();
}

// Appends what arrives to `into` until one whole packet is there (true), or the peer closed
// or went silent (false).
bool readPacket(int fd, QByteArray &into, qsizetype &offset)
{
    for (;;) {
        if (into.size() - offset >= 4) {
            const auto *h = reinterpret_cast<const unsigned char *>(into.constData() + offset);
            const qsizetype length = h[0] | (h[1] << 8) | (h[2] << 16);
            if (into.size() - offset >= 4 + length) {
                offset += 4 + length;
                return true;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        into.append(buffer, n);
    }
}

} // namespace

RogueMysqlServer::RogueMysqlServer(Script script) : m_script(std::move(script))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ADD_FAILURE() << "the rogue server cannot listen";
        return;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RogueMysqlServer::~RogueMysqlServer()
{
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

void RogueMysqlServer::serve()
{
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0 || !(p.revents & POLLIN))
        return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const quint32 caps = kCapabilities | (m_script.offerTls ? kClientSsl : 0);
    QByteArray greeting;
    greeting += char(10);
    greeting += QByteArray("5.5.5-10.11.0-MariaDB") + '\0';
    put32(greeting, 7);
    greeting += QByteArray("abcdefgh");
    greeting += '\0';
    greeting += char(caps & 0xff);
    greeting += char((caps >> 8) & 0xff);
    greeting += char(45);
    greeting += char(2);
    greeting += '\0';
    greeting += char((caps >> 16) & 0xff);
    greeting += char((caps >> 24) & 0xff);
    greeting += char(21);
    greeting += QByteArray(10, '\0');
    greeting += QByteArray("ijklmnopqrst") + '\0';
    greeting += m_script.greetingPlugin + '\0';

    QByteArray in;
    qsizetype offset = 0;
    bool login = false;
    if (sendPacket(fd, 0, greeting) && readPacket(fd, in, offset)) {
        // A short request for TLS is not a login: the user's name follows only in the real one.
        login = offset > 4 + 32;
        {
            const std::lock_guard guard(m_lock);
            m_login = login;
        }
        if (login && !m_script.switchTo.isEmpty()) {
            if (sendPacket(fd, 2, QByteArray(1, char(0xfe)) + m_script.switchTo + '\0' + m_script.switchData))
                readPacket(fd, in, offset); // whatever the method makes of the password, if anything
        } else if (login && m_script.acceptLogin) {
            sendPacket(fd, 2, QByteArray("\x00\x00\x00\x02\x00\x00\x00", 7));
            if (readPacket(fd, in, offset) && !m_script.localInfile.isEmpty() &&
                sendPacket(fd, 1, QByteArray(1, char(0xfb)) + m_script.localInfile))
                readPacket(fd, in, offset); // the file, or the empty packet of a client that sends none
        } else if (login) {
            sendPacket(fd, 2, QByteArray("\xff\x15\x04#28000Access denied"));
        }
    }
    ::shutdown(fd, SHUT_WR);
    // The rest, until the client closes.
    for (;;) {
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, kWaitMs) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, n);
    }
    ::close(fd);
    const std::lock_guard guard(m_lock);
    m_received = in;
}

QByteArray RogueMysqlServer::received()
{
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard guard(m_lock);
    return m_received;
}

bool RogueMysqlServer::loginReceived()
{
    received();
    const std::lock_guard guard(m_lock);
    return m_login;
}

} // namespace qp::test
