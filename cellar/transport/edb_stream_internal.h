#pragma once
#include "cellar/transport/edb_stream.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

/*  The transport's own structures, shared by its source files only.

    Ownership: the process-wide list owns every stream; a stream owns its connections; a
    connection owns its two sides and their buffers. Invariants, true whenever the transport
    lock is free:
    (1) A stream in the list has valid == STREAM_VALID; a freed one has been taken out of the
        list and its marker cleared first.
    (2) Both sides of a connection hold the same socket, or both NO_SOCKET.
    (3) A write side holds buffered <= bufferSize bytes, not yet sent; a read side holds
        readPosition <= buffered <= bufferSize, the unread bytes between them.
    (4) A listener's own connection holds the listening socket in its read side; its accepted
        connections are in its list. A client's own connection is its one data connection and
        its list stays empty.  */

constexpr int32_t STREAM_VALID = 2;
constexpr int32_t SIDE_VALID = 0x53494445;
constexpr int32_t SIDE_READ = 0;
constexpr int32_t SIDE_WRITE = 1;
constexpr std::size_t STREAM_NAME_CAPACITY = 256;  // 255 characters and the terminating zero

struct edb_stream_Side
{
    int32_t valid = SIDE_VALID;
    int32_t direction = SIDE_READ;
    edb_stream_Stream* stream = nullptr;
    edb_stream_Connection* connection = nullptr;
    int socket = -1;
    int32_t errorCode = 0;
    int32_t broken = 0;   // the reader lost step with the peer: reads end as if it closed
    int32_t byteSwap = 1;
    int32_t typed = 1;
    uint32_t bufferSize = 0;
    uint32_t buffered = 0;
    uint32_t readPosition = 0;
    std::unique_ptr<uint8_t[]> buffer;
};

struct edb_stream_Connection
{
    edb_stream_Stream* stream = nullptr;
    edb_stream_Side readSide;
    edb_stream_Side writeSide;
};

struct edb_stream_Stream
{
    int32_t valid = STREAM_VALID;
    int32_t isListener = 0;
    std::unique_ptr<edb_stream_Connection> own;
    std::list<std::unique_ptr<edb_stream_Connection>> connections;
    edb_stream_Options options {};
    std::string name;
};

namespace edb_stream_detail
{
/** The process-wide transport lock (recursive: a flush walk may start inside a locked scope). */
std::recursive_mutex& transportLock();

/** The process-wide list of streams. Guarded by transportLock(). */
std::list<std::unique_ptr<edb_stream_Stream>>& streams();

/** The default socket operations. */
const edb_stream_Operations& defaultOperations();

/** Gives both sides of connection the socket and their buffers. -5 (socket closed) when a
    buffer cannot be allocated, else 0. */
int32_t attachSocket (edb_stream_Connection& connection, int socket);

/** Sends one write side's buffer (the lock is taken inside). 1 or -1. */
int32_t flushSide (edb_stream_Side& side);

/** Flushes every write side of every stream. Takes the lock. */
void flushAll();

/** Registers name with port at the local Signpost: 0, -5, -9, -10, -7 or -1. */
int32_t registerName (const std::string& name, uint16_t port);

/** Unregisters name at the local Signpost: 0, -10, -12, -7 or -1. */
int32_t unregisterName (const std::string& name);

/** Splits "host:name" at its first colon; no colon or an empty host gives "localhost". */
void splitTarget (const std::string& target, std::string& host, std::string& name);

/** Connects a socket to host:port, trying its addresses in order. 0 with socket set, -10
    when every address refused, -1 otherwise. */
int32_t connectToHost (const std::string& host, uint16_t port, int& socket);

/** Shuts the connection of side down after its reader lost step with the peer. */
void breakConnection (edb_stream_Side& side);

/** Calls visit for every data connection of stream (a client's own one, a listener's
    accepted ones). Hold transportLock(). */
template <typename Visit>
void forEachConnection (edb_stream_Stream& stream, Visit&& visit)
{
    if (! stream.isListener && stream.own != nullptr)
        visit (*stream.own);
    for (auto& connection : stream.connections)
        visit (*connection);
}

/** True when side is a live side of the wanted direction. */
inline bool isSide (const edb_stream_Side* side, int32_t direction) noexcept
{
    return side != nullptr && side->valid == SIDE_VALID && side->direction == direction;
}
}
