/*
 * Implements the transport test helpers. DaemonScope reserves a free port and points the
 * transport's environment at it. RawPeer finds a listener's port through the transport, connects
 * over loopback and moves raw bytes with the platform socket calls. cat and repeat build byte
 * layouts.
 */
#include "cellar/transport/tests/TransportTestSupport.h"

#include "platform/ProcessLauncher.h"

#include <cstdlib>

namespace transporttest
{
std::string programFolder()
{
    const auto self = platform::currentExecutablePath();
    return self.substr (0, self.rfind ('/'));
}

DaemonScope::DaemonScope()
{
    // Listening on port 0 lets the system pick a free port; the socket is closed at once so that
    // Signpost can bind that port later.
    const auto s = platform::tcpListen (0, 1, false);
    listenPort = (uint16_t) platform::tcpLocalPort (s);
    platform::tcpClose (s);
    ::setenv ("EDB_LISTEN_PORT", std::to_string (listenPort).c_str(), 1);
    ::setenv ("EDB_BIN", programFolder().c_str(), 1);
    ::unsetenv ("E3E_PATH");
    ::setenv ("EDB_DAEMON_LOG", temp.file ("edb_daemon_log").c_str(), 1);
}

DaemonScope::~DaemonScope()
{
    uint16_t ignored = 0;
    // Looking up "kill daemon" makes a running Signpost answer and exit; the result is ignored, so
    // nothing fails when no daemon runs.
    edb_stream_LookupPort ("kill daemon", &ignored);
}

RawPeer::RawPeer (const std::string& name)
{
    uint16_t port = 0;
    // On a failed look-up the socket stays NO_SOCKET, which connected() reports.
    if (edb_stream_LookupPort (name.c_str(), &port) != 0)
        return;
    if (platform::tcpConnect (platform::IpAddress::loopbackV4(), port, socket) == platform::TcpConnectResult::connected)
        platform::tcpSetTimeouts (socket, 5000);
}

RawPeer::~RawPeer()
{
    close();
}

void RawPeer::close()
{
    platform::tcpClose (socket);
    socket = platform::NO_SOCKET;
}

bool RawPeer::send (const Bytes& bytes)
{
    const platform::TcpPiece piece { bytes.data(), bytes.size() };
    // True only when every byte went out; a partial send counts as failure.
    return platform::tcpSendAll (socket, &piece, 1) == (int64_t) bytes.size();
}

Bytes RawPeer::receive (std::size_t n)
{
    Bytes bytes (n);
    bool closed = false;
    // The buffer is cut to the count actually read, so a closed connection yields fewer than n
    // bytes.
    bytes.resize (platform::tcpReceiveAll (socket, bytes.data(), n, closed));
    return bytes;
}

bool RawPeer::sawClose()
{
    uint8_t b = 0;
    return platform::tcpReceive (socket, &b, 1) == 0;
}

bool RawPeer::readableWithin (int timeoutMs)
{
    bool readable = false;
    // The timeout is widened to 64 bits before it is multiplied by 1000, so large millisecond
    // values do not overflow int.
    return platform::tcpWaitReadable (&socket, &readable, 1, (int64_t) timeoutMs * 1000) == 1;
}

bool RawPeer::greetTyped()
{
    const Bytes greeting { 0x11, 0, 0, 0, 1 };
    // The listener answers a valid greeting with the same five bytes, so the echo must equal what
    // was sent.
    return send (greeting) && receive (5) == greeting;
}

Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

Bytes repeat (const Bytes& part, std::size_t times)
{
    Bytes all;
    all.reserve (part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}
}
