/*  Signpost: the name-to-port rendezvous daemon of the database stream transport.

    Listeners register (name, port); clients look a name up and connect to the port
    themselves. One request per TCP connection, served one after the other on one thread.

    Request (network order): u16 code, u16 name length with its terminating zero (at most
    256), the name bytes. Reply: one u16, then the connection is closed.
        code 0       look up: the port, or 0xFFFF when unknown; "kill daemon" is answered 1
                     and the daemon exits (status 1). Answered for any peer.
        code 0xFFFF  unregister: 0, or 0xFFFF when unknown; removing the last name ends
                     the daemon (status 0).
        other        register with this port: 0 when stored, the port the name already has,
                     0xFFFF when it cannot be stored.
    Registration and unregistration are refused (0xFFFF) for a peer that is not on this
    machine (127.0.0.0/8 or ::1). A connection that sends the single byte 'k' also ends the
    daemon. Malformed or truncated requests are dropped without an answer; no client holds
    the daemon much longer than CLIENT_TIMEOUT_MS.

    Command line: none, or a listening socket handed over by the parent and its port.
    Environment: EDB_LISTEN_PORT (port of the own listener, default 12523), EDB_DAEMON_LOG
    (log file, default "/tmp/edb_daemon_log").

    Log: one line per event, the 24-character local time text, a blank and the message;
    a file longer than 100000 bytes is started anew.  */
#include "cellar/transport/edb_be.h"
#include "cellar/transport/edb_stream.h"
#include "platform/SafeLogFile.h"
#include "platform/TcpSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr uint16_t REQUEST_LOOKUP = 0;
constexpr uint16_t REQUEST_UNREGISTER = 0xFFFF;
constexpr uint16_t REPLY_REFUSED = 0xFFFF;
constexpr std::size_t NAME_AREA = 256;
constexpr int LISTEN_BACKLOG = 10;
constexpr int CLIENT_TIMEOUT_MS = 5000;
constexpr int64_t LOG_RESTART_ABOVE = 100000;
constexpr const char* DEFAULT_LOG = "/tmp/edb_daemon_log";
constexpr const char* KILL_NAME = "kill daemon";   // with its zero: 12 bytes

struct Entry
{
    uint16_t port;
    std::string name;
};

std::string logPath()
{
    const char* path = std::getenv ("EDB_DAEMON_LOG");
    return path != nullptr && *path != 0 ? path : DEFAULT_LOG;
}

void logLine (const char* message)
{
    char stamp[32] {};
    const std::time_t now = std::time (nullptr);
    std::tm local {};
    if (localtime_r (&now, &local) == nullptr
        || std::strftime (stamp, sizeof (stamp), "%a %b %e %H:%M:%S %Y", &local) == 0)
        std::strcpy (stamp, "??? ??? ?? ??:??:?? ????");
    platform::appendToLogFile (logPath(), std::string (stamp) + " " + message + "\n", LOG_RESTART_ABOVE);
}

void logStop()
{
    char message[64];
    std::snprintf (message, sizeof (message), " stop daemon pid %d", (int) platform::processIdForLog());
    logLine (message);
}

[[noreturn]] void exitOnKillRequest()
{
    logStop();
    std::fputs ("daemon: received kill request, exiting\n", stderr);
    std::fflush (stderr);
    std::exit (1);
}

void reply (platform::SocketHandle client, uint16_t value)
{
    uint8_t bytes[2];
    edb_be_PutU16 (bytes, value);
    const platform::TcpPiece piece { bytes, 2 };
    platform::tcpSendAll (client, &piece, 1);   // a reply that cannot be sent is dropped
}

