/*
 * Wraps Linux TCP sockets behind the platform socket functions: name resolution, listening,
 * accepting, connecting, gathered sending, receiving and readiness polling. Addresses move between
 * IpAddress and sockaddr through fromSockaddr and toSockaddr, and v4-mapped IPv6 addresses are
 * folded back to plain IPv4 so a peer compares the same either way. Listeners try a dual-stack
 * IPv6 socket first and fall back to IPv4. Blocking calls retry on EINTR, and failure paths
 * restore errno after closing so lastSocketErrorText reports the original cause.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform
{
namespace
{
// The first twelve bytes of an IPv4-mapped IPv6 address, as in ::ffff:a.b.c.d.
constexpr uint8_t V4_MAPPED_PREFIX[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };

// Families other than AF_INET and AF_INET6 leave the IpAddress as default-constructed.
IpAddress fromSockaddr (const sockaddr_storage& storage)
{
    IpAddress a;
    if (storage.ss_family == AF_INET)
    {
        const auto& in = reinterpret_cast<const sockaddr_in&> (storage);
        std::memcpy (a.bytes.data(), &in.sin_addr, 4);
    }
    else if (storage.ss_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&> (storage);
        if (std::memcmp (&in6.sin6_addr, V4_MAPPED_PREFIX, 12) == 0)
            std::memcpy (a.bytes.data(), reinterpret_cast<const uint8_t*> (&in6.sin6_addr) + 12, 4);
        else
        {
            a.v6 = true;
            std::memcpy (a.bytes.data(), &in6.sin6_addr, 16);
        }
    }
    return a;
}

// Returns the length of the filled structure, which connect takes along with it.
socklen_t toSockaddr (const IpAddress& a, uint16_t port, sockaddr_storage& storage)
{
    std::memset (&storage, 0, sizeof (storage));
    if (a.v6)
    {
        auto& in6 = reinterpret_cast<sockaddr_in6&> (storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons (port);
        std::memcpy (&in6.sin6_addr, a.bytes.data(), 16);
        return sizeof (sockaddr_in6);
    }
    auto& in = reinterpret_cast<sockaddr_in&> (storage);
    in.sin_family = AF_INET;
    in.sin_port = htons (port);
    std::memcpy (&in.sin_addr, a.bytes.data(), 4);
    return sizeof (sockaddr_in);
}

// Creates the socket, binds it to the wildcard address and listens; on any failure it closes the
// socket but keeps errno from the failing call so the caller can choose a fallback.
SocketHandle listenOn (int family, uint16_t port, int backlog, bool reuseAddress)
{
    const int s = ::socket (family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return NO_SOCKET;
    int on = 1;
    if (reuseAddress && ::setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on)) != 0)
    {
        const int e = errno;
        ::close (s);
        errno = e;
        return NO_SOCKET;
    }
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (family == AF_INET6)
    {
        // Clearing IPV6_V6ONLY lets the same socket accept IPv4 clients as mapped addresses.
        int off = 0;
        ::setsockopt (s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof (off));
        auto& in6 = reinterpret_cast<sockaddr_in6&> (storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons (port);
        in6.sin6_addr = in6addr_any;
        length = sizeof (in6);
    }
    else
    {
        auto& in = reinterpret_cast<sockaddr_in&> (storage);
        in.sin_family = AF_INET;
        in.sin_port = htons (port);
        in.sin_addr.s_addr = htonl (INADDR_ANY);
        length = sizeof (in);
    }
    if (::bind (s, reinterpret_cast<sockaddr*> (&storage), length) != 0 || ::listen (s, backlog) != 0)
    {
        const int e = errno;
        ::close (s);
        errno = e;
        return NO_SOCKET;
    }
    return s;
}
}

// For IPv6 it accepts ::1 and any v4-mapped 127.x.x.x address.
bool IpAddress::isLoopback() const noexcept
{
    if (! v6)
        return bytes[0] == 127;
    static const uint8_t one[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    if (std::memcmp (bytes.data(), one, 16) == 0)
        return true;
    return std::memcmp (bytes.data(), V4_MAPPED_PREFIX, 12) == 0 && bytes[12] == 127;
}

IpAddress IpAddress::loopbackV4() noexcept
{
    IpAddress a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    return a;
}

IpAddress IpAddress::loopbackV6() noexcept
{
    IpAddress a;
    a.v6 = true;
    a.bytes[15] = 1;
    return a;
}

std::vector<IpAddress> resolveHost (const std::string& host)
{
    std::vector<IpAddress> found;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A resolution failure yields an empty list rather than an error.
    if (::getaddrinfo (host.c_str(), nullptr, &hints, &list) != 0)
        return found;
    for (auto* p = list; p != nullptr; p = p->ai_next)
    {
        if (p->ai_family != AF_INET && p->ai_family != AF_INET6)
            continue;
        sockaddr_storage storage {};
        // Copies no more than the storage holds, then keeps only the address; no port is
        // requested.
        std::memcpy (&storage, p->ai_addr, std::min<std::size_t> (p->ai_addrlen, sizeof (storage)));
        found.push_back (fromSockaddr (storage));
    }
    ::freeaddrinfo (list);
    return found;
}

// Tries a dual-stack IPv6 listener first.
SocketHandle tcpListen (uint16_t port, int backlog, bool reuseAddress)
{
    const auto s = listenOn (AF_INET6, port, backlog, reuseAddress);
    if (s != NO_SOCKET)
        return s;
    const int e = errno;
    // Without IPv6 in the kernel, an IPv4 listener; a port in use fails the same either way.
    if (e == EAFNOSUPPORT || e == EADDRNOTAVAIL || e == EPROTONOSUPPORT)
        return listenOn (AF_INET, port, backlog, reuseAddress);
    errno = e;
    return NO_SOCKET;
}

// Returns -1 when getsockname fails or the family is neither IPv4 nor IPv6; after listening on
// port 0, this reads back the port the kernel chose.
int tcpLocalPort (SocketHandle socket)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof (storage);
    if (::getsockname (socket, reinterpret_cast<sockaddr*> (&storage), &length) != 0)
        return -1;
    if (storage.ss_family == AF_INET)
        return ntohs (reinterpret_cast<sockaddr_in&> (storage).sin_port);
    if (storage.ss_family == AF_INET6)
        return ntohs (reinterpret_cast<sockaddr_in6&> (storage).sin6_port);
    return -1;
}

bool tcpIsListening (SocketHandle socket)
{
    int value = 0;
    socklen_t length = sizeof (value);
    // SO_ACCEPTCONN is nonzero only for a socket on which listen succeeded.
    return socket >= 0 && ::getsockopt (socket, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0;
}

SocketHandle tcpAccept (SocketHandle listener, IpAddress* peer)
{
    for (;;)
    {
        sockaddr_storage storage {};
        socklen_t length = sizeof (storage);
        // SOCK_CLOEXEC keeps accepted sockets out of launched child processes.
        const int s = ::accept4 (listener, reinterpret_cast<sockaddr*> (&storage), &length, SOCK_CLOEXEC);
        if (s >= 0)
        {
            if (peer != nullptr)
                *peer = fromSockaddr (storage);
            return s;
        }
        // Only a signal interruption retries; any other error returns NO_SOCKET.
        if (errno != EINTR)
            return NO_SOCKET;
    }
}

TcpConnectResult tcpConnect (const IpAddress& address, uint16_t port, SocketHandle& socketOut)
{
    socketOut = NO_SOCKET;
    const int s = ::socket (address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return TcpConnectResult::failed;
    sockaddr_storage storage {};
    const auto length = toSockaddr (address, port, storage);
    int rc = ::connect (s, reinterpret_cast<sockaddr*> (&storage), length);
    // Calling connect again would not report the pending attempt's result, so SO_ERROR is read
    // once poll shows the socket writable.
    if (rc != 0 && errno == EINTR)
    {
        // The connection goes on in the background; wait for its outcome.
        pollfd p { s, POLLOUT, 0 };
        while (::poll (&p, 1, -1) < 0 && errno == EINTR) {}
        int error = 0;
        socklen_t size = sizeof (error);
        ::getsockopt (s, SOL_SOCKET, SO_ERROR, &error, &size);
        errno = error;
        rc = error == 0 ? 0 : -1;
    }
    if (rc != 0)
    {
        const int e = errno;
        ::close (s);
        errno = e;
        // Only ECONNREFUSED maps to refused; every other error maps to failed.
        return e == ECONNREFUSED ? TcpConnectResult::refused : TcpConnectResult::failed;
    }
    socketOut = s;
    return TcpConnectResult::connected;
}

// Sends up to eight pieces through one gathered sendmsg, looping until all bytes are out, and
// returns the total or -1; empty pieces are dropped before the loop.
int64_t tcpSendAll (SocketHandle socket, const TcpPiece* pieces, int count)
{
    constexpr int MAX_PIECES = 8;
    if (count < 0 || count > MAX_PIECES)
        return -1;
    iovec vectors[MAX_PIECES];
    int used = 0;
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        if (pieces[i].size == 0)
            continue;
        vectors[used].iov_base = const_cast<void*> (pieces[i].data);
        vectors[used].iov_len = pieces[i].size;
        total += (int64_t) pieces[i].size;
        ++used;
    }
    int first = 0;
    while (first < used)
    {
        msghdr message {};
        message.msg_iov = vectors + first;
        message.msg_iovlen = (std::size_t) (used - first);
        // MSG_NOSIGNAL makes a closed peer produce an EPIPE error instead of a SIGPIPE that would
        // end the process.
        const auto sent = ::sendmsg (socket, &message, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Skips every piece sent whole and advances into the partly sent one: with pieces of 10
        // and 20 bytes and 15 sent, the first is dropped and the second starts 5 bytes in with 15
        // left.
        auto rest = (std::size_t) sent;
        while (first < used && rest >= vectors[first].iov_len)
            rest -= vectors[first++].iov_len;
        if (first < used)
        {
            vectors[first].iov_base = static_cast<uint8_t*> (vectors[first].iov_base) + rest;
            vectors[first].iov_len -= rest;
        }
    }
    return total;
}

// Returns 0 when the peer has closed and -1 on error, retrying only interruptions.
int64_t tcpReceive (SocketHandle socket, void* buffer, std::size_t size)
{
    for (;;)
    {
        const auto n = ::recv (socket, buffer, size, 0);
        if (n >= 0)
            return (int64_t) n;
        if (errno != EINTR)
            return -1;
    }
}

// Stops early on close or error; peerClosed tells the two apart, and the returned count is how
// much arrived before that.
std::size_t tcpReceiveAll (SocketHandle socket, void* buffer, std::size_t size, bool& peerClosed)
{
    peerClosed = false;
    std::size_t got = 0;
    while (got < size)
    {
        const auto n = tcpReceive (socket, static_cast<uint8_t*> (buffer) + got, size - got);
        if (n <= 0)
        {
            peerClosed = n == 0;
            break;
        }
        got += (std::size_t) n;
    }
    return got;
}

// Sets the same limit for receiving and sending; 2500 ms becomes 2 s and 500000 µs.
void tcpSetTimeouts (SocketHandle socket, int milliseconds)
{
    timeval tv {};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
    ::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
}

void tcpSetNoDelay (SocketHandle socket)
{
    int on = 1;
    ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
}

// Polls with a zero timeout; a hang-up or error also counts as readable, so the next receive
// reports it.
bool tcpReadableNow (SocketHandle socket)
{
    if (socket < 0)
        return false;
    pollfd p { socket, POLLIN, 0 };
    int rc;
    while ((rc = ::poll (&p, 1, 0)) < 0 && errno == EINTR) {}
    return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Fills readable for each socket and returns how many are ready, 0 on timeout or signal, and -1 on
// error; a negative timeout waits without limit.
int tcpWaitReadable (const SocketHandle* sockets, bool* readable, int count, int64_t timeoutMicros)
{
    std::vector<pollfd> polls ((std::size_t) count);
    for (int i = 0; i < count; ++i)
    {
        polls[(std::size_t) i] = { sockets[i], POLLIN, 0 };
        readable[i] = false;
    }
    timespec limit {};
    timespec* limitPointer = nullptr;
    if (timeoutMicros >= 0)
    {
        limit.tv_sec = (time_t) (timeoutMicros / 1000000);
        // 1500000 µs becomes 1 s and 500000000 ns.
        limit.tv_nsec = (long) (timeoutMicros % 1000000) * 1000;
        limitPointer = &limit;
    }
    const int rc = ::ppoll (polls.data(), (nfds_t) count, limitPointer, nullptr);
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (int i = 0; i < count; ++i)
    {
        readable[i] = (polls[(std::size_t) i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        ready += readable[i] ? 1 : 0;
    }
    return ready;
}

void tcpShutdown (SocketHandle socket)
{
    if (socket >= 0)
        ::shutdown (socket, SHUT_RDWR);
}

// Closes only the sending direction, so the peer sees end of stream while this side can still
// read.
void tcpShutdownSending (SocketHandle socket)
{
    if (socket >= 0)
        ::shutdown (socket, SHUT_WR);
}

void tcpClose (SocketHandle socket)
{
    if (socket >= 0)
        ::close (socket);
}

std::string lastSocketErrorText()
{
    return std::strerror (errno);
}
}
