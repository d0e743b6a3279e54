#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/*  Blocking TCP sockets for the database stream transport and its rendezvous daemon.
    Sockets are plain descriptors (-1 for none), created close-on-exec; sends never raise
    SIGPIPE. Listeners are dual-stack where the system allows it (IPv6 any address with
    IPv4-mapped peers), else IPv4 only, so a client that reaches "localhost" as ::1 or as
    127.0.0.1 finds the same listener. Every call may be made from any thread; a socket is
    used by one thread at a time. */
namespace platform
{
using SocketHandle = int;
constexpr SocketHandle NO_SOCKET = -1;

/** An IPv4 or IPv6 host address. */
struct IpAddress
{
    bool v6 = false;
    std::array<uint8_t, 16> bytes {};   // IPv4 in the first 4 bytes

    /** True for 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8. */
    bool isLoopback() const noexcept;
    static IpAddress loopbackV4() noexcept;
    static IpAddress loopbackV6() noexcept;
};

/** One piece of a gathered send. */
struct TcpPiece
{
    const void* data = nullptr;
    std::size_t size = 0;
};

/** Outcomes of tcpConnect. */
enum class TcpConnectResult { connected, refused, failed };

/** The addresses of a host name or numeric address, in the resolver's order (empty when
    the name cannot be resolved). */
std::vector<IpAddress> resolveHost (const std::string& host);

/** A socket listening on the any-address at port (0: a port chosen by the system), with
    SO_REUSEADDR when asked. NO_SOCKET on failure, errno telling why. */
SocketHandle tcpListen (uint16_t port, int backlog, bool reuseAddress);

/** The local port of a bound socket, or -1. */
int tcpLocalPort (SocketHandle socket);

/** True when socket is a listening TCP socket. */
bool tcpIsListening (SocketHandle socket);

/** Accepts one connection (blocking); fills peer when given. NO_SOCKET on failure. */
SocketHandle tcpAccept (SocketHandle listener, IpAddress* peer);

/** Makes a TCP socket and connects it to address:port. On anything but connected, no
    socket is returned (socketOut = NO_SOCKET). */
TcpConnectResult tcpConnect (const IpAddress& address, uint16_t port, SocketHandle& socketOut);

/** Sends every byte of the pieces with gathered sends (continuing after partial sends).
    Returns the total sent, or -1 when a send fails or the peer has gone. */
int64_t tcpSendAll (SocketHandle socket, const TcpPiece* pieces, int count);

/** One receive call (retried only when interrupted): bytes received, 0 when the peer
    closed, -1 on failure or time-out. */
int64_t tcpReceive (SocketHandle socket, void* buffer, std::size_t size);

/** Receives until size bytes arrived, the peer closed or a receive failed. Returns the
    bytes received; peerClosed tells whether the peer's close ended it early. */
std::size_t tcpReceiveAll (SocketHandle socket, void* buffer, std::size_t size, bool& peerClosed);

/** Limits how long one send or receive on socket may block (0: no limit). */
void tcpSetTimeouts (SocketHandle socket, int milliseconds);

/** Turns off send coalescing delays (the transport gathers its own writes). */
void tcpSetNoDelay (SocketHandle socket);

/** True when a receive on socket would not block now (data, a pending connection on a
    listener, or the peer's close). */
bool tcpReadableNow (SocketHandle socket);

/** Waits until one of the sockets is readable or timeoutMicros passed (negative: no limit).
    Sets readable[i] for each socket. Returns the number of readable sockets, 0 on time-out,
    -1 on failure. */
int tcpWaitReadable (const SocketHandle* sockets, bool* readable, int count, int64_t timeoutMicros);

/** Ends both directions of a connection without releasing the descriptor. */
void tcpShutdown (SocketHandle socket);

/** Ends the sending direction only: the peer reads the end of the stream. */
void tcpShutdownSending (SocketHandle socket);

/** Closes the socket (NO_SOCKET is ignored). */
void tcpClose (SocketHandle socket);

/** The system's text for the last socket failure of this thread (errno). */
std::string lastSocketErrorText();
}
