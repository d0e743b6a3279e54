#pragma once
#include "cellar/transport/edb_stream.h"
#include "platform/TcpSocket.h"
#include "platform/testing/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

/*  Test support of the transport: each test runs against its own Signpost on its own free
    loopback port, started by the transport itself from the folder of the test executable;
    a raw peer speaks hand-written bytes to the transport. */
namespace transporttest
{
using Bytes = std::vector<uint8_t>;

/** Points EDB_LISTEN_PORT at a free port, EDB_BIN at the programs beside the test
    executable and EDB_DAEMON_LOG into a private folder. At the end of the scope, a Signpost
    still running there is told to exit. */
class DaemonScope
{
public:
    DaemonScope();
    ~DaemonScope();
    uint16_t port() const { return listenPort; }
    const tvtest::TempFolder& folder() const { return temp; }

private:
    tvtest::TempFolder temp;
    uint16_t listenPort;
};

/** The folder of the running test executable. */
std::string programFolder();

/** A plain TCP peer of a transport listener. */
class RawPeer
{
public:
    /** Connects to the listener registered under name (port through Signpost). */
    explicit RawPeer (const std::string& name);
    ~RawPeer();
    bool connected() const { return socket != platform::NO_SOCKET; }

    bool send (const Bytes& bytes);
    /** Receives exactly n bytes (5 s limit); fewer when the connection ended. */
    Bytes receive (std::size_t n);
    /** True when the transport closed the connection (end of stream within 5 s). */
    bool sawClose();
    /** True when bytes arrive within timeoutMs. */
    bool readableWithin (int timeoutMs);
    /** Sends the typed greeting and checks the answer. */
    bool greetTyped();
    void close();
    platform::SocketHandle handle() const { return socket; }

private:
    platform::SocketHandle socket = platform::NO_SOCKET;
};

/** Bytes helpers for hand-written layouts. */
Bytes cat (std::initializer_list<Bytes> parts);
Bytes repeat (const Bytes& part, std::size_t times);
}
