/*
 * Relays bytes between local clients and the target server, with one thread that polls every
 * socket. start() opens the listener and a wake-up pipe and hands the listener to run(); stop()
 * sets m_stop, writes to the pipe and joins the thread. The listener and the connection pairs
 * belong to that thread while it runs, so they need no lock.
 */
#include "TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qp::test {

TcpRelay::TcpRelay(QString targetHost, int targetPort) : m_host(std::move(targetHost)), m_targetPort(targetPort) {}

TcpRelay::~TcpRelay() { stop(); }

bool TcpRelay::start()
{
    // Ends an earlier run first: assigning to m_thread while it is still joinable would terminate
    // the program.
    stop();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without SO_REUSEADDR a restart on the same port could be refused while connections of the
    // last run linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // 0 the first time, so the system picks a free port; getsockname() below reads it back and
    // later starts bind that number again.
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return false;
    }
    socklen_t size = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size);
    m_port = ntohs(a.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(listener);
        return false;
    }
    // Must come before the thread is created, or after an earlier stop() run() would leave its
    // loop at once.
    m_stop = false;
    m_thread = std::thread([this, listener] { run(listener); });
    return true;
}

void TcpRelay::stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the byte is written, so that the thread finds it true when the pipe wakes it.
    m_stop = true;
    const char byte = 0;
    (void)::write(m_wake[1], &byte, 1);
    // The pipe is closed only after the join, because the thread polls its read end until then.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void TcpRelay::run(int listener)
{
    std::vector<std::pair<int, int>> pairs; // client, server
    const auto drop = [&](std::size_t i) {
        ::close(pairs[i].first);
        ::close(pairs[i].second);
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (!m_stop) {
        // Rebuilt each round: slot 0 is the pipe, slot 1 the listener, and pair i has its client
        // at 2 + 2i and its server at 3 + 2i. Pair 1 is thus in slots 4 and 5.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const auto &p : pairs) {
            fds.push_back({p.first, POLLIN, 0});
            fds.push_back({p.second, POLLIN, 0});
        }
        // On an error such as an interrupting signal the results mean nothing, so the round is
        // skipped.
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            continue;
        // The pairs polled, from the last down, so that a dropped pair does not shift those
        // still to see; a new client joins after them.
        for (std::size_t i = pairs.size(); i-- > 0;) {
            const short in = fds[2 + 2 * i].revents, out = fds[3 + 2 * i].revents;
            bool ended = false;
            for (const auto &[from, to, events] :
                 {std::tuple{pairs[i].first, pairs[i].second, in}, std::tuple{pairs[i].second, pairs[i].first, out}}) {
                if (ended || !(events & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[16384];
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                // The pair ends when the sender has closed (0 bytes), on an error, or when not all
                // bytes could be passed on. MSG_NOSIGNAL makes a send to a closed peer fail
                // instead of raising SIGPIPE.
                ended = n <= 0 || ::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (ended)
                drop(i);
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            int server = -1;
            // If the target cannot be resolved or reached, server stays -1 and the client just
            // accepted is closed again below.
            if (client >= 0 &&
                ::getaddrinfo(m_host.toUtf8().constData(), QByteArray::number(m_targetPort).constData(), &hints, &found) == 0) {
                server = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
                if (server >= 0 && ::connect(server, found->ai_addr, found->ai_addrlen) != 0) {
                    ::close(server);
                    server = -1;
                }
                ::freeaddrinfo(found);
            }
            if (client >= 0 && server >= 0)
                pairs.emplace_back(client, server);
            else if (client >= 0)
                ::close(client);
        }
    }
    // Stopped: every client sees its connection end, as when a server shuts down.
    while (!pairs.empty())
        drop(pairs.size() - 1);
    ::close(listener);
}

} // namespace qp::test