class Registry
{
public:
    Entry* find (const std::string& name)
    {
        for (auto& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }

    bool add (uint16_t port, const std::string& name)
    {
        try
        {
            entries.push_back ({ port, name });
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    void remove (const Entry* entry)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (&*it == entry)
            {
                entries.erase (it);
                return;
            }
    }

    bool empty() const { return entries.empty(); }

private:
    std::list<Entry> entries;   // in registration order
};

/** Receives exactly size bytes unless the client closes, fails or passes the deadline. */
bool receiveAll (platform::SocketHandle client, uint8_t* buffer, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        platform::tcpSetTimeouts (client, (int) left);
        const auto n = platform::tcpReceive (client, buffer + got, size - got);
        if (n <= 0)
            return false;
        got += (std::size_t) n;
    }
    return true;
}

/** Reads one request; false when it is to be dropped. Ends the process on a 'k' probe. */
bool readRequest (platform::SocketHandle client, uint16_t& code, uint8_t (&name)[NAME_AREA])
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (CLIENT_TIMEOUT_MS);
    uint8_t head[4] {};
    const auto first = platform::tcpReceive (client, head, 2);
    if (first <= 0)
        return false;
    if (first == 1 && head[0] == 'k')
        exitOnKillRequest();
    if (first == 1 && ! receiveAll (client, head + 1, 1, deadline))
        return false;
    if (! receiveAll (client, head + 2, 2, deadline))
        return false;
    code = edb_be_U16 (head);
    const std::size_t length = edb_be_U16 (head + 2);
    if (length > NAME_AREA)
        return false;
    return receiveAll (client, name, length, deadline);
}

void serve (platform::SocketHandle listener, Registry& registry)
{
    platform::IpAddress peer;
    const auto client = platform::tcpAccept (listener, &peer);
    if (client == platform::NO_SOCKET)
        return;
    platform::tcpSetTimeouts (client, CLIENT_TIMEOUT_MS);

    uint16_t code = 0;
    uint8_t area[NAME_AREA] {};
    if (! readRequest (client, code, area))
    {
        platform::tcpClose (client);
        return;
    }
    // Names compare as zero-terminated texts within their 256-byte areas.
    const std::string name (reinterpret_cast<const char*> (area), strnlen (reinterpret_cast<const char*> (area), NAME_AREA));

    if (code == REQUEST_LOOKUP)
    {
        if (std::memcmp (area, KILL_NAME, 12) == 0)
        {
            reply (client, 1);
            platform::tcpClose (client);
            exitOnKillRequest();
        }
        const auto* entry = registry.find (name);
        reply (client, entry != nullptr ? entry->port : REPLY_REFUSED);
    }
    else if (! peer.isLoopback())
        reply (client, REPLY_REFUSED);
    else if (code == REQUEST_UNREGISTER)
    {
        const auto* entry = registry.find (name);
        if (entry == nullptr)
            reply (client, REPLY_REFUSED);
        else
        {
            registry.remove (entry);
            reply (client, 0);
            if (registry.empty())
            {
                platform::tcpClose (client);
                logStop();
                platform::tcpClose (listener);
                std::exit (0);
            }
        }
    }
    else if (const auto* entry = registry.find (name))
        reply (client, entry->port);
    else
        reply (client, registry.add (code, name) ? 0 : REPLY_REFUSED);
    platform::tcpClose (client);
}
}

int main (int argc, char** argv)
{
    platform::SocketHandle listener = platform::NO_SOCKET;
    int port = 0;
    if (argc >= 3)
    {
        listener = std::atoi (argv[1]);
        port = std::atoi (argv[2]);
        if (! platform::tcpIsListening (listener))
        {
            std::fprintf (stderr, "edb_set_listener: %s\n", std::strerror (ENOTSOCK));
            return 1;
        }
    }
    else
    {
        port = edb_stream_ListenPort();
        listener = platform::tcpListen ((uint16_t) port, LISTEN_BACKLOG, true);
        if (listener == platform::NO_SOCKET)
        {
            std::fprintf (stderr, "edb_set_listener: %s\n", platform::lastSocketErrorText().c_str());
            return 1;
        }
    }

    char message[64];
    std::snprintf (message, sizeof (message), "start daemon pid %d (port %d)", (int) platform::processIdForLog(), port);
    logLine (message);

    Registry registry;
    for (;;)
        serve (listener, registry);
}
