/*  edb_stream.cpp: options, streams and connections of the transport.

    Life of a stream: created by edb_stream_ListenerCreate (a listener) or edb_stream_Connect
    (a client endpoint), it joins the process-wide list once its socket works, and leaves it
    in edb_stream_Close (listener) or edb_stream_Disconnect (client). A stream handle is
    checked against that list before it is used.

    Greeting: the connecting end writes a 4-byte unsigned field of value 1 and reads one,
    which must be 1; the accepting end reads first, then answers. Neither end waits longer
    than GREETING_TIMEOUT_MS for it, so a silent peer cannot hold a listener's accept.  */
#include "cellar/transport/edb_stream_internal.h"

#include "platform/TcpSocket.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace edb_stream_detail;

namespace
{
constexpr int GREETING_TIMEOUT_MS = 5000;
constexpr uint32_t GREETING = 1;

/** Runs an operation that builds names or lists: running out of memory there gives -5. */
template <typename Operation>
int32_t guarded (Operation&& operation)
{
    try
    {
        return operation();
    }
    catch (...)
    {
        return EDB_STREAM_NO_RESOURCE;
    }
}

bool hostIsBigEndian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy (&first, &probe, 1);
    return first == 0;
}

/** "typed=": on when the value begins with "yes" in any case; a value cut short by the end
    of the text counts as on. */
bool parseYes (const char* value)
{
    for (int i = 0; i < 3; ++i)
    {
        if (value[i] == 0)
            return true;
        if (std::tolower ((unsigned char) value[i]) != "yes"[i])
            return false;
    }
    return true;
}

void parseSize (const char* value, int32_t& target)
{
    char* end = nullptr;
    const long long n = std::strtoll (value, &end, 10);
    if (end == value)
    {
        target = 0;   // no digits reads as 0
        return;
    }
    if (n < 0)
        return;
    target = n > INT32_MAX ? INT32_MAX : (int32_t) n;
}

void buildOptions (const char* options, edb_stream_Options& record)
{
    record.operations = defaultOperations();
    record.byteSwap = hostIsBigEndian() ? 0 : 1;
    record.typed = 1;
    record.writeBufferSize = 512;
    record.readBufferSize = 512;
    if (options == nullptr || *options == 0)
        return;
    if (const char* p = std::strstr (options, "typed="))
        record.typed = parseYes (p + 6) ? 1 : 0;
    if (const char* p = std::strstr (options, "wbuf="))
        parseSize (p + 5, record.writeBufferSize);
    if (const char* p = std::strstr (options, "rbuf="))
        parseSize (p + 5, record.readBufferSize);
}

void initSide (edb_stream_Side& side, int32_t direction, edb_stream_Stream& stream, edb_stream_Connection& connection)
{
    side.valid = SIDE_VALID;
    side.direction = direction;
    side.stream = &stream;
    side.connection = &connection;
    side.socket = -1;
    side.byteSwap = stream.options.byteSwap;
    side.typed = stream.options.typed;
}

std::unique_ptr<edb_stream_Connection> makeConnection (edb_stream_Stream& stream)
{
    std::unique_ptr<edb_stream_Connection> connection (new (std::nothrow) edb_stream_Connection());
    if (connection == nullptr)
        return nullptr;
    connection->stream = &stream;
    initSide (connection->readSide, SIDE_READ, stream, *connection);
    initSide (connection->writeSide, SIDE_WRITE, stream, *connection);
    return connection;
}

