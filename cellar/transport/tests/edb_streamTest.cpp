/*
 * Drives the edb_stream C API against a real Signpost started per test and against hand-written
 * wire bytes. RawSession creates a listener, connects a RawPeer to it through Signpost and, once
 * the peer has greeted, accepts the connection. writeAll and readAll are a matched pair: whatever
 * one side writes, the other reads back in the same order. The tests cover option parsing, name
 * registration, the wire layout, mismatched and malformed input, buffering, readiness and handle
 * checks.
 */
#include "cellar/transport/edb_stream.h"
#include "cellar/transport/tests/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

using transporttest::Bytes;
using transporttest::cat;
using transporttest::DaemonScope;
using transporttest::RawPeer;
using transporttest::repeat;

namespace
{
/** A listener, one raw peer connected to it and the accepted connection. */
class RawSession
{
public:
    // Each step stops at the first failure and leaves the fields as they are, so ready() can tell
    // how far setup got. Passing greet as false lets a test send its own greeting and call
    // ListenerAccept itself.
    RawSession (const char* name, const char* options, bool greet = true)
    {
        // A return of 1 means the name is now registered with Signpost, which is what lets the
        // RawPeer below find its port.
        listenRc = edb_stream_ListenerCreate (name, edb_stream_ParseOptions (options), &listener);
        if (listenRc != 1)
            return;
        peer = std::make_unique<RawPeer> (name);
        if (! peer->connected())
            return;
        if (greet)
            accept();
    }

    // The pair is disconnected only when an accept filled it; tests that disconnect it themselves
    // set it back to null first.
    ~RawSession()
    {
        if (pair.read != nullptr)
            edb_stream_Disconnect (pair);
        if (listener != nullptr)
            edb_stream_Close (listener);
    }

    /** Sends the typed greeting and accepts: true when both halves succeeded. */
    bool accept()
    {
        const Bytes greeting { 0x11, 0, 0, 0, 1 };
        // The peer must greet before ListenerAccept is called, since accept reads the greeting and
        // refuses the connection when it is wrong (see GreetingMustBeOne).
        if (! peer->send (greeting))
            return false;
        acceptRc = edb_stream_ListenerAccept (listener, &pair);
        // The answering greeting is drained here so that later receives see only field bytes.
        return acceptRc == 1 && peer->receive (5) == greeting;
    }

    bool ready() const { return listenRc == 1 && pair.read != nullptr; }

