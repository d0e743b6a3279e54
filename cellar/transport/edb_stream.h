#pragma once
#include <cstdint>

/*  edb_stream: the database stream transport. Typed fields between processes over TCP.

    A process offers a service under a name: edb_stream_ListenerCreate listens on a port the
    system chooses and registers (name, port) with the rendezvous daemon Signpost on this
    machine. A client connects to "host:name" (or "name", host "localhost"): it asks Signpost
    on that host for the port and connects to it. Both ends exchange a greeting (the connecting
    end writes a 4-byte unsigned field of value 1 and reads one back), then either end writes
    and reads fields on a connection's write side and read side.

    Wire form of a field (the tag byte only when the options say "typed=yes"; every number in
    network order):
        scalar    tag, value (1, 2, 4, 8 or 16 bytes by kind)
        blob      tag 20, 4-byte length, the bytes
        array     element tag, 4-byte count, the elements (each in its element size)
        error     tag 49, 4-byte code (only read: it fails the expected field with -3)
        record    tag 51, 4-byte count, that many tagged fields (only skipped)

    Results: 1 (or a size or count, as each call says) for success; negative codes, the
    EDB_STREAM_* constants below.

    Concurrency: one process-wide lock guards the list of streams, every stream's list of
    connections, the copying into write buffers and the walks that flush every write side.
    A side is otherwise used by one thread at a time.

    A field that cannot be skipped (an unknown tag, an array of 8- or 16-byte elements, a
    record nested too deep or whose tags are not on the wire) leaves the reader out of step
    with its peer: the connection is then shut down, so every further read reports the close
    and the owner disconnects it.  */

/** The transport's negative result codes. */
constexpr int32_t EDB_STREAM_SOCKET_FAILED   = -1;    ///< socket failure
constexpr int32_t EDB_STREAM_GREETING_FAILED = -2;    ///< greeting failed; connection closed
constexpr int32_t EDB_STREAM_ERROR_FIELD     = -3;    ///< an error field arrived
constexpr int32_t EDB_STREAM_ARRAY_TOO_LONG  = -4;    ///< array longer than the capacity (skipped)
constexpr int32_t EDB_STREAM_NO_RESOURCE     = -5;    ///< out of memory, name too long, or Signpost refused the registration
constexpr int32_t EDB_STREAM_BAD_HANDLE      = -6;    ///< bad handle or wrong side
constexpr int32_t EDB_STREAM_CLOSED_EARLY    = -7;    ///< Signpost closed a name request early
constexpr int32_t EDB_STREAM_MISMATCH        = -8;    ///< type mismatch, unknown tag or blob longer than the capacity
constexpr int32_t EDB_STREAM_NAME_TAKEN      = -9;    ///< name already registered
constexpr int32_t EDB_STREAM_NOT_FOUND       = -10;   ///< no Signpost, name unknown, nothing to wait on
constexpr int32_t EDB_STREAM_REFUSED         = -12;   ///< Signpost answered 0 to a lookup, or oddly to an unregistration

struct edb_stream_Stream;
struct edb_stream_Connection;
struct edb_stream_Side;

/** One piece of a gathered write. */
struct edb_stream_Piece
{
    const void* data;
    uint32_t size;
};

/** The ten socket operations a stream calls through its copy of the options. A test may
    replace any of them to inject failures. */
struct edb_stream_Operations
{
    int32_t (*listen) (edb_stream_Stream* stream);
    int32_t (*unlisten) (edb_stream_Stream* stream);
    int32_t (*accept) (edb_stream_Stream* listener, edb_stream_Connection* connection);
    int32_t (*connect) (edb_stream_Stream* client, edb_stream_Connection* connection);
    int32_t (*disconnect) (edb_stream_Connection* connection);
    /** Reads exactly size bytes: size, or the failing receive's result (0: peer closed). */
    int32_t (*read) (edb_stream_Side* side, void* data, uint32_t size);
    /** Writes up to three pieces (buffered): their total, or a negative code. */
    int32_t (*write) (edb_stream_Side* side, const edb_stream_Piece* pieces, int32_t count);
    int32_t (*flush) (edb_stream_Side* side);
    int32_t (*ready) (edb_stream_Side* side);
    int32_t (*wait) (edb_stream_Stream* stream, uint32_t timeoutMicros);
};

/** The options every stream copies when it is created. */
struct edb_stream_Options
{
    edb_stream_Operations operations;
    int32_t typed;             // 1: every field carries its tag byte
    int32_t byteSwap;          // 1 when host order differs from network order (computed)
    int32_t writeBufferSize;   // bytes per connection; 0: every write is sent at once
    int32_t readBufferSize;    // bytes per connection; 0: every read goes to the socket
};

/** The read side and write side of one connection. */
struct edb_stream_ConnectionPair
{
    edb_stream_Side* read;
    edb_stream_Side* write;
};

/** Field kinds (the type tags of the wire). */
enum : int32_t
{
    EDB_STREAM_TAG_UINT8 = 15,
    EDB_STREAM_TAG_UINT16 = 16,
    EDB_STREAM_TAG_UINT32 = 17,
    EDB_STREAM_TAG_BLOB = 20,
    EDB_STREAM_TAG_UINT16_ARRAY = 38,
    EDB_STREAM_TAG_ERROR = 49,
    EDB_STREAM_TAG_RECORD = 51
};

/** Signpost's default port, used when EDB_LISTEN_PORT is unset or not a port number. */
constexpr uint16_t EDB_STREAM_DEFAULT_PORT = 12523;

