/*
 * Checks Signpost as a real process. The tests cover registration and look-up replies, exits with
 * status 0 and 1, the dropping of malformed or stalled clients while serving goes on, and how the
 * log file is started, trimmed and protected. Each test builds its own SignpostProcess, so every
 * case gets a fresh port and log. Replies come through replyTo, where -1 means the connection
 * closed without two bytes. Log checks split the file into lines and match each line against a
 * timestamp pattern followed by the start or stop message.
 */
#include "daemons/tests/DaemonTestSupport.h"

#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using daemontest::replyTo;
using daemontest::request;
using daemontest::requestWithLength;
using daemontest::SignpostProcess;

namespace
{
// As a registration code, 0xFFFF removes the name instead of registering a port.
constexpr uint16_t UNREGISTER = 0xFFFF;
// The reply for an unknown name or a refused removal.
constexpr int REFUSED = 0xFFFF;
constexpr int NO_REPLY = -1;

// Splits on '\n' and drops the separator. A trailing newline adds no empty line, so 'a\nb\n' gives
// two lines and empty text gives none.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        if (end == std::string::npos)
        {
            result.push_back (text.substr (start));
            break;
        }
        result.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return result;
}

// The 24-character local time text, a blank, the message.
const std::string STAMP = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} )";

bool isStartLine (const std::string& line, uint16_t port)
{
    return std::regex_match (line, std::regex (STAMP + R"(start daemon pid [0-9]+ \(port )" + std::to_string (port) + R"(\))"));
}

bool isStopLine (const std::string& line)
{
    // The stop message carries its own leading blank after the stamp's blank, hence two spaces.
    return std::regex_match (line, std::regex (STAMP + R"( stop daemon pid [0-9]+)"));
}

void writeFileOfSize (const std::string& path, std::size_t size)
{
    std::ofstream out (path, std::ios::binary);
    // Fills the file with 'x' so the kept prefix can be recognised afterwards.
    out << std::string (size, 'x');
}
}

TEST (Signpost, RegistersLooksUpAndEndsWithTheLastName)
{
    SignpostProcess signpost;
    ASSERT_TRUE (signpost.start());
    const auto port = signpost.port();

    EXPECT_EQ (replyTo (port, request (0, "alpha")), REFUSED);        // unknown name
    EXPECT_EQ (replyTo (port, request (4000, "alpha")), 0);
    EXPECT_EQ (replyTo (port, request (5000, "alpha")), 4000);        // already held: the first port
    EXPECT_EQ (replyTo (port, request (0, "alpha")), 4000);
    EXPECT_EQ (replyTo (port, request (4100, "beta")), 0);
    EXPECT_EQ (replyTo (port, request (0, "alph")), REFUSED);         // whole names only
    EXPECT_EQ (replyTo (port, request (UNREGISTER, "gamma")), REFUSED);
    EXPECT_EQ (replyTo (port, request (UNREGISTER, "alpha")), 0);
    EXPECT_EQ (replyTo (port, request (0, "alpha")), REFUSED);
    // waitForExit(0) returns -1 at once while the process still runs.
    EXPECT_EQ (signpost.waitForExit (0), -1) << "one name is still registered";
    EXPECT_EQ (replyTo (port, request (UNREGISTER, "beta")), 0);
    // Removing the last registered name ends Signpost with status 0.
    EXPECT_EQ (signpost.waitForExit(), 0);

    const auto log = lines (signpost.logText());
    // Only the start and stop lines appear; the registrations and look-ups above left nothing in
    // the log.
    ASSERT_EQ (log.size(), 2u) << signpost.logText();
    EXPECT_TRUE (isStartLine (log[0], port)) << log[0];
    EXPECT_TRUE (isStopLine (log[1])) << log[1];
}

TEST (Signpost, LongestNameIsServed)
{
    SignpostProcess signpost;
    ASSERT_TRUE (signpost.start());
    const std::string longest (255, 'n');   // 256 bytes with its zero
    EXPECT_EQ (replyTo (signpost.port(), request (4321, longest)), 0);
    EXPECT_EQ (replyTo (signpost.port(), request (0, longest)), 4321);
    // Dropping the first character gives a different name, which is refused.
    EXPECT_EQ (replyTo (signpost.port(), request (0, longest.substr (1))), REFUSED);
}