    int32_t listenRc = 0;
    int32_t acceptRc = 0;
    edb_stream_Stream* listener = nullptr;
    std::unique_ptr<RawPeer> peer;
    edb_stream_ConnectionPair pair { nullptr, nullptr };
};

// Sent after each test input; reading 42 afterwards proves that the stream is still aligned on
// field boundaries.
const Bytes SENTINEL { 0x11, 0, 0, 0, 42 };   // typed 4-byte 42

// Seven UTF-16 code units, two of them outside ASCII, so 14 bytes as an array of element tag 16.
std::u16string sampleText() { return u"Gr\u00fc\u00dfe \u266a"; }

// Byte i is (i*7+3) mod 256, for example 3, 10, 17. Neighbouring bytes differ, so lost, shifted or
// reordered bytes change the comparison.
Bytes pattern (std::size_t n)
{
    Bytes b (n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = (uint8_t) (i * 7 + 3);
    return b;
}

/** Writes every kind of field; readAll checks them in the same order. Both ends use them. */
void writeAll (edb_stream_Side* out)
{
    uint8_t u8 = 0xAB;
    uint16_t u16 = 0x1234;
    uint32_t u32 = 0xDEADBEEF;
    // The same Put calls read or write depending on the side passed; each returns the byte count
    // of the scalar, 4 for a blob, or elements times element width for an array.
    EXPECT_EQ (edb_stream_PutUInt8 (&u8, out), 1);
    EXPECT_EQ (edb_stream_PutUInt16 (&u16, out), 2);
    EXPECT_EQ (edb_stream_PutUInt32 (&u32, out), 4);

    auto blob = pattern (5);
    uint32_t length = 5;
    EXPECT_EQ (edb_stream_PutBlob (blob.data(), &length, out), 4);
    length = 0;
    // An empty blob needs no data pointer; the call still returns 4.
    EXPECT_EQ (edb_stream_PutBlob (nullptr, &length, out), 4);
    auto big = pattern (10000);   // larger than every read buffer in use
    length = (uint32_t) big.size();
    EXPECT_EQ (edb_stream_PutBlob (big.data(), &length, out), 4);

    auto text = sampleText();
    uint32_t count = (uint32_t) text.size();
    // Tag 16 has 2-byte elements, so the seven-unit sample text gives 14.
    EXPECT_EQ (edb_stream_PutArray (16, text.data(), &count, out), (int32_t) (2 * text.size()));
    uint32_t words[] = { 1, 0x01020304, 0xFFFFFFFF };
    count = 3;
    // Tag 17 elements are 4 bytes (3 words make 12), tag 15 elements 1 byte, and tag 2 elements 8
    // bytes.
    EXPECT_EQ (edb_stream_PutArray (17, words, &count, out), 12);
    uint8_t small[] = { 1, 2, 3 };
    count = 3;
    EXPECT_EQ (edb_stream_PutArray (15, small, &count, out), 3);
    uint64_t wide[] = { 0x0102030405060708ull };
    count = 1;
    EXPECT_EQ (edb_stream_PutArray (2, wide, &count, out), 8);
    count = 0;
    EXPECT_EQ (edb_stream_PutArray (16, nullptr, &count, out), 0);
    // 3000 units make 6000 bytes, larger than the biggest buffer (4096) in the option cases.
    std::u16string long16 (3000, u'\u0416');
    count = (uint32_t) long16.size();
    EXPECT_EQ (edb_stream_PutArray (16, long16.data(), &count, out), 6000);
}

void readAll (edb_stream_Side* in)
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ (edb_stream_PutUInt8 (&u8, in), 1);
    EXPECT_EQ (u8, 0xAB);
    EXPECT_EQ (edb_stream_PutUInt16 (&u16, in), 2);
    EXPECT_EQ (u16, 0x1234);
    EXPECT_EQ (edb_stream_PutUInt32 (&u32, in), 4);
    EXPECT_EQ (u32, 0xDEADBEEF);

    Bytes blob (16);
    // For reads the length is a capacity going in and the received length coming out: 16 in, 5 out
    // here.
    uint32_t length = 16;
    EXPECT_EQ (edb_stream_PutBlob (blob.data(), &length, in), 4);
    blob.resize (length);
    EXPECT_EQ (blob, pattern (5));
    length = 16;
    // The same buffer with capacity 16 receives the empty blob, and the length comes back as 0.
    EXPECT_EQ (edb_stream_PutBlob (blob.data(), &length, in), 4);
    EXPECT_EQ (length, 0u);
    // Twice the 10000 bytes sent, so the capacity never limits this read.
    Bytes big (20000);
    length = (uint32_t) big.size();
    EXPECT_EQ (edb_stream_PutBlob (big.data(), &length, in), 4);
    big.resize (length);
    EXPECT_EQ (big, pattern (10000));

    std::u16string text (32, u'\0');
    uint32_t count = 32;
    // Capacity 32 units; the return value counts the 14 bytes actually received and count becomes
    // 7.
    EXPECT_EQ (edb_stream_PutArray (16, text.data(), &count, in), (int32_t) (2 * sampleText().size()));
    text.resize (count);
    EXPECT_EQ (text, sampleText());
    uint32_t words[4] {};
    count = 4;
    // Capacity 4 and 3 elements arrive, so the call succeeds and reports 3.
    EXPECT_EQ (edb_stream_PutArray (17, words, &count, in), 12);
    EXPECT_EQ (count, 3u);
    EXPECT_EQ (words[1], 0x01020304u);
    EXPECT_EQ (words[2], 0xFFFFFFFFu);
    uint8_t small[3] {};
    count = 3;
    EXPECT_EQ (edb_stream_PutArray (15, small, &count, in), 3);
    EXPECT_EQ (small[2], 3);
    uint64_t wide[1] {};
    count = 1;
    EXPECT_EQ (edb_stream_PutArray (2, wide, &count, in), 8);
    EXPECT_EQ (wide[0], 0x0102030405060708ull);
    count = 5;
    // A capacity of 5 for an empty array: it returns 0 and the count is set to 0.
    EXPECT_EQ (edb_stream_PutArray (16, text.data(), &count, in), 0);
    EXPECT_EQ (count, 0u);
    std::u16string long16 (4000, u'\0');
    count = 4000;
    // Capacity 4000; 3000 units arrive, so count ends at 3000 and the byte result is 6000.
    EXPECT_EQ (edb_stream_PutArray (16, long16.data(), &count, in), 6000);
    long16.resize (count);
    EXPECT_EQ (long16, std::u16string (3000, u'\u0416'));
}
}