std::unique_ptr<edb_stream_Stream> makeStream (const char* name, const edb_stream_Options* options, bool listener)
{
    try
    {
        std::unique_ptr<edb_stream_Stream> stream (new edb_stream_Stream());
        // The defaults are built here, not in the shared record another caller may be using.
        if (options != nullptr)
        {
            std::lock_guard<std::recursive_mutex> lock (transportLock());
            stream->options = *options;
        }
        else
            buildOptions (nullptr, stream->options);
        stream->isListener = listener ? 1 : 0;
        stream->name = name;
        stream->own = makeConnection (*stream);
        return stream->own != nullptr ? std::move (stream) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

bool isLiveStream (const edb_stream_Stream* stream)
{
    if (stream == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    for (const auto& s : streams())
        if (s.get() == stream)
            return s->valid == STREAM_VALID;
    return false;
}

void invalidate (edb_stream_Connection& connection)
{
    connection.readSide.valid = 0;
    connection.writeSide.valid = 0;
}

/** Takes stream out of the list and frees it. */
void dropStream (edb_stream_Stream* stream)
{
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    auto& list = streams();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == stream)
        {
            stream->valid = 0;
            invalidate (*stream->own);
            for (auto& c : stream->connections)
                invalidate (*c);
            list.erase (it);
            return;
        }
}

bool greet (edb_stream_Connection& connection, bool connecting)
{
    platform::tcpSetTimeouts (connection.readSide.socket, GREETING_TIMEOUT_MS);
    uint32_t mine = GREETING;
    uint32_t theirs = 0;
    bool ok;
    if (connecting)
        ok = edb_stream_PutUInt32 (&mine, &connection.writeSide) == 4
             && edb_stream_PutUInt32 (&theirs, &connection.readSide) == 4 && theirs == GREETING;
    else
        ok = edb_stream_PutUInt32 (&theirs, &connection.readSide) == 4 && theirs == GREETING
             && edb_stream_PutUInt32 (&mine, &connection.writeSide) == 4
             && connection.stream->options.operations.flush (&connection.writeSide) == 1;
    platform::tcpSetTimeouts (connection.readSide.socket, 0);
    return ok;
}

/** The end of accepting or connecting: puts owned (the new connection of a listener, or the
    new client stream) into its list, then greets the peer over connection and hands out its
    two sides in pair. 1; -5 when the list cannot take it (the socket is closed), -2 when the
    greeting fails (the connection is closed again). */
template <typename Owned>
int32_t enlistAndGreet (std::list<std::unique_ptr<Owned>>& list, std::unique_ptr<Owned> owned,
                        edb_stream_Connection& connection, bool connecting, edb_stream_ConnectionPair* pair)
{
    try
    {
        std::lock_guard<std::recursive_mutex> lock (transportLock());
        list.push_back (std::move (owned));
    }
    catch (...)
    {
        connection.stream->options.operations.disconnect (&connection);
        return EDB_STREAM_NO_RESOURCE;
    }
    if (! greet (connection, connecting))
    {
        edb_stream_Disconnect ({ &connection.readSide, &connection.writeSide });
        return EDB_STREAM_GREETING_FAILED;
    }
    *pair = { &connection.readSide, &connection.writeSide };
    return 1;
}
}

edb_stream_Options* edb_stream_ParseOptions (const char* options) noexcept
{
    static edb_stream_Options record {};
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    buildOptions (options, record);
    return &record;
}

int32_t edb_stream_ListenerCreate (const char* name, const edb_stream_Options* options,
                                   edb_stream_Stream** listener) noexcept
{
    if (listener == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    *listener = nullptr;
    if (name == nullptr || *name == 0)
        return EDB_STREAM_BAD_HANDLE;
    if (std::strlen (name) >= STREAM_NAME_CAPACITY)
        return EDB_STREAM_NO_RESOURCE;
    auto stream = makeStream (name, options, true);
    if (stream == nullptr)
        return EDB_STREAM_NO_RESOURCE;
    const auto rc = guarded ([&] { return stream->options.operations.listen (stream.get()); });
    if (rc < 0)
        return rc;
    try
    {
        std::lock_guard<std::recursive_mutex> lock (transportLock());
        streams().push_back (std::move (stream));
        *listener = streams().back().get();
    }
    catch (...)
    {
        stream->options.operations.unlisten (stream.get());
        return EDB_STREAM_NO_RESOURCE;
    }
    return 1;
}

int32_t edb_stream_ListenerAccept (edb_stream_Stream* listener, edb_stream_ConnectionPair* pair) noexcept
{
    if (pair == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    *pair = { nullptr, nullptr };
    if (! isLiveStream (listener) || ! listener->isListener)
        return EDB_STREAM_BAD_HANDLE;
    flushAll();

    auto connection = makeConnection (*listener);
    if (connection == nullptr)
        return EDB_STREAM_NO_RESOURCE;
    const auto rc = guarded ([&] { return listener->options.operations.accept (listener, connection.get()); });
    if (rc < 0)
        return rc;
    auto* accepted = connection.get();
    return enlistAndGreet (listener->connections, std::move (connection), *accepted, false, pair);
}

int32_t edb_stream_Connect (const char* target, const edb_stream_Options* options,
                            edb_stream_ConnectionPair* pair) noexcept
{
    if (pair == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    *pair = { nullptr, nullptr };
    if (target == nullptr || *target == 0)
        return EDB_STREAM_BAD_HANDLE;
    if (std::strlen (target) >= STREAM_NAME_CAPACITY)
        return EDB_STREAM_NO_RESOURCE;
    auto stream = makeStream (target, options, false);
    if (stream == nullptr)
        return EDB_STREAM_NO_RESOURCE;
    const auto rc = guarded ([&] { return stream->options.operations.connect (stream.get(), stream->own.get()); });
    if (rc < 0)
        return rc;
    auto* connection = stream->own.get();
    return enlistAndGreet (streams(), std::move (stream), *connection, true, pair);
}

int32_t edb_stream_Disconnect (edb_stream_ConnectionPair pair) noexcept
{
    auto* side = pair.read;
    if (side == nullptr || side->valid != SIDE_VALID)
        return EDB_STREAM_BAD_HANDLE;
    auto* connection = side->connection;
    auto* stream = connection->stream;
    const auto& operations = stream->options.operations;
    operations.flush (&connection->writeSide);
    // Under the lock: a flush walk of another thread may be reading this connection's buffer.
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    const auto rc = operations.disconnect (connection);

    if (connection == stream->own.get())
        dropStream (stream);
    else
    {
        auto& list = stream->connections;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == connection)
            {
                invalidate (*connection);
                list.erase (it);
                break;
            }
    }
    return rc < 0 ? rc : 1;
}

int32_t edb_stream_Close (edb_stream_Stream* listener) noexcept
{
    if (! isLiveStream (listener) || ! listener->isListener)
        return EDB_STREAM_BAD_HANDLE;
    const auto& operations = listener->options.operations;
    const auto rc = operations.unlisten (listener);
    std::lock_guard<std::recursive_mutex> lock (transportLock());
    for (auto& connection : listener->connections)
    {
        operations.flush (&connection->writeSide);
        operations.disconnect (connection.get());
    }
    dropStream (listener);
    return rc < 0 ? rc : 1;
}

int32_t edb_stream_SocketReady (edb_stream_Stream* listener) noexcept
{
    if (! isLiveStream (listener) || ! listener->isListener)
        return EDB_STREAM_BAD_HANDLE;
    return platform::tcpReadableNow (listener->own->readSide.socket) ? 1 : 0;
}

int32_t edb_stream_ConnReady (edb_stream_Side* side) noexcept
{
    if (! isSide (side, SIDE_READ))
        return EDB_STREAM_BAD_HANDLE;
    return side->stream->options.operations.ready (side);
}

int32_t edb_stream_Flush (edb_stream_Side* side) noexcept
{
    if (side == nullptr)
    {
        flushAll();
        return 1;
    }
    if (! isSide (side, SIDE_WRITE))
        return EDB_STREAM_BAD_HANDLE;
    return side->stream->options.operations.flush (side);
}

int32_t edb_stream_Wait (uint32_t timeoutMicros, edb_stream_Stream* stream) noexcept
{
    if (stream != nullptr && ! isLiveStream (stream))
        return EDB_STREAM_BAD_HANDLE;
    if (stream == nullptr || stream->options.writeBufferSize != 0)
        flushAll();
    try
    {
        const auto& operations = stream != nullptr ? stream->options.operations : defaultOperations();
        return operations.wait (stream, timeoutMicros);
    }
    catch (...)
    {
        return EDB_STREAM_NO_RESOURCE;
    }
}
