// Two processes find each other by name through a real Signpost and exchange typed fields.
#include "cellar/transport/edb_stream.h"
#include "daemons/tests/DaemonTestSupport.h"
#include "platform/ProcessLauncher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using daemontest::SignpostProcess;

TEST (Rendezvous, TwoProcessesMeetByNameAndExchangeTypedFields)
{
    // Signpost must be answering before the peer starts, because the peer registers its listener
    // there.
    SignpostProcess signpost;
    ASSERT_TRUE (signpost.start());
    auto& launcher = platform::ProcessLauncher::system();
    const auto peer = launcher.launch (daemontest::programPath ("tv_transport_peer"), { "RemoteCellar" }, false);
    ASSERT_GT (peer, 0);

    // The other process registers its listener when it is ready.
    uint16_t port = 0;
    // LookupPort returns 0 once the name is registered. The poll checks every 10 ms for up to 5000
    // ms, and port stays 0 if no look-up succeeded.
    tvtest::waitUntil ([&port] { return edb_stream_LookupPort ("RemoteCellar", &port) == 0; }, 5000, 10);
    ASSERT_NE (port, 0) << "the listener never registered";

    edb_stream_ConnectionPair pair { nullptr, nullptr };
    ASSERT_EQ (edb_stream_Connect ("localhost:RemoteCellar", nullptr, &pair), 1);
    uint8_t a = 0x5A;
    uint16_t b = 0xBEEF;
    uint32_t c = 0x01020304;
    std::vector<uint8_t> d (1500);   // larger than the 512-byte default buffers
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = (uint8_t) (i * 13 + 1);
    uint32_t dLength = (uint32_t) d.size();
    // Characters beyond ASCII and Latin-1 check that every 16-bit unit comes back unchanged.
    std::u16string e = u"Gr\u00fc\u00dfe \u266a \u30c6\u30b9\u30c8";
    uint32_t eCount = (uint32_t) e.size();
    EXPECT_EQ (edb_stream_PutUInt8 (&a, pair.write), 1);
    EXPECT_EQ (edb_stream_PutUInt16 (&b, pair.write), 2);
    EXPECT_EQ (edb_stream_PutUInt32 (&c, pair.write), 4);
    EXPECT_EQ (edb_stream_PutBlob (d.data(), &dLength, pair.write), 4);
    // With element size 16, PutArray reports bytes written, two per unit.
    EXPECT_EQ (edb_stream_PutArray (16, e.data(), &eCount, pair.write), (int32_t) (2 * e.size()));

    uint32_t next = 0;
    std::vector<uint8_t> reversed (4096);
    uint32_t reversedLength = (uint32_t) reversed.size();
    std::u16string answer (64, u'\0');
    uint32_t answerCount = (uint32_t) answer.size();
    uint8_t inverted = 0;
    EXPECT_EQ (edb_stream_PutUInt32 (&next, pair.read), 4);   // sends the buffered request first
    // 0x01020304 + 1 from the peer.
    EXPECT_EQ (next, 0x01020305u);
    EXPECT_EQ (edb_stream_PutBlob (reversed.data(), &reversedLength, pair.read), 4);
    reversed.resize (reversedLength);
    EXPECT_EQ (reversed, std::vector<uint8_t> (d.rbegin(), d.rend()));
    EXPECT_GE (edb_stream_PutArray (16, answer.data(), &answerCount, pair.read), 0);
    answer.resize (answerCount);
    EXPECT_EQ (answer, e + u"!");
    EXPECT_EQ (edb_stream_PutUInt8 (&inverted, pair.read), 1);
    // 0x5A ^ 0xFF is 0xA5.
    EXPECT_EQ (inverted, 0xA5);

    uint8_t done = 0;
    // The peer waits for this zero byte before it disconnects. The explicit Flush sends it,
    // because no read follows here to push out the buffered byte.
    EXPECT_EQ (edb_stream_PutUInt8 (&done, pair.write), 1);
    EXPECT_EQ (edb_stream_Flush (pair.write), 1);
    EXPECT_EQ (edb_stream_Disconnect (pair), 1);

    const auto status = launcher.waitForExit (peer, 10000);
    // A hung peer is killed so it does not outlive the test; its negative status still fails the
    // expectation below.
    if (status < 0)
    {
        launcher.terminate (peer);
        launcher.waitForExit (peer, 3000);
    }
    EXPECT_EQ (status, 0) << "the other process saw every field as sent";
    // Its listener was the only registration: unregistering it ends Signpost.
    EXPECT_EQ (signpost.waitForExit(), 0);
    // Once Signpost has exited, the look-up gives -10 instead of 0.
    EXPECT_EQ (edb_stream_LookupPort ("RemoteCellar", &port), -10);
}