TEST (StreamOptions, ParsesTypedAndBufferSizes)
{
    struct Case { const char* text; int32_t typed, wbuf, rbuf; };
    // Defaults are typed=1 and 512-byte buffers. Cases cover null and empty text, case-insensitive
    // yes, a prefix of yes, a duplicate key, a negative size and a key embedded in a longer word.
    const Case cases[] = {
        { nullptr, 1, 512, 512 },
        { "", 1, 512, 512 },
        { "rbuf=4096 wbuf=4096", 1, 4096, 4096 },
        { "wbuf=0", 1, 0, 512 },
        { "typed=no", 0, 512, 512 },
        { "typed=YeS", 1, 512, 512 },
        { "typed=ye", 1, 512, 512 },      // cut short by the end of the text
        { "typed=", 1, 512, 512 },
        { "typed=yep", 0, 512, 512 },
        { "typed=no typed=yes", 0, 512, 512 },   // the first occurrence counts
        { "wbuf=-5 rbuf=7", 1, 512, 7 },  // a negative size leaves the value
        { "xwbuf=9;rbuf=abc", 1, 9, 0 },  // keys anywhere; no digits read as 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text != nullptr ? c.text : "(null)");
        // Parsing is repeated for every case. Each check depends only on the current text, so no
        // field may keep a value from the previous case.
        const auto* o = edb_stream_ParseOptions (c.text);
        EXPECT_EQ (o->typed, c.typed);
        EXPECT_EQ (o->writeBufferSize, c.wbuf);
        EXPECT_EQ (o->readBufferSize, c.rbuf);
        EXPECT_EQ (o->byteSwap, 1) << "x86-64 and ARM64 hosts are little-endian";
        // Every parsed record must carry read operations, whatever the text.
        EXPECT_NE (o->operations.read, nullptr);
    }
}

TEST (StreamOptions, NullOptionsLeaveTheSharedRecordAlone)
{
    DaemonScope daemon;
    // The record returned here is checked again after a listener is made with null options: typed
    // must still be 0 and wbuf 7.
    const auto* parsed = edb_stream_ParseOptions ("typed=no wbuf=7");
    edb_stream_Stream* listener = nullptr;
    ASSERT_EQ (edb_stream_ListenerCreate ("svc", nullptr, &listener), 1);
    EXPECT_EQ (parsed->typed, 0);
    EXPECT_EQ (parsed->writeBufferSize, 7);
    EXPECT_EQ (edb_stream_Close (listener), 1);
}

TEST (StreamNames, ListenersRegisterAndClientsFindThem)
{
    DaemonScope daemon;
    edb_stream_Stream* listener = nullptr;
    // The first listener has no Signpost to register with, so creating it starts one from the
    // folder DaemonScope set in EDB_BIN.
    ASSERT_EQ (edb_stream_ListenerCreate ("RemoteCellar", nullptr, &listener), 1) << "starts Signpost";
    ASSERT_NE (listener, nullptr);

    uint16_t port = 0;
    // LookupPort reports success as 0, not 1, and returns -10 for a name that nobody registered.
    EXPECT_EQ (edb_stream_LookupPort ("RemoteCellar", &port), 0);
    EXPECT_NE (port, 0);
    EXPECT_EQ (edb_stream_LookupPort ("localhost:RemoteCellar", &port), 0);
    EXPECT_EQ (edb_stream_LookupPort ("nobody", &port), -10);

    edb_stream_Stream* twin = nullptr;
    // A second listener under a registered name is refused with -9, and its handle stays null.
    EXPECT_EQ (edb_stream_ListenerCreate ("RemoteCellar", nullptr, &twin), -9);
    EXPECT_EQ (twin, nullptr);

    edb_stream_ConnectionPair pair { nullptr, nullptr };
    EXPECT_EQ (edb_stream_Connect ("nobody", nullptr, &pair), -10);
    EXPECT_EQ (pair.read, nullptr);

    EXPECT_EQ (edb_stream_Close (listener), 1);
    // Closing removes the handle, so a second close on the same pointer must be rejected with -6.
    EXPECT_EQ (edb_stream_Close (listener), -6) << "the handle is gone";
}

TEST (StreamNames, EachNewListenerFindsOrStartsSignpost)
{
    DaemonScope daemon;
    // Closing the only listener ends Signpost; the next listener, made at once, may reach the
    // daemon while it ends and must start a new one instead of failing.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        edb_stream_Stream* listener = nullptr;
        ASSERT_EQ (edb_stream_ListenerCreate ("svc", nullptr, &listener), 1);
        EXPECT_EQ (edb_stream_Close (listener), 1);
    }
}

