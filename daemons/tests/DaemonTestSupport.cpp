/*
 * Runs Signpost as a child process for tests and talks to it over loopback TCP, using requests
 * made of a big-endian code, a big-endian length and a zero-terminated name. SignpostProcess picks
 * a free port and a log path in its temp folder when it is constructed, and sets them with setenv
 * before start launches the daemon. start polls answering, which is only an exchange with a
 * look-up. waitForExit keeps the status once the process has ended. The destructor sends the 'kill
 * daemon' look-up to a daemon that is still running and terminates it if it does not exit in time.
 */
#include "daemons/tests/DaemonTestSupport.h"

#include "cellar/transport/edb_be.h"

#include "platform/ProcessLauncher.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace daemontest
{
// Binds port 0 so the system chooses a port, reads it back and closes the socket. The port is free
// only at that moment, and 0 is returned when the local port could not be read.
uint16_t freePort()
{
    const auto s = platform::tcpListen (0, 1, false);
    const auto port = platform::tcpLocalPort (s);
    platform::tcpClose (s);
    return (uint16_t) (port > 0 ? port : 0);
}

std::string programPath (const std::string& name)
{
    auto self = platform::currentExecutablePath();
    // Keeps everything up to and including the last '/', so '/build/tests/run' with 'Signpost'
    // gives '/build/tests/Signpost'. With no '/', rfind gives npos, npos + 1 wraps to 0 and only
    // the name is returned.
    return self.substr (0, self.rfind ('/') + 1) + name;
}

// The length is not checked against nameBytes, which lets tests send requests whose length field
// and name disagree.
std::vector<uint8_t> requestWithLength (uint16_t code, uint16_t length, const std::vector<uint8_t>& nameBytes)
{
    std::vector<uint8_t> bytes (4);
    edb_be_PutU16 (bytes.data(), code);
    edb_be_PutU16 (bytes.data() + 2, length);
    for (const auto b : nameBytes)
        bytes.push_back (b);
    return bytes;
}

std::vector<uint8_t> request (uint16_t code, const std::string& name)
{
    std::vector<uint8_t> nameBytes (name.begin(), name.end());
    // The terminating zero counts in the length: 'alpha' gives a length of 6.
    nameBytes.push_back (0);
    return requestWithLength (code, (uint16_t) nameBytes.size(), nameBytes);
}

std::optional<uint16_t> exchange (uint16_t port, const std::vector<uint8_t>& bytes, bool halfClose)
{
    platform::SocketHandle s = platform::NO_SOCKET;
    if (platform::tcpConnect (platform::IpAddress::loopbackV4(), port, s) != platform::TcpConnectResult::connected)
        return std::nullopt;
    platform::tcpSetTimeouts (s, 15000);   // longer than the daemon gives a silent client
    const platform::TcpPiece piece { bytes.data(), bytes.size() };
    platform::tcpSendAll (s, &piece, 1);
    if (halfClose)
        platform::tcpShutdownSending (s);
    uint8_t answer[2] {};
    bool closed = false;
    // Exactly two bytes are needed. Fewer, as when the daemon closes first, means no reply.
    const auto got = platform::tcpReceiveAll (s, answer, 2, closed);
    platform::tcpClose (s);
    if (got != 2)
        return std::nullopt;
    return edb_be_U16 (answer);
}

SignpostProcess::SignpostProcess() : listenPort (freePort()), log (folder.file ("edb_daemon_log"))
{
    ::setenv ("EDB_LISTEN_PORT", std::to_string (listenPort).c_str(), 1);
    ::setenv ("EDB_DAEMON_LOG", log.c_str(), 1);
    ::unsetenv ("EDB_BIN");
    ::unsetenv ("E3E_PATH");
}

SignpostProcess::~SignpostProcess()
{
    // There is nothing to stop when no process was launched or its exit has already been
    // collected.
    if (pid <= 0 || exited)
        return;
    // The reply is ignored; whether the daemon stopped is judged by the exit wait that follows.
    exchange (listenPort, request (0, "kill daemon"));
    if (waitForExit (3000) < 0)
    {
        platform::ProcessLauncher::system().terminate (pid);
        platform::ProcessLauncher::system().waitForExit (pid, 3000);
    }
}

bool SignpostProcess::start (const std::vector<std::string>& args, bool waitForAnswer)
{
    pid = platform::ProcessLauncher::system().launch (programPath ("Signpost"), args, false);
    if (pid <= 0)
        return false;
    if (! waitForAnswer)
        return true;
    // At most 300 polls about 10 ms apart, plus each probe's own time. A daemon that exits during
    // the wait ends it with false.
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        if (answering())
            return true;
        if (waitForExit (0) >= 0)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

bool SignpostProcess::answering()
{
    // Any two-byte reply counts, including the refusal of this unknown name; only a missing reply
    // means not answering.
    return exchange (listenPort, request (0, "probe-unknown-name")).has_value();
}

int SignpostProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;
    if (! exited)
    {
        exitStatus = platform::ProcessLauncher::system().waitForExit (pid, timeoutMs);
        // A negative status means the process is still running, so the next call waits again. A
        // non-negative status is kept and returned from then on.
        exited = exitStatus >= 0;
    }
    return exitStatus;
}

std::string SignpostProcess::logText() const
{
    std::ifstream in (log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}
