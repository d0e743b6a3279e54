#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_file.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"
#include "platform/testing/RecordingFileSystem.h"

/*  Shared pieces of the storage tests: a fresh engine context that keeps every reported error
    code, a scope that routes the file primitives through a fake file system, and little-endian
    byte builders for hand-written fixtures.  */
namespace storagetest
{
/** A fresh process context whose error callback collects every code. */
class EngineScope
{
public:
    EngineScope()
    {
        edb_rt_DestroyContext();
        context = edb_rt_GetOrCreateContext();
        edb_rt_SetErrorCallback (context, &EngineScope::collect, this);
    }
    ~EngineScope() { edb_rt_DestroyContext(); }
    EngineScope (const EngineScope&) = delete;
    EngineScope& operator= (const EngineScope&) = delete;

    /** The last reported code (0 when none), cleared with the rest. */
    int32_t takeError()
    {
        const int32_t last = codes.empty() ? 0 : codes.back();
        codes.clear();
        return last;
    }
    bool reported (int32_t code) const
    {
        for (auto c : codes) if (c == code) return true;
        return false;
    }

    edb_Context* context = nullptr;
    std::vector<int32_t> codes;

private:
    static void collect (int32_t code, const char*, void* self) { static_cast<EngineScope*> (self)->codes.push_back (code); }
};

/** Routes edb_file_* through fs for its lifetime. */
class UseFileSystem
{
public:
    explicit UseFileSystem (platform::FileSystem& fs) : previous (edb_file_set_filesystem (&fs)) {}
    ~UseFileSystem() { edb_file_set_filesystem (previous); }
    UseFileSystem (const UseFileSystem&) = delete;
    UseFileSystem& operator= (const UseFileSystem&) = delete;

private:
    platform::FileSystem* previous;
};

using Bytes = std::vector<uint8_t>;

inline void putU16 (Bytes& b, size_t at, uint16_t v) { if (b.size() < at + 2) b.resize (at + 2); edb_le_PutU16 (b.data() + at, v); }
inline void putU32 (Bytes& b, size_t at, uint32_t v) { if (b.size() < at + 4) b.resize (at + 4); edb_le_PutU32 (b.data() + at, v); }
inline void putU64 (Bytes& b, size_t at, uint64_t v) { if (b.size() < at + 8) b.resize (at + 8); edb_le_PutU64 (b.data() + at, v); }
inline uint32_t getU32 (const Bytes& b, size_t at) { return edb_le_U32 (b.data() + at); }
inline uint16_t getU16 (const Bytes& b, size_t at) { return edb_le_U16 (b.data() + at); }
inline uint64_t getU64 (const Bytes& b, size_t at) { return edb_le_U64 (b.data() + at); }

/** Owns an engine string made from 8-bit text. */
struct EngineText
{
    explicit EngineText (const std::string& s) : p (edb_str_FromCString (s.c_str())) {}
    ~EngineText();
    EngineText (const EngineText&) = delete;
    EngineText& operator= (const EngineText&) = delete;
    const uint8_t* p;
};

/** Saves bytes held by a fake file system as a test artifact named name (see tvtest::saveArtifact). */
void saveBytesArtifact (const std::string& name, const Bytes& bytes);

/** The 8-bit text of an engine string. */
inline std::string textOf (const uint8_t* s)
{
    return std::string (reinterpret_cast<const char*> (edb_str_Payload (s)), edb_str_PayloadBytes (s));
}
}