/** Rebuilds and returns the one process-wide options record: the default operations, the
    computed byte swap, "typed=yes wbuf=512 rbuf=512", then options (may be null) applied.
    "typed=" is on when its value begins with "yes" in any case (a value cut short by the end
    of the text counts as on); "wbuf=" and "rbuf=" take a decimal number, a negative one
    leaving the value unchanged. Each key's first occurrence counts. Streams copy the record,
    so it may be rebuilt once a stream exists. */
edb_stream_Options* edb_stream_ParseOptions (const char* options) noexcept;

/** Creates a listener for name (at most 255 characters) and registers it with Signpost,
    starting Signpost when none answers. Null options mean the defaults.
    1, -6 (null or empty name), -5, or the listen operation's code. */
int32_t edb_stream_ListenerCreate (const char* name, const edb_stream_Options* options,
                                   edb_stream_Stream** listener) noexcept;

/** Flushes every write side, then accepts one connection (blocking) and answers its
    greeting. 1 with pair filled, or a negative code with pair set to two nulls. */
int32_t edb_stream_ListenerAccept (edb_stream_Stream* listener, edb_stream_ConnectionPair* pair) noexcept;

/** Connects to target ("host:name" or "name") and greets. 1 with pair filled; -6 for a null
    or empty target, -5, the connect operation's code, or -2. */
int32_t edb_stream_Connect (const char* target, const edb_stream_Options* options,
                            edb_stream_ConnectionPair* pair) noexcept;

/** Flushes, closes and frees the connection (and a client's stream). 1, the disconnect
    operation's code, or -6 when pair.read is not a live side. */
int32_t edb_stream_Disconnect (edb_stream_ConnectionPair pair) noexcept;

/** Unregisters the listener's name, closes its socket and every connection, frees it.
    1, the unregistration's negative code, or -6 for anything but a live listener. */
int32_t edb_stream_Close (edb_stream_Stream* listener) noexcept;

/** 1 when a connection is waiting to be accepted (no waiting), 0 when not, -6. */
int32_t edb_stream_SocketReady (edb_stream_Stream* listener) noexcept;

/** 1 when the read side holds buffered data or its socket is readable, 0 when not or when
    it has no socket, -6 for anything but a read side. */
int32_t edb_stream_ConnReady (edb_stream_Side* side) noexcept;

/** Sends what the write side buffers: 1 or the send's code; -6 for a read side. With null,
    flushes every write side of every stream and returns 1. */
int32_t edb_stream_Flush (edb_stream_Side* side) noexcept;

/** Flushes (when stream is null or buffers its writes), then waits up to timeoutMicros
    (0: no limit) until a read side of stream (of every stream when null) has buffered data
    or a readable socket; a listener's pending connection counts. Returns the number of read
    sides already holding data, else the number of readable sockets (0: time-out, -1:
    failure), -10 when there is no socket to watch, -6 for an invalid stream. */
int32_t edb_stream_Wait (uint32_t timeoutMicros, edb_stream_Stream* stream) noexcept;

/** Reads (read side) or writes (write side) one unsigned field of 1, 2 or 4 bytes in host
    order at data. The field's size, or a negative code (0 when the peer closed). */
int32_t edb_stream_PutUInt8 (void* data, edb_stream_Side* side) noexcept;
int32_t edb_stream_PutUInt16 (void* data, edb_stream_Side* side) noexcept;
int32_t edb_stream_PutUInt32 (void* data, edb_stream_Side* side) noexcept;

/** Reads or writes a blob. Writing sends *length bytes. Reading takes *length as the
    capacity of data and sets it to the blob's length (0 after any failure). 4 or a negative
    code: -8 when the blob is longer than the capacity (it is consumed). */
int32_t edb_stream_PutBlob (void* data, uint32_t* length, edb_stream_Side* side) noexcept;

/** Reads or writes an array of kind's elements (host order in memory). kind is a scalar
    kind (1, 2, 5, 11, 15, 16, 17, 19, 24, 30, 31) or an element tag (33 to 42). Writing sends
    *count elements; reading takes *count as the capacity in elements and sets it to the
    count received (0 after any failure). Returns count times element size, or a negative
    code: -4 when the array has too many elements, -8 for another array tag or a kind with
    no element operation. */
int32_t edb_stream_PutArray (int32_t kind, void* data, uint32_t* count, edb_stream_Side* side) noexcept;

/** The code of the last error field the read side received. */
int32_t edb_stream_ErrorCode (const edb_stream_Side* side) noexcept;

/** Starts Signpost from $EDB_BIN/Signpost, else $E3E_PATH/host/bin/Signpost, without
    waiting for it. 0, or -10 when neither variable is set. */
int32_t edb_stream_StartDaemon() noexcept;

/** The port of Signpost: EDB_LISTEN_PORT when it holds a decimal port number (1 to 65535),
    else EDB_STREAM_DEFAULT_PORT. */
uint16_t edb_stream_ListenPort() noexcept;

/** Asks Signpost for the port of text ("host:name" or "name"; no or an empty host means
    "localhost"). 0 with *port set; -10 (no Signpost or unknown name), -12, -7, -5 (name
    too long) or -1. */
int32_t edb_stream_LookupPort (const char* text, uint16_t* port) noexcept;

/** Kept for callers that start the socket layer explicitly: nothing to start here; 0. */
int32_t edb_stream_Startup() noexcept;
