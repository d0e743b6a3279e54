/*  tv_transport_peer: the far end of the rendezvous test, a process of its own.
    Usage: tv_transport_peer <service name>
    Registers a listener under the name at the Signpost of EDB_LISTEN_PORT, accepts one
    connection and answers one request:
        in   u8 a, u16 b, u32 c, blob d (at most 4096 bytes), UTF-16 array e (at most 256 units)
        out  u32 c + 1, blob d reversed, UTF-16 array e followed by '!', u8 a ^ 0xFF
        in   u8 0x00 (the client is done)
    then closes the listener (which unregisters the name) and exits. Exit status 0 when every
    field arrived as expected, otherwise the number of the step that failed. */
#include "cellar/transport/edb_stream.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
int fail (int step, const char* what, int32_t rc)
{
    std::fprintf (stderr, "tv_transport_peer: step %d (%s) failed: %d\n", step, what, (int) rc);
    return step;
}

int serve (edb_stream_Stream* listener)
{
    edb_stream_ConnectionPair pair { nullptr, nullptr };
    if (const auto rc = edb_stream_ListenerAccept (listener, &pair); rc != 1)
        return fail (2, "accept", rc);

    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    std::vector<uint8_t> d (4096);
    uint32_t dLength = (uint32_t) d.size();
    std::u16string e (256, u'\0');
    uint32_t eCount = (uint32_t) e.size();
    if (const auto rc = edb_stream_PutUInt8 (&a, pair.read); rc != 1) return fail (3, "u8", rc);
    if (const auto rc = edb_stream_PutUInt16 (&b, pair.read); rc != 2) return fail (4, "u16", rc);
    if (const auto rc = edb_stream_PutUInt32 (&c, pair.read); rc != 4) return fail (5, "u32", rc);
    if (const auto rc = edb_stream_PutBlob (d.data(), &dLength, pair.read); rc != 4) return fail (6, "blob", rc);
    if (const auto rc = edb_stream_PutArray (16, e.data(), &eCount, pair.read); rc < 0) return fail (7, "array", rc);
    if (b != 0xBEEF) return fail (8, "u16 value", b);

    d.resize (dLength);
    std::reverse (d.begin(), d.end());
    e.resize (eCount);
    e += u'!';
    uint32_t next = c + 1;
    uint32_t answerCount = (uint32_t) e.size();
    uint8_t inverted = (uint8_t) (a ^ 0xFF);
    if (const auto rc = edb_stream_PutUInt32 (&next, pair.write); rc != 4) return fail (9, "u32 out", rc);
    if (const auto rc = edb_stream_PutBlob (d.data(), &dLength, pair.write); rc != 4) return fail (10, "blob out", rc);
    if (const auto rc = edb_stream_PutArray (16, e.data(), &answerCount, pair.write); rc < 0) return fail (11, "array out", rc);
    if (const auto rc = edb_stream_PutUInt8 (&inverted, pair.write); rc != 1) return fail (12, "u8 out", rc);

    uint8_t done = 0xEE;   // the read flushes the buffered answer first
    if (const auto rc = edb_stream_PutUInt8 (&done, pair.read); rc != 1 || done != 0) return fail (13, "done", rc);
    if (const auto rc = edb_stream_Disconnect (pair); rc != 1) return fail (14, "disconnect", rc);
    return 0;
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tv_transport_peer <service name>\n");
        return 64;
    }
    edb_stream_Stream* listener = nullptr;
    if (const auto rc = edb_stream_ListenerCreate (argv[1], edb_stream_ParseOptions ("rbuf=4096 wbuf=4096"), &listener); rc != 1)
        return fail (1, "listen", rc);
    const int status = serve (listener);
    if (const auto rc = edb_stream_Close (listener); rc != 1 && status == 0)
        return fail (15, "close", rc);
    return status;
}