TEST (Signpost, KillRequestsEndWithStatusOne)
{
    struct Case { const char* what; std::vector<uint8_t> bytes; int reply; };
    const Case cases[] = {
        { "single byte k", { 'k' }, NO_REPLY },
        { "look-up of kill daemon", request (0, "kill daemon"), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SignpostProcess signpost;
        ASSERT_TRUE (signpost.start());
        ASSERT_EQ (replyTo (signpost.port(), request (4000, "held")), 0);
        EXPECT_EQ (replyTo (signpost.port(), c.bytes), c.reply);
        EXPECT_EQ (signpost.waitForExit(), 1);
        const auto log = lines (signpost.logText());
        ASSERT_FALSE (log.empty());
        EXPECT_TRUE (isStopLine (log.back())) << log.back();
    }
}

TEST (Signpost, MalformedRequestsAreDroppedAndServingGoesOn)
{
    struct Case { const char* what; std::vector<uint8_t> bytes; bool halfClose; };
    // A length of 257 is one more than the longest name with its zero, with or without a port to
    // register. The short or empty cases half-close, so the daemon sees end of input at once
    // instead of waiting for the rest.
    const Case cases[] = {
        { "length 257", requestWithLength (0, 257, std::vector<uint8_t> (257, 'a')), false },
        { "length 257 registering", requestWithLength (4000, 257, std::vector<uint8_t> (257, 'a')), false },
        { "name shorter than its length", requestWithLength (4000, 10, { 'a', 'b', 'c' }), true },
        { "header cut after three bytes", { 0x0F, 0xA0, 0x00 }, true },
        { "one byte that is not k", { 'j' }, true },
        { "nothing at all", {}, true },
    };
    SignpostProcess signpost;
    ASSERT_TRUE (signpost.start());
    ASSERT_EQ (replyTo (signpost.port(), request (4000, "held")), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (replyTo (signpost.port(), c.bytes, c.halfClose), NO_REPLY);
        EXPECT_EQ (replyTo (signpost.port(), request (0, "held")), 4000) << "the daemon goes on";
        // 'abc' would have been registered by the case whose name is cut short, had that request
        // been accepted.
        EXPECT_EQ (replyTo (signpost.port(), request (0, "abc")), REFUSED) << "nothing was registered";
    }
}

TEST (Signpost, LogStartsAnewAboveOneHundredThousandBytes)
{
    struct Case { std::size_t before; bool kept; };
    // A log of 100000 bytes is kept and appended to; one byte more makes the daemon start the file
    // empty.
    const Case cases[] = { { 100000, true }, { 100001, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        SignpostProcess signpost;
        writeFileOfSize (signpost.logFile(), c.before);
        ASSERT_TRUE (signpost.start());
        const auto text = signpost.logText();
        // The daemon's own text begins after the kept 'x' bytes, or at 0 when the file was started
        // anew.
        const auto start = c.kept ? c.before : 0;
        ASSERT_GT (text.size(), start);
        EXPECT_EQ (text.substr (0, start), std::string (start, 'x'));
        const auto rest = lines (text.substr (start));
        // The start is the only line the daemon has written so far.
        ASSERT_EQ (rest.size(), 1u);
        EXPECT_TRUE (isStartLine (rest[0], signpost.port())) << rest[0];
    }
}

TEST (Signpost, LogIsPrivateAndNeverFollowsALink)
{
    {
        SignpostProcess signpost;
        ASSERT_TRUE (signpost.start());
        const auto perms = std::filesystem::status (signpost.logFile()).permissions();
        // Only owner read and write, with no group or other bits.
        EXPECT_EQ (perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    SignpostProcess signpost;
    const auto victim = signpost.logFile() + ".victim";
    {
        std::ofstream out (victim);
        out << "keep";
    }
    // The log path is a link to another file before Signpost starts.
    std::filesystem::create_symlink (victim, signpost.logFile());
    ASSERT_TRUE (signpost.start());
    EXPECT_EQ (replyTo (signpost.port(), request (4000, "held")), 0) << "serving goes on without a log";
    std::ifstream in (victim);
    std::string content;
    std::getline (in, content);
    // The linked file is unchanged, so the daemon did not write through the link.
    EXPECT_EQ (content, "keep");
}

TEST (Signpost, FailedStartEndsWithStatusOne)
{
    {
        SCOPED_TRACE ("port in use");
        SignpostProcess signpost;
        // Holding the port makes Signpost's own listen fail.
        const auto holder = platform::tcpListen (signpost.port(), 1, false);
        ASSERT_NE (holder, platform::NO_SOCKET);
        // The answer is not awaited, because a daemon that fails at start never answers.
        ASSERT_TRUE (signpost.start ({}, false));
        EXPECT_EQ (signpost.waitForExit(), 1);
        platform::tcpClose (holder);
    }
    {
        SCOPED_TRACE ("handed-over handle that is no listener");
        SignpostProcess signpost;
        // Per its trace, '99' is a handed-over handle that is not a listener, given with port
        // 4000.
        ASSERT_TRUE (signpost.start ({ "99", "4000" }, false));
        EXPECT_EQ (signpost.waitForExit(), 1);
    }
}

TEST (Signpost, LocalPeersAreRecognised)
{
    // Builds an IPv4 address from four bytes.
    auto v4 = [] (uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        platform::IpAddress x;
        x.bytes[0] = a; x.bytes[1] = b; x.bytes[2] = c; x.bytes[3] = d;
        return x;
    };
    // An IPv4-mapped IPv6 address ::ffff:a.0.0.1, with bytes 10 and 11 set to 0xFF and the IPv4
    // part in bytes 12 to 15.
    auto mapped = [] (uint8_t a) {
        platform::IpAddress x;
        x.v6 = true;
        x.bytes[10] = x.bytes[11] = 0xFF;
        x.bytes[12] = a;
        x.bytes[15] = 1;
        return x;
    };
    // fe80::1, a link-local address.
    platform::IpAddress v6Other;
    v6Other.v6 = true;
    v6Other.bytes[0] = 0xFE;
    v6Other.bytes[1] = 0x80;
    v6Other.bytes[15] = 1;

    struct Case { const char* what; platform::IpAddress address; bool local; };
    const Case cases[] = {
        { "127.0.0.1", platform::IpAddress::loopbackV4(), true },
        { "127.45.6.7", v4 (127, 45, 6, 7), true },
        { "::1", platform::IpAddress::loopbackV6(), true },
        { "::ffff:127.0.0.1", mapped (127), true },
        { "10.0.0.1", v4 (10, 0, 0, 1), false },
        { "128.0.0.1", v4 (128, 0, 0, 1), false },
        { "::ffff:10.0.0.1", mapped (10), false },
        { "fe80::1", v6Other, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.address.isLoopback(), c.local) << c.what;
}

TEST (Signpost, SilentClientCannotHoldTheDaemon)
{
    SignpostProcess signpost;
    ASSERT_TRUE (signpost.start());
    platform::SocketHandle silent = platform::NO_SOCKET;
    ASSERT_EQ (platform::tcpConnect (platform::IpAddress::loopbackV4(), signpost.port(), silent),
               platform::TcpConnectResult::connected);
    const auto halfRequest = request (4000, "slow");
    // Three of the four header bytes, so the daemon waits for the rest of the header.
    const platform::TcpPiece piece { halfRequest.data(), 3 };   // then nothing more
    ASSERT_EQ (platform::tcpSendAll (silent, &piece, 1), 3);
    // Served once the silent client has been given up (about five seconds).
    EXPECT_EQ (replyTo (signpost.port(), request (4100, "next")), 0);
    platform::tcpClose (silent);
    // The silent client's request never completed, so 'slow' was never registered.
    EXPECT_EQ (replyTo (signpost.port(), request (0, "slow")), REFUSED);
}
