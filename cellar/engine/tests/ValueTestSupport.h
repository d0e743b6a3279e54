#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

/*  Shared pieces of the value, operator and registry tests: owned engine strings, byte views
    and a fresh context that records every reported code.  */
namespace valuetest
{
struct HeapFree
{
    void operator() (void* p) const noexcept { edb_heap_Free (p); }
};
using Str = std::unique_ptr<uint8_t, HeapFree>;
template <typename T>
using Owned = std::unique_ptr<T, HeapFree>;

inline Str text (const char* s) { return Str (edb_str_FromCString (s)); }
inline Str wide (const char16_t* s) { return Str (edb_str_FromWide (s)); }

/** The whole block of an engine string. */
inline std::vector<uint8_t> bytesOf (const uint8_t* s)
{
    return s == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t> (s, s + edb_str_TotalLength (s));
}

/** The payload of an 8-bit string as text ("<null>" for null, "<16-bit>" for 16-bit text). */
inline std::string textOf (const uint8_t* s)
{
    if (s == nullptr)
        return "<null>";
    if (edb_str_Kind (s) == EDB_STR_KIND_TEXT16)
        return "<16-bit>";
    return std::string (reinterpret_cast<const char*> (edb_str_Payload (s)), edb_str_PayloadBytes (s));
}

/** A fresh process context whose error callback collects every code. */
class ContextScope
{
public:
    ContextScope()
    {
        edb_rt_DestroyContext();
        context = edb_rt_GetOrCreateContext();
        edb_rt_SetErrorCallback (context, &ContextScope::collect, this);
    }
    ~ContextScope()
    {
        edb_heap_FailAllocations (0, 0);
        edb_rt_DestroyContext();
    }
    ContextScope (const ContextScope&) = delete;
    ContextScope& operator= (const ContextScope&) = delete;

    /** Codes reported so far, cleared. */
    std::vector<int32_t> take()
    {
        auto result = std::move (codes);
        codes.clear();
        return result;
    }

    edb_Context* context = nullptr;
    std::vector<int32_t> codes;
    std::vector<std::string> texts;

private:
    static void collect (int32_t code, const char* message, void* self)
    {
        auto* scope = static_cast<ContextScope*> (self);
        scope->codes.push_back (code);
        scope->texts.emplace_back (message != nullptr ? message : "<none>");
    }
};
}
