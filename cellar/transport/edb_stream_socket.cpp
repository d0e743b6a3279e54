/*  edb_stream_socket.cpp: the default socket operations of the transport and its buffering.

    Writes: with no write buffer, a field's pieces go out at once in one gathered send.
    Otherwise the pieces are copied into the buffer when they fit (an exact fit counts); when
    they do not, the buffered bytes are taken out and sent together with the pieces in one
    gathered send, after the lock is left. A flush, a read, a wait or an accept sends what the
    buffers hold, so a request never sits in a buffer while its sender waits for the answer.

    Reads: buffered bytes first; a rest smaller than the buffer refills the buffer with one
    receive; a rest at least as large as the buffer is received straight into the caller's
    memory.  */
#include "cellar/transport/edb_stream_internal.h"

#include "platform/TcpSocket.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace edb_stream_detail
{
namespace
{
constexpr int LISTEN_BACKLOG = 10;
constexpr int MAX_WAIT_SOCKETS = 64;
// After Signpost has been started, how long its first registration keeps trying.
constexpr auto DAEMON_START_PATIENCE = std::chrono::milliseconds (3000);
constexpr auto DAEMON_RETRY_STEP = std::chrono::milliseconds (20);

/** True for outcomes where no Signpost answered: none listens (-10), or one was ending
    while the request reached it (-7, -1). */
bool noAnswer (int32_t rc)
{
    return rc == EDB_STREAM_NOT_FOUND || rc == EDB_STREAM_CLOSED_EARLY || rc == EDB_STREAM_SOCKET_FAILED;
}

int32_t registerStartingDaemon (const std::string& name, uint16_t port)
{
    auto rc = registerName (name, port);
    if (! noAnswer (rc))
        return rc;
    // A new daemon needs a moment before it listens, and a daemon that was just ending may
    // have taken the request: keep trying for a bounded time.
    const auto deadline = std::chrono::steady_clock::now() + DAEMON_START_PATIENCE;
    bool started = false;
    for (;;)
    {
        if (rc == EDB_STREAM_NOT_FOUND && ! started)
        {
            if (edb_stream_StartDaemon() < 0)
                return rc;
            started = true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for (DAEMON_RETRY_STEP);
        rc = registerName (name, port);
        if (! noAnswer (rc))
            return rc;
    }
}

void closeSides (edb_stream_Connection& connection)
{
    platform::tcpClose (connection.readSide.socket);
    for (auto* side : { &connection.readSide, &connection.writeSide })
    {
        side->socket = platform::NO_SOCKET;
        side->buffer.reset();
        side->bufferSize = side->buffered = side->readPosition = 0;
    }
}

int32_t opListen (edb_stream_Stream* stream)
{
    const auto socket = platform::tcpListen (0, LISTEN_BACKLOG, true);
    if (socket == platform::NO_SOCKET)
        return EDB_STREAM_SOCKET_FAILED;
    const auto port = platform::tcpLocalPort (socket);
    if (port <= 0)
    {
        platform::tcpClose (socket);
        return EDB_STREAM_SOCKET_FAILED;
    }
    const auto rc = registerStartingDaemon (stream->name, (uint16_t) port);
    if (rc < 0)
    {
        platform::tcpClose (socket);
        return rc;
    }
    stream->own->readSide.socket = socket;
    return 1;
}

int32_t opUnlisten (edb_stream_Stream* stream)
{
    const auto rc = unregisterName (stream->name);
    platform::tcpClose (stream->own->readSide.socket);
    stream->own->readSide.socket = platform::NO_SOCKET;
    return rc;
}

int32_t opAccept (edb_stream_Stream* listener, edb_stream_Connection* connection)
{
    const auto socket = platform::tcpAccept (listener->own->readSide.socket, nullptr);
    if (socket == platform::NO_SOCKET)
        return EDB_STREAM_SOCKET_FAILED;
    platform::tcpSetNoDelay (socket);
    return attachSocket (*connection, socket);
}

int32_t opConnect (edb_stream_Stream* client, edb_stream_Connection* connection)
{
    std::string host, name;
    splitTarget (client->name, host, name);
    uint16_t port = 0;
    const auto looked = edb_stream_LookupPort (client->name.c_str(), &port);
    if (looked != 0)
        return looked;
    int socket = platform::NO_SOCKET;
    const auto rc = connectToHost (host, port, socket);
    if (rc != 0)
        return EDB_STREAM_SOCKET_FAILED;
    platform::tcpSetNoDelay (socket);
    return attachSocket (*connection, socket);
}

int32_t opDisconnect (edb_stream_Connection* connection)
{
    closeSides (*connection);
    return 0;
}

int32_t opRead (edb_stream_Side* side, void* data, uint32_t size)
{
    if (side->stream->options.writeBufferSize != 0)
        flushAll();
    if (side->broken)
        return 0;
    if (side->socket == platform::NO_SOCKET)
        return EDB_STREAM_SOCKET_FAILED;

    auto* out = static_cast<uint8_t*> (data);
    uint32_t got = 0;
    while (got < size)
    {
        if (side->readPosition < side->buffered)
        {
            const auto take = std::min (size - got, side->buffered - side->readPosition);
            std::memcpy (out + got, side->buffer.get() + side->readPosition, take);
            side->readPosition += take;
            got += take;
            continue;
        }
        const auto rest = size - got;
        if (side->bufferSize == 0 || rest >= side->bufferSize)
        {
            const auto n = platform::tcpReceive (side->socket, out + got, rest);
            if (n <= 0)
                return (int32_t) n;
            got += (uint32_t) n;
            continue;
        }
        const auto n = platform::tcpReceive (side->socket, side->buffer.get(), side->bufferSize);
        if (n <= 0)
            return (int32_t) n;
        side->buffered = (uint32_t) n;
        side->readPosition = 0;
    }
    return (int32_t) size;
}

int32_t opWrite (edb_stream_Side* side, const edb_stream_Piece* pieces, int32_t count)
{
    if (count < 0 || count > 3)
        return EDB_STREAM_SOCKET_FAILED;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += pieces[i].size;
    if (total > 0x7FFFFFFFu)
        return EDB_STREAM_SOCKET_FAILED;

    platform::TcpPiece out[4];
    int used = 0;
    {
        std::lock_guard<std::recursive_mutex> lock (transportLock());
        if (side->socket == platform::NO_SOCKET || side->broken)
            return EDB_STREAM_SOCKET_FAILED;
        if (side->bufferSize != 0)
        {
            if (side->buffered + total <= side->bufferSize)
            {
                for (int32_t i = 0; i < count; ++i)
                {
                    if (pieces[i].size != 0)
                        std::memcpy (side->buffer.get() + side->buffered, pieces[i].data, pieces[i].size);
                    side->buffered += pieces[i].size;
                }
                return (int32_t) total;
            }
            out[used++] = { side->buffer.get(), side->buffered };
            side->buffered = 0;
        }
    }
    // Only the side's own thread fills its buffer, so the bytes taken out stay put until sent.
    for (int32_t i = 0; i < count; ++i)
        out[used++] = { pieces[i].data, pieces[i].size };
    if (platform::tcpSendAll (side->socket, out, used) < 0)
        return EDB_STREAM_SOCKET_FAILED;
    return (int32_t) total;
}

int32_t opFlush (edb_stream_Side* side)
{
    return flushSide (*side);
}

int32_t opReady (edb_stream_Side* side)
{
    if (side->readPosition < side->buffered || side->broken)
        return 1;
    if (side->socket == platform::NO_SOCKET)
        return 0;
    return platform::tcpReadableNow (side->socket) ? 1 : 0;
}

void collectReadSides (edb_stream_Stream& stream, std::vector<edb_stream_Side*>& sides)
{
    if (stream.isListener)
        sides.push_back (&stream.own->readSide);
    forEachConnection (stream, [&] (edb_stream_Connection& c) { sides.push_back (&c.readSide); });
}

int32_t opWait (edb_stream_Stream* stream, uint32_t timeoutMicros)
{
    std::vector<platform::SocketHandle> sockets;
    {
        std::lock_guard<std::recursive_mutex> lock (transportLock());
        std::vector<edb_stream_Side*> sides;
        if (stream != nullptr)
            collectReadSides (*stream, sides);
        else
            for (auto& s : streams())
                collectReadSides (*s, sides);

        int32_t withData = 0;
        for (auto* side : sides)
            if (side->readPosition < side->buffered)
                ++withData;
        if (withData > 0)
            return withData;
        for (auto* side : sides)
            if (side->socket != platform::NO_SOCKET && (int) sockets.size() < MAX_WAIT_SOCKETS)
                sockets.push_back (side->socket);
    }
    if (sockets.empty())
        return EDB_STREAM_NOT_FOUND;
    std::unique_ptr<bool[]> readable (new bool[sockets.size()]);
    return platform::tcpWaitReadable (sockets.data(), readable.get(),
                                      (int) sockets.size(), timeoutMicros == 0 ? -1 : (int64_t) timeoutMicros);
}

const edb_stream_Operations defaults { opListen, opUnlisten, opAccept,  opConnect, opDisconnect,
                                       opRead,   opWrite,    opFlush,   opReady,   opWait };
}

std::recursive_mutex& transportLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::list<std::unique_ptr<edb_stream_Stream>>& streams()
{
    static std::list<std::unique_ptr<edb_stream_Stream>> list;
    return list;
}

const edb_stream_Operations& defaultOperations()
{
    return defaults;
}

int32_t attachSocket (edb_stream_Connection& connection, int socket)
{
    const auto& options = connection.stream->options;
    auto& readSide = connection.readSide;
    auto& writeSide = connection.writeSide;
    readSide.bufferSize = (uint32_t) std::max (options.readBufferSize, 0);
    writeSide.bufferSize = (uint32_t) std::max (options.writeBufferSize, 0);
    readSide.buffered = readSide.readPosition = writeSide.buffered = writeSide.readPosition = 0;
    readSide.buffer.reset (readSide.bufferSize ? new (std::nothrow) uint8_t[readSide.bufferSize] : nullptr);
    writeSide.buffer.reset (writeSide.bufferSize ? new (std::nothrow) uint8_t[writeSide.bufferSize] : nullptr);
    if ((readSide.bufferSize && ! readSide.buffer) || (writeSide.bufferSize && ! writeSide.buffer))
    {
        platform::tcpClose (socket);
        closeSides (connection);
        return EDB_STREAM_NO_RESOURCE;
    }
    readSide.socket = writeSide.socket = socket;
    return 1;
}

int32_t flushSide (edb_stream_Side& side)
{
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    if (side.buffered == 0)
        return 1;
    if (side.socket == platform::NO_SOCKET || side.broken)
        return EDB_STREAM_SOCKET_FAILED;
    const platform::TcpPiece piece { side.buffer.get(), side.buffered };
    side.buffered = 0;
    return platform::tcpSendAll (side.socket, &piece, 1) < 0 ? EDB_STREAM_SOCKET_FAILED : 1;
}

void flushAll()
{
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    for (auto& stream : streams())
        forEachConnection (*stream, [&] (edb_stream_Connection& c) { stream->options.operations.flush (&c.writeSide); });
}

void breakConnection (edb_stream_Side& side)
{
    platform::tcpShutdown (side.socket);
    auto& connection = *side.connection;
    connection.readSide.broken = connection.writeSide.broken = 1;
    connection.readSide.buffered = connection.readSide.readPosition = 0;
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    connection.writeSide.buffered = 0;   // nothing more goes to a peer out of step
}
}