TEST (StreamNames, RefusesBadNamesAndMissingDaemon)
{
    DaemonScope daemon;
    edb_stream_Stream* listener = nullptr;
    edb_stream_ConnectionPair pair { nullptr, nullptr };
    // 256 characters plus the terminating zero make 257 bytes, one more than the 256-byte name
    // area Signpost accepts, hence -5.
    const std::string tooLong (256, 'n');
    EXPECT_EQ (edb_stream_ListenerCreate (nullptr, nullptr, &listener), -6);
    EXPECT_EQ (edb_stream_ListenerCreate ("", nullptr, &listener), -6);
    EXPECT_EQ (edb_stream_ListenerCreate (tooLong.c_str(), nullptr, &listener), -5);
    EXPECT_EQ (edb_stream_Connect (nullptr, nullptr, &pair), -6);
    EXPECT_EQ (edb_stream_Connect ("", nullptr, &pair), -6);
    EXPECT_EQ (edb_stream_Connect (tooLong.c_str(), nullptr, &pair), -5);
    // No listener has been created in this test, so no Signpost was started and the look-up fails
    // with -10.
    EXPECT_EQ (edb_stream_Connect ("svc", nullptr, &pair), -10) << "no Signpost runs";

    ::unsetenv ("EDB_BIN");
    // DaemonScope already removed E3E_PATH; with EDB_BIN gone as well, starting the daemon and
    // creating a listener must both report -10.
    EXPECT_EQ (edb_stream_StartDaemon(), -10);
    EXPECT_EQ (edb_stream_ListenerCreate ("svc", nullptr, &listener), -10);
    EXPECT_EQ (listener, nullptr);
}

TEST (StreamNames, StartsSignpostFromTheInstallationRoot)
{
    DaemonScope daemon;
    const auto bin = daemon.folder().file ("host/bin");
    std::filesystem::create_directories (bin);
    // Signpost is reached through a link in host/bin under the temporary root, so the transport
    // must find it from E3E_PATH alone.
    std::filesystem::create_symlink (transporttest::programFolder() + "/Signpost", bin + "/Signpost");
    ::unsetenv ("EDB_BIN");
    ::setenv ("E3E_PATH", daemon.folder().path().c_str(), 1);

    edb_stream_Stream* listener = nullptr;
    ASSERT_EQ (edb_stream_ListenerCreate ("svc", nullptr, &listener), 1);
    EXPECT_EQ (edb_stream_Close (listener), 1);
    ::unsetenv ("E3E_PATH");
}

TEST (StreamFields, EveryKindCrossesBothWays)
{
    struct Case { const char* options; const char* target; };
    // The options vary typing and buffer sizes, down to zero and to buffers smaller than any field
    // (wbuf=3, rbuf=1). The targets use the plain name, localhost, an empty host and a numeric
    // address.
    const Case cases[] = {
        { "", "svc" },
        { "typed=no", "localhost:svc" },
        { "wbuf=0 rbuf=0", ":svc" },
        { "rbuf=4096 wbuf=4096", "127.0.0.1:svc" },
        { "typed=no wbuf=3 rbuf=1", "svc" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.options) + " " + c.target);
        // A fresh DaemonScope per case gives each case its own port and its own Signpost.
        DaemonScope daemon;
        edb_stream_Stream* listener = nullptr;
        ASSERT_EQ (edb_stream_ListenerCreate ("svc", edb_stream_ParseOptions (c.options), &listener), 1);

        // A failed ASSERT inside the thread returns only from the lambda; the join below still
        // runs.
        std::thread server ([listener] {
            edb_stream_ConnectionPair pair { nullptr, nullptr };
            ASSERT_EQ (edb_stream_ListenerAccept (listener, &pair), 1);
            readAll (pair.read);
            writeAll (pair.write);
            uint8_t done = 0;
            EXPECT_EQ (edb_stream_PutUInt8 (&done, pair.read), 1);   // flushes the answers first
            EXPECT_EQ (done, 7);
            // The server disconnects only after it has read the client's final byte, so none of
            // its answers are cut off.
            EXPECT_EQ (edb_stream_Disconnect (pair), 1);
        });

        edb_stream_ConnectionPair pair { nullptr, nullptr };
        const auto rc = edb_stream_Connect (c.target, edb_stream_ParseOptions (c.options), &pair);
        EXPECT_EQ (rc, 1);
        if (rc == 1)
        {
            writeAll (pair.write);
            readAll (pair.read);   // the buffered request goes out before this read waits
            uint8_t done = 7;
            EXPECT_EQ (edb_stream_PutUInt8 (&done, pair.write), 1);
            EXPECT_EQ (edb_stream_Disconnect (pair), 1);
        }
        // The accepted connection is disconnected in the thread, and the thread is joined before
        // the listener is closed.
        server.join();
        EXPECT_EQ (edb_stream_Close (listener), 1);
    }
}

