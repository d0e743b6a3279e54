#pragma once
#include "platform/testing/TestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/*  Driving Signpost and Quencher as real processes on loopback. Each test gets its own free
    port (passed through EDB_LISTEN_PORT) and its own log file (EDB_DAEMON_LOG), so tests
    never meet each other's daemons or the machine's. */
namespace daemontest
{
/** A TCP port nobody listens on right now. */
uint16_t freePort();

/** The path of a program built beside the test executable. */
std::string programPath (const std::string& name);

/** The bytes of a name request: code, length of name plus its zero, name, zero. */
std::vector<uint8_t> request (uint16_t code, const std::string& name);

/** The request's bytes with the length field set to length (name bytes as given). */
std::vector<uint8_t> requestWithLength (uint16_t code, uint16_t length, const std::vector<uint8_t>& nameBytes);

/** Sends bytes to 127.0.0.1:port and reads the 2-byte reply. Nothing when the daemon closed
    the connection without answering (or no daemon listens). With halfClose, the sending
    direction is shut after the bytes, as a client that has nothing more to say. */
std::optional<uint16_t> exchange (uint16_t port, const std::vector<uint8_t>& bytes, bool halfClose = false);

/** exchange's reply as a number, -1 when there was none. */
inline int replyTo (uint16_t port, const std::vector<uint8_t>& bytes, bool halfClose = false)
{
    const auto r = exchange (port, bytes, halfClose);
    return r ? (int) *r : -1;
}

/** A Signpost on its own port with its own log, stopped at the end of the scope. */
class SignpostProcess
{
public:
    SignpostProcess();
    ~SignpostProcess();

    /** Starts Signpost with args and, with waitForAnswer, waits (bounded) until it answers.
        False when it did not start or come up. */
    bool start (const std::vector<std::string>& args = {}, bool waitForAnswer = true);

    /** Waits up to timeoutMs for Signpost to exit: its status, or -1 while it runs. */
    int waitForExit (int timeoutMs = 5000);

    /** True while Signpost answers a look-up. */
    bool answering();

    uint16_t port() const { return listenPort; }
    const std::string& logFile() const { return log; }
    std::string logText() const;

private:
    tvtest::TempFolder folder;
    uint16_t listenPort;
    std::string log;
    int32_t pid = -1;
    bool exited = false;
    int exitStatus = -1;
};
}
