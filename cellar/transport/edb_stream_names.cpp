/*  edb_stream_names.cpp: name requests to Signpost, and starting it.

    One TCP connection per request. Request: u16 code (0 look up, 0xFFFF unregister, any other
    value: register the name with this port), u16 length of the name with its terminating
    zero (at most 256), the name and its zero; the reply is one u16. All in network order.
    Replies: register 0 stored, 0xFFFF refused, else the port already held by the name;
    unregister 0 removed, 0xFFFF unknown; look up 0xFFFF unknown, else the port.

    Registration and unregistration always go to this machine's loopback addresses, whatever
    "localhost" resolves to.  */
#include "cellar/transport/edb_be.h"
#include "cellar/transport/edb_stream_internal.h"

#include "platform/ProcessLauncher.h"
#include "platform/TcpSocket.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace edb_stream_detail
{
namespace
{
constexpr uint16_t REQUEST_LOOKUP = 0;
constexpr uint16_t REQUEST_UNREGISTER = 0xFFFF;
constexpr uint16_t REPLY_REFUSED = 0xFFFF;
constexpr std::size_t MAX_NAME_BYTES = 256;   // with the terminating zero
constexpr int REQUEST_TIMEOUT_MS = 5000;     // a daemon that stops answering cannot hold us

bool isLocalHostName (const std::string& host)
{
    if (host.size() != 9)
        return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (std::tolower ((unsigned char) host[i]) != "localhost"[i])
            return false;
    return true;
}

std::vector<platform::IpAddress> addressesOf (const std::string& host)
{
    if (host.empty() || isLocalHostName (host))
        return { platform::IpAddress::loopbackV4(), platform::IpAddress::loopbackV6() };
    return platform::resolveHost (host);
}

/** One request to Signpost on host: 0 with reply set, or -10, -7, -5 or -1. */
int32_t nameRequest (const std::string& host, uint16_t code, const std::string& name, uint16_t& reply)
{
    const auto length = name.size() + 1;
    if (length > MAX_NAME_BYTES || std::memchr (name.data(), 0, name.size()) != nullptr)
        return EDB_STREAM_NO_RESOURCE;

    int socket = platform::NO_SOCKET;
    const auto connected = connectToHost (host, edb_stream_ListenPort(), socket);
    if (connected != 0)
        return connected;
    platform::tcpSetTimeouts (socket, REQUEST_TIMEOUT_MS);

    uint8_t request[4 + MAX_NAME_BYTES] {};
    edb_be_PutU16 (request, code);
    edb_be_PutU16 (request + 2, (uint16_t) length);
    std::memcpy (request + 4, name.data(), name.size());
    const platform::TcpPiece piece { request, 4 + length };

    int32_t result = 0;
    if (platform::tcpSendAll (socket, &piece, 1) != (int64_t) piece.size)
        result = EDB_STREAM_SOCKET_FAILED;
    else
    {
        uint8_t answer[2] {};
        bool closed = false;
        if (platform::tcpReceiveAll (socket, answer, 2, closed) != 2)
            result = closed ? EDB_STREAM_CLOSED_EARLY : EDB_STREAM_SOCKET_FAILED;
        else
            reply = edb_be_U16 (answer);
    }
    platform::tcpClose (socket);
    return result;
}
}

void splitTarget (const std::string& target, std::string& host, std::string& name)
{
    const auto colon = target.find (':');
    if (colon == std::string::npos)
    {
        host = "localhost";
        name = target;
        return;
    }
    host = target.substr (0, colon);
    name = target.substr (colon + 1);
    if (host.empty())
        host = "localhost";
}

int32_t connectToHost (const std::string& host, uint16_t port, int& socket)
{
    socket = platform::NO_SOCKET;
    const auto addresses = addressesOf (host);
    if (addresses.empty())
        return EDB_STREAM_SOCKET_FAILED;
    bool allRefused = true;
    for (const auto& address : addresses)
    {
        const auto result = platform::tcpConnect (address, port, socket);
        if (result == platform::TcpConnectResult::connected)
            return 0;
        allRefused = allRefused && result == platform::TcpConnectResult::refused;
    }
    return allRefused ? EDB_STREAM_NOT_FOUND : EDB_STREAM_SOCKET_FAILED;
}

namespace
{
// One request to Signpost on this machine: 0 when it agrees; refused or otherwise when it
// answers no; or the request's own failure.
int32_t askLocalNameService (uint16_t code, const std::string& name, int32_t refused, int32_t otherwise)
{
    uint16_t reply = 0;
    const auto rc = nameRequest ("localhost", code, name, reply);
    if (rc != 0)
        return rc;
    if (reply == 0)
        return 0;
    return reply == REPLY_REFUSED ? refused : otherwise;
}
}

int32_t registerName (const std::string& name, uint16_t port)
{
    return askLocalNameService (port, name, -5, -9);
}

int32_t unregisterName (const std::string& name)
{
    return askLocalNameService (REQUEST_UNREGISTER, name, -10, -12);
}
}

uint16_t edb_stream_ListenPort() noexcept
{
    const char* text = std::getenv ("EDB_LISTEN_PORT");
    if (text == nullptr || *text == 0)
        return EDB_STREAM_DEFAULT_PORT;
    char* end = nullptr;
    const long value = std::strtol (text, &end, 10);
    if (end == text || value < 1 || value > 65535)
        return EDB_STREAM_DEFAULT_PORT;
    return (uint16_t) value;
}

int32_t edb_stream_LookupPort (const char* text, uint16_t* port) noexcept
{
    if (text == nullptr || port == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    try
    {
        std::string host, name;
        edb_stream_detail::splitTarget (text, host, name);
        uint16_t reply = 0;
        const auto rc = edb_stream_detail::nameRequest (host, edb_stream_detail::REQUEST_LOOKUP, name, reply);
        if (rc != 0)
            return rc;
        if (reply == edb_stream_detail::REPLY_REFUSED)
            return EDB_STREAM_NOT_FOUND;
        if (reply == 0)
            return EDB_STREAM_REFUSED;
        *port = reply;
        return 0;
    }
    catch (...)
    {
        return EDB_STREAM_NO_RESOURCE;
    }
}

int32_t edb_stream_StartDaemon() noexcept
{
    try
    {
        std::string command;
        if (const char* bin = std::getenv ("EDB_BIN"); bin != nullptr)
            command = std::string (bin) + "/Signpost";
        else if (const char* root = std::getenv ("E3E_PATH"); root != nullptr)
            command = std::string (root) + "/host/bin/Signpost";
        else
            return EDB_STREAM_NOT_FOUND;
        // Whether it started shows in the registration that follows.
        platform::ProcessLauncher::system().launch (command, {}, true);
        return 0;
    }
    catch (...)
    {
        return 0;
    }
}

int32_t edb_stream_Startup() noexcept
{
    return 0;
}