TEST (StreamFields, WireBytesAreTaggedAndInNetworkOrder)
{
    struct Case { const char* options; Bytes expected; };
    const Case cases[] = {
        { "wbuf=0",
          { 0x0F, 0xAB,  0x10, 0x12, 0x34,  0x11, 0xDE, 0xAD, 0xBE, 0xEF,
            0x14, 0, 0, 0, 2, 'h', 'i',  0x26, 0, 0, 0, 2, 0x00, 0x68, 0x04, 0x16 } },
        { "typed=no wbuf=0",
          { 0xAB,  0x12, 0x34,  0xDE, 0xAD, 0xBE, 0xEF,  0, 0, 0, 2, 'h', 'i',  0, 0, 0, 2, 0x00, 0x68, 0x04, 0x16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        DaemonScope daemon;
        RawSession session ("svc", c.options, false);
        ASSERT_TRUE (session.peer && session.peer->connected());
        // The case counts as typed unless its options turn typing off.
        const bool typed = std::strstr (c.options, "typed=no") == nullptr;
        // The untyped greeting is the same value 1 without its tag byte, 4 bytes instead of 5.
        const Bytes greeting = typed ? Bytes { 0x11, 0, 0, 0, 1 } : Bytes { 0, 0, 0, 1 };
        ASSERT_TRUE (session.peer->send (greeting));
        ASSERT_EQ (edb_stream_ListenerAccept (session.listener, &session.pair), 1);
        ASSERT_EQ (session.peer->receive (greeting.size()), greeting);

        auto* out = session.pair.write;
        uint8_t u8 = 0xAB;
        uint16_t u16 = 0x1234;
        uint32_t u32 = 0xDEADBEEF;
        uint32_t length = 2;
        char16_t text[] = { u'h', u'\u0416' };
        uint32_t count = 2;
        EXPECT_EQ (edb_stream_PutUInt8 (&u8, out), 1);
        EXPECT_EQ (edb_stream_PutUInt16 (&u16, out), 2);
        EXPECT_EQ (edb_stream_PutUInt32 (&u32, out), 4);
        // The length 2 covers only "hi", without its terminating zero, so exactly 'h' and 'i'
        // appear on the wire.
        EXPECT_EQ (edb_stream_PutBlob ((void*) "hi", &length, out), 4);
        // Two 16-bit units make 4 bytes, sent as 0x0068 and 0x0416 in network order.
        EXPECT_EQ (edb_stream_PutArray (16, text, &count, out), 4);
        EXPECT_EQ (session.peer->receive (c.expected.size()), c.expected);
    }
}

TEST (StreamFields, MismatchedFieldsAreConsumed)
{
    enum class Read { u8, u16, u32, blob4, array16cap2 };
    struct Case { const char* what; Bytes sent; Read read; int32_t result; uint32_t length; };
    // Every case is followed by SENTINEL. A mismatch is reported (-8 for a wrong kind, -3 for an
    // error field, -4 for too many elements), but the whole field must still be consumed. length
    // is the count expected back for blob and array reads. The error field carries 0x01F4, which
    // is 500.
    const Case cases[] = {
        { "2-byte field where 4 bytes are expected", { 0x10, 0x00, 0x07 }, Read::u32, -8, 0 },
        { "error field", { 0x31, 0x00, 0x00, 0x01, 0xF4 }, Read::u32, -3, 0 },
        { "blob longer than the capacity", cat ({ { 0x14, 0, 0, 0, 10 }, Bytes (10, 'b') }), Read::blob4, -8, 0 },
        { "empty blob", { 0x14, 0, 0, 0, 0 }, Read::blob4, 4, 0 },
        { "blob that fits exactly", { 0x14, 0, 0, 0, 4, 1, 2, 3, 4 }, Read::blob4, 4, 4 },
        { "array with too many elements", cat ({ { 0x26, 0, 0, 0, 3 }, Bytes (6, 0) }), Read::array16cap2, -4, 0 },
        { "empty array", { 0x26, 0, 0, 0, 0 }, Read::array16cap2, 0, 0 },
        { "array of another element tag", cat ({ { 0x27, 0, 0, 0, 1 }, Bytes (4, 0) }), Read::array16cap2, -8, 0 },
        { "scalar where an array is expected", { 0x0F, 0x01 }, Read::array16cap2, -8, 0 },
        { "blob where a scalar is expected", { 0x14, 0, 0, 0, 2, 'x', 'y' }, Read::u8, -8, 0 },
        { "counted bytes of tag 3", { 0x03, 0, 0, 0, 2, 'a', 'b' }, Read::u8, -8, 0 },
        { "8-byte scalar", cat ({ { 0x2B }, Bytes (8, 9) }), Read::u16, -8, 0 },
        { "16-byte scalar", cat ({ { 0x2D }, Bytes (16, 9) }), Read::u16, -8, 0 },
        { "record of two fields", { 0x33, 0, 0, 0, 2, 0x0F, 0x01, 0x10, 0x00, 0x02 }, Read::u8, -8, 0 },
        { "nested record", { 0x33, 0, 0, 0, 1, 0x33, 0, 0, 0, 1, 0x11, 0, 0, 0, 5 }, Read::u32, -8, 0 },
    };
    // One session serves all cases, so any case that leaves bytes unread breaks every case after
    // it.
    DaemonScope daemon;
    RawSession session ("svc", "");
    ASSERT_TRUE (session.ready());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (session.peer->send (cat ({ c.sent, SENTINEL })));
        auto* in = session.pair.read;
        uint8_t data[16] {};
        uint32_t length = 0;
        int32_t rc = 0;
        switch (c.read)
        {
            case Read::u8: rc = edb_stream_PutUInt8 (data, in); break;
            case Read::u16: rc = edb_stream_PutUInt16 (data, in); break;
            case Read::u32: rc = edb_stream_PutUInt32 (data, in); break;
            // Blob reads get a capacity of 4 bytes, array reads a capacity of 2 elements; the
            // 16-byte buffer holds either.
            case Read::blob4: length = 4; rc = edb_stream_PutBlob (data, &length, in); break;
            case Read::array16cap2: length = 2; rc = edb_stream_PutArray (16, data, &length, in); break;
        }
        EXPECT_EQ (rc, c.result);
        // Only the counted reads report a length; scalar reads leave it 0.
        if (c.read == Read::blob4 || c.read == Read::array16cap2)
            EXPECT_EQ (length, c.length);
        uint32_t next = 0;
        EXPECT_EQ (edb_stream_PutUInt32 (&next, in), 4) << "the next field is read in step";
        EXPECT_EQ (next, 42u);
    }
    // The code of the error case is still reported after all the later cases have been read.
    EXPECT_EQ (edb_stream_ErrorCode (session.pair.read), 500) << "the error field's code is kept";
}

TEST (StreamFields, MalformedInputEndsTheConnection)
{
    struct Case { const char* what; Bytes sent; bool peerCloses; int32_t first; };
    // The first four inputs are rejected by the transport itself (-8), and it closes the
    // connection. In the last two the peer shuts its sending side, and the read reports the end as
    // 0.
    const Case cases[] = {
        { "unknown tag", { 0x63, 1, 2, 3 }, false, -8 },
        { "array of 8-byte elements", cat ({ { 0x2E, 0, 0, 0, 1 }, Bytes (8, 0) }), false, -8 },
        { "record whose tags are not on the wire", { 0x34, 0, 0, 0, 1, 0, 0, 0, 1 }, false, -8 },
        // Far deeper than any stack could follow if the reader recursed without a bound.
        { "records nested 200000 deep", repeat ({ 0x33, 0, 0, 0, 1 }, 200000), false, -8 },
        { "blob length beyond anything sent", { 0x14, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2 }, true, 0 },
        { "field cut short", { 0x11, 0, 0 }, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DaemonScope daemon;
        RawSession session ("svc", "");
        ASSERT_TRUE (session.ready());
        auto* peer = session.peer.get();
        // The send runs on its own thread because the deepest case is 200000 × 5 = 1000000 bytes.
        // A blocking send of that size could otherwise stall the test while the transport stops
        // reading.
        std::thread sender ([peer, &c] {
            peer->send (c.sent);   // may fail once the transport shuts the connection
            if (c.peerCloses)
                platform::tcpShutdownSending (peer->handle());
        });
        uint8_t data[16] {};
        uint32_t length = sizeof (data);
        // Inputs that start with the blob tag are read as a blob with 16 bytes of capacity; all
        // others are read as a 4-byte scalar.
        const auto rc = c.sent[0] == 0x14 ? edb_stream_PutBlob (data, &length, session.pair.read)
                                          : edb_stream_PutUInt32 (data, session.pair.read);
        // Joined before the checks, so the send and any shutdown have finished.
        sender.join();
        EXPECT_EQ (rc, c.first);
        // After a fatal input the connection stays readable, so its owner reads and meets the end.
        EXPECT_EQ (edb_stream_ConnReady (session.pair.read), 1) << "the owner is told to read the end";
        uint32_t next = 0;
        EXPECT_EQ (edb_stream_PutUInt32 (&next, session.pair.read), 0) << "the connection has ended";
        if (! c.peerCloses)
            EXPECT_TRUE (peer->sawClose());
        EXPECT_EQ (edb_stream_Disconnect (session.pair), 1);
        // Disconnected above; clearing the pair keeps RawSession's destructor from disconnecting
        // it again.
        session.pair = { nullptr, nullptr };
    }
}

TEST (StreamConnections, GreetingMustBeOne)
{
    struct Case { const char* what; Bytes greeting; };
    const Case cases[] = {
        { "value 2", { 0x11, 0, 0, 0, 2 } },
        { "untyped greeting to a typed listener", { 0, 0, 0, 1 } },
        { "2-byte field", { 0x10, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DaemonScope daemon;
        RawSession session ("svc", "", false);
        ASSERT_TRUE (session.peer && session.peer->connected());
        ASSERT_TRUE (session.peer->send (c.greeting));
        // Greetings shorter than the typed 5 bytes are followed by a shutdown, so accept meets end
        // of stream instead of waiting for more bytes.
        if (c.greeting.size() < 5)
            platform::tcpShutdownSending (session.peer->handle());
        EXPECT_EQ (edb_stream_ListenerAccept (session.listener, &session.pair), -2);
        EXPECT_EQ (session.pair.read, nullptr);
        EXPECT_EQ (session.pair.write, nullptr);
        // Zero bytes received means the listener sent no greeting back before it closed the
        // connection.
        Bytes rest = session.peer->receive (16);
        EXPECT_TRUE (rest.empty()) << "no answer; the connection is closed";
    }
}

TEST (StreamConnections, BufferedWritesWaitForAFlush)
{
    DaemonScope daemon;
    {
        RawSession session ("svc", "");
        ASSERT_TRUE (session.ready());
        uint32_t value = 5;
        EXPECT_EQ (edb_stream_PutUInt32 (&value, session.pair.write), 4);
        // Only 5 bytes of the 512-byte default buffer are used, so nothing reaches the socket
        // within 50 ms.
        EXPECT_FALSE (session.peer->readableWithin (50)) << "held in the 512-byte buffer";
        EXPECT_EQ (edb_stream_Flush (session.pair.write), 1);
        EXPECT_EQ (session.peer->receive (5), (Bytes { 0x11, 0, 0, 0, 5 }));

        // A field that does not fit the buffer pushes out what it holds, in order.
        auto big = pattern (600);
        // The 5 buffered bytes plus the 5-byte blob head and 600 bytes of data make 610, more than
        // 512. The buffered u32 therefore goes out before the blob, whose length shows as
        // 0x00000258, which is 600.
        uint32_t length = 600;
        EXPECT_EQ (edb_stream_PutUInt32 (&value, session.pair.write), 4);
        EXPECT_EQ (edb_stream_PutBlob (big.data(), &length, session.pair.write), 4);
        EXPECT_EQ (session.peer->receive (5 + 5 + 600), cat ({ { 0x11, 0, 0, 0, 5, 0x14, 0, 0, 2, 0x58 }, big }));

        EXPECT_EQ (edb_stream_PutUInt32 (&value, session.pair.write), 4);
        EXPECT_EQ (edb_stream_Flush (nullptr), 1) << "flushes every write side";
        EXPECT_EQ (session.peer->receive (5), (Bytes { 0x11, 0, 0, 0, 5 }));
    }
    {
        // A zero-sized write buffer sends each field as soon as it is written, without a flush.
        RawSession session ("svc", "wbuf=0");
        ASSERT_TRUE (session.ready());
        uint32_t value = 6;
        EXPECT_EQ (edb_stream_PutUInt32 (&value, session.pair.write), 4);
        EXPECT_EQ (session.peer->receive (5), (Bytes { 0x11, 0, 0, 0, 6 })) << "sent at once";
    }
}

TEST (StreamConnections, WaitAndReadiness)
{
    DaemonScope daemon;
    RawSession session ("svc", "");
    ASSERT_TRUE (session.ready());
    auto* in = session.pair.read;

    EXPECT_EQ (edb_stream_ConnReady (in), 0);
    EXPECT_EQ (edb_stream_SocketReady (session.listener), 0);
    // Wait takes its timeout as the count that the message reads as 10 ms; 5000000 below is 5 s in
    // the same unit.
    EXPECT_EQ (edb_stream_Wait (10000, session.listener), 0) << "10 ms pass with nothing to read";

    // Both fields go in one send so the second lands in the read buffer with the first, which the
    // next checks depend on.
    ASSERT_TRUE (session.peer->send (cat ({ SENTINEL, SENTINEL })));
    EXPECT_EQ (edb_stream_Wait (5000000, session.listener), 1);
    EXPECT_EQ (edb_stream_ConnReady (in), 1);
    uint32_t value = 0;
    ASSERT_EQ (edb_stream_PutUInt32 (&value, in), 4);
    EXPECT_EQ (edb_stream_ConnReady (in), 1) << "the second field is in the read buffer";
    EXPECT_EQ (edb_stream_Wait (0, session.listener), 1) << "buffered data ends the wait at once";
    ASSERT_EQ (edb_stream_PutUInt32 (&value, in), 4);
    // Both fields have been read and the buffer is empty, so the connection is no longer ready.
    EXPECT_EQ (edb_stream_ConnReady (in), 0);

    // This second peer connects but is never accepted; the listener must report it as pending.
    RawPeer second ("svc");
    ASSERT_TRUE (second.connected());
    bool pending = false;
    // Polls for up to 200 × 5 ms, about one second, because the new connection may reach the
    // listener a little after connect returns.
    for (int i = 0; i < 200 && ! pending; ++i)
    {
        pending = edb_stream_SocketReady (session.listener) == 1;
        if (! pending)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_TRUE (pending);
    EXPECT_EQ (edb_stream_Wait (5000000, session.listener), 1) << "a pending connection ends the wait";
}

TEST (StreamConnections, BadHandlesAreRefused)
{
    DaemonScope daemon;
    RawSession session ("svc", "");
    ASSERT_TRUE (session.ready());
    uint32_t value = 0;
    uint32_t count = 1;
    int dummy = 0;
    // The pointer is to an int the transport never made, so every call must refuse it as a bad
    // handle.
    auto* bogusStream = reinterpret_cast<edb_stream_Stream*> (&dummy);

    EXPECT_EQ (edb_stream_PutUInt32 (&value, nullptr), -6);
    // A read side cannot be flushed and a write side has no readiness, so using the wrong side
    // counts as a bad handle (-6).
    EXPECT_EQ (edb_stream_Flush (session.pair.read), -6);
    EXPECT_EQ (edb_stream_ConnReady (session.pair.write), -6);
    EXPECT_EQ (edb_stream_ConnReady (nullptr), -6);
    EXPECT_EQ (edb_stream_Wait (1000, bogusStream), -6);
    EXPECT_EQ (edb_stream_SocketReady (bogusStream), -6);
    EXPECT_EQ (edb_stream_Close (nullptr), -6);
    EXPECT_EQ (edb_stream_Disconnect ({ nullptr, nullptr }), -6);
    EXPECT_EQ (edb_stream_PutArray (46, &value, &count, session.pair.write), -8) << "no element operation";
    // Element tags 46 and 48 have no element operation, so both calls fail with -8 and set the
    // count to 0.
    EXPECT_EQ (edb_stream_PutArray (48, &value, &count, session.pair.read), -8);
    EXPECT_EQ (count, 0u);
}

TEST (StreamConnections, FlushingFromAnotherThreadKeepsFieldsInOrder)
{
    DaemonScope daemon;
    RawSession session ("svc", "");
    ASSERT_TRUE (session.ready());
    // 20000 fields of 5 bytes each make 100000 bytes, enough for flushes from the other thread to
    // overlap with the writes many times.
    constexpr uint32_t FIELDS = 20000;
    std::atomic<bool> writing { true };
    std::thread flusher ([&writing] {
        while (writing.load())
            edb_stream_Flush (nullptr);
    });
    Bytes received;
    // The peer reads in parallel so that the socket keeps draining while the main thread writes;
    // otherwise the sends could block.
    std::thread reader ([&session, &received] { received = session.peer->receive (FIELDS * 5); });
    for (uint32_t i = 0; i < FIELDS; ++i)
        EXPECT_EQ (edb_stream_PutUInt32 (&i, session.pair.write), 4);
    // The last partial buffer is flushed before the flusher is stopped, so all 100000 bytes are
    // sent even if the flusher never runs again.
    EXPECT_EQ (edb_stream_Flush (session.pair.write), 1);
    writing = false;
    flusher.join();
    reader.join();
    ASSERT_EQ (received.size(), FIELDS * 5) << "no field lost or sent twice";
    for (uint32_t i = 0; i < FIELDS; ++i)
    {
        // Each field is the tag 0x11 followed by i in big-endian order, for example 0x11 00 00 01
        // 00 for i = 256.
        const Bytes expected { 0x11, (uint8_t) (i >> 24), (uint8_t) (i >> 16), (uint8_t) (i >> 8), (uint8_t) i };
        ASSERT_EQ (Bytes (received.begin() + i * 5, received.begin() + i * 5 + 5), expected) << "field " << i;
    }
}
