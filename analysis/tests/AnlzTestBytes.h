#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

/*  Hand-written byte layouts for the analysis-file tests: each fixture spells out its fields in
    file order, big-endian, so that a wrong offset in the code under test cannot agree with the
    fixture.  */
namespace anlztest
{
struct Bytes
{
    std::vector<uint8_t> data;

    Bytes& tag (const char* t) { data.insert (data.end(), t, t + 4); return *this; }
    Bytes& u32 (uint32_t v) { for (int s = 24; s >= 0; s -= 8) data.push_back (uint8_t (v >> s)); return *this; }
    Bytes& u16 (uint32_t v) { data.push_back (uint8_t (v >> 8)); data.push_back (uint8_t (v)); return *this; }
    Bytes& u8 (uint32_t v) { data.push_back (uint8_t (v)); return *this; }
    Bytes& zeros (size_t n) { data.insert (data.end(), n, 0); return *this; }
    Bytes& fill (size_t n, uint8_t v) { data.insert (data.end(), n, v); return *this; }
    Bytes& append (const Bytes& b) { data.insert (data.end(), b.data.begin(), b.data.end()); return *this; }
    size_t size() const { return data.size(); }
};

inline uint32_t u32At (const std::vector<uint8_t>& d, size_t at)
{
    return (uint32_t (d[at]) << 24) | (uint32_t (d[at + 1]) << 16) | (uint32_t (d[at + 2]) << 8) | d[at + 3];
}
inline uint16_t u16At (const std::vector<uint8_t>& d, size_t at) { return uint16_t ((d[at] << 8) | d[at + 1]); }
inline std::string tagAt (const std::vector<uint8_t>& d, size_t at) { return std::string (d.begin() + long (at), d.begin() + long (at) + 4); }

inline void writeFile (const std::string& path, const std::vector<uint8_t>& d)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (d.data()), std::streamsize (d.size()));
}

inline std::vector<uint8_t> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** Runs check on copies of good changed in one byte: each offset set to 0x00 and to 0xFF in
    turn (skipping the value already there), under a trace "<what> <offset> = <value>". Stops
    at the first fatal failure, as a loop in the test body would. */
template <typename Check>
void forEachByteSetTo00AndFF (const std::vector<uint8_t>& good, const std::vector<size_t>& offsets, const char* what,
                              Check&& check)
{
    for (const auto at : offsets)
    {
        for (const uint8_t value : { uint8_t (0x00), uint8_t (0xFF) })
        {
            if (good[at] == value)
                continue;
            SCOPED_TRACE (testing::Message() << what << " " << at << " = " << int (value));
            auto bad = good;
            bad[at] = value;
            check (bad);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Section builders, field by field from the format tables.
inline Bytes tmai (uint32_t total) { Bytes b; b.tag ("TMAI").u32 (28).u32 (total).u16 (0).u16 (1).u16 (1).u16 (0).u16 (1).u16 (0).u32 (0); return b; }

inline Bytes tpth (const std::u16string& path)
{
    Bytes b;
    const uint32_t len = path.empty() ? 0 : uint32_t ((path.size() + 1) * 2);
    b.tag ("TPTH").u32 (16).u32 (16 + len).u16 (0).u16 (len);
    for (auto c : path) b.u16 (c);
    if (len) b.u16 (0);
    return b;
}

inline Bytes tvbr (uint32_t payload, uint32_t firstEntry = 0, uint32_t sampleTotal = 0)
{
    Bytes b;
    b.tag ("TVBR").u32 (16).u32 (16 + payload).u16 (0).u16 (0);
    if (payload == 1600 || payload == 1604) { b.u32 (firstEntry); b.zeros (1596); }
    if (payload == 4 || payload == 1604) b.u32 (sampleTotal);
    if (payload != 0 && payload != 4 && payload != 1600 && payload != 1604) b.fill (payload, 0xAB);
    return b;
}

struct Beat { uint16_t n, bpm; uint32_t ms; };
inline Bytes tqtz (const std::vector<Beat>& beats, int16_t shift = 0)
{
    Bytes b;
    b.tag ("TQTZ").u32 (24).u32 (24 + 8 * uint32_t (beats.size())).u16 (0).u16 (0).u16 (8).u16 (uint16_t (shift)).u32 (uint32_t (beats.size()));
    for (const auto& x : beats) b.u16 (x.n).u16 (x.bpm).u32 (x.ms);
    return b;
}

inline Bytes preview (const char* tag, uint32_t payload, uint16_t entries, uint8_t value = 0)
{
    Bytes b;
    b.tag (tag).u32 (20).u32 (20 + payload).u16 (0).u16 (entries).u16 (1).u16 (0).fill (payload, value);
    return b;
}

struct Cue { uint16_t hot = 0; uint32_t status = 0; uint16_t prev = 0xFFFF, next = 0xFFFF; uint8_t type = 1; uint32_t in = 0, out = 0xFFFFFFFF; };
inline Bytes tcpt (const Cue& c)
{
    Bytes b;
    b.tag ("TCPT").u32 (28).u32 (56).u16 (0).u16 (c.hot).u32 (c.status).u16 (1).u16 (0).u16 (c.prev).u16 (c.next)
     .u8 (c.type).u8 (0).u16 (1000).u32 (c.in).u32 (c.out).u32 (c.in / 40).u32 (0).u32 (c.in * 10).u32 (0);
    return b;
}

inline Bytes tcob (uint16_t kind, const std::vector<Cue>& cues, uint16_t first = 0xFFFF, uint16_t last = 0xFFFF)
{
    Bytes b;
    b.tag ("TCOB").u32 (24).u32 (24 + 56 * uint32_t (cues.size())).u16 (0).u16 (kind).u16 (0).u16 (uint16_t (cues.size())).u16 (first).u16 (last);
    for (const auto& c : cues) b.append (tcpt (c));
    return b;
}

/** A whole .DAT: TMAI with the right total, then the given sections. */
inline std::vector<uint8_t> datFile (const std::vector<Bytes>& sections)
{
    Bytes body;
    for (const auto& s : sections) body.append (s);
    auto file = tmai (uint32_t (28 + body.size()));
    file.append (body);
    return file.data;
}

/** The standard .DAT chain with the given pieces replaced. */
struct DatParts
{
    Bytes path = tpth (u"/m/a.mp3");
    Bytes vbr = tvbr (1604, 7, 99);
    Bytes grid = tqtz ({ { 1, 12000, 500 }, { 2, 12000, 1000 } });
    Bytes wave = preview ("TWAV", 400, 400, 0x25);
    Bytes tiny = preview ("TWV2", 100, 100, 3);
    Bytes hot = tcob (1, {});
    Bytes memory = tcob (0, {});
    std::vector<uint8_t> build() const { return datFile ({ path, vbr, grid, wave, tiny, hot, memory }); }
};
}
