#pragma once
/*  ProcArgs.h: what the exported entries do with their arguments and out-parameters. Text
    arguments become engine strings on the call frame's temporary list (released when the call
    ends); a null pointer is the empty text, so a body never sees a null text. Out-texts are new
    UTF-16 copies on the library heap that the caller frees with DeleteDllHeap.  */
#include <array>
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/ProcRow.h"

namespace cellar::proc
{
/** The engine string of a UTF-16 argument (null is the empty text). Null only when out of
    memory, which is then pending in the frame. */
inline const uint8_t* textArg (edb_ProcFrame* frame, const char16_t* text) noexcept
{
    edb_StringHandle* const handle = edb_rt_MakeTempString (text, &frame->temps);
    return handle != nullptr ? handle->string : nullptr;
}

/** The same for an 8-bit argument. */
inline const uint8_t* textArgC (edb_ProcFrame* frame, const char* text) noexcept
{
    edb_StringHandle* const handle = edb_rt_MakeTempStringFromC (text, &frame->temps);
    return handle != nullptr ? handle->string : nullptr;
}

/** The empty text as an engine string (the short form with no payload). */
inline const uint8_t* emptyText() noexcept
{
    static const uint8_t empty[1] = { 3 };
    return empty;
}

/** A new UTF-16 copy of an engine string for an out-parameter; null stays null. */
inline char16_t* wideCopy (const uint8_t* engineString) noexcept
{
    return engineString != nullptr ? edb_rt_StringToWide (engineString) : nullptr;
}

/** Writes a text out-parameter: a new copy of the engine string (null stays null). Nothing is
    allocated when the caller passed no place for it. */
inline void putText (char16_t** out, const uint8_t* engineString) noexcept
{
    if (out != nullptr)
        *out = wideCopy (engineString);
}

/** Writes an out-parameter the caller may have left null. */
template <typename T>
inline void putOut (T* out, T value) noexcept
{
    if (out != nullptr)
        *out = value;
}

/** A column argument as the value of its column: a text as the call's engine string (see
    textArg), a number in its own width. */
inline Value columnArg (edb_ProcFrame* frame, const char16_t* text) noexcept { return Value::text (textArg (frame, text)); }
inline Value columnArg (edb_ProcFrame*, int32_t value) noexcept { return Value::i32 (value); }
inline Value columnArg (edb_ProcFrame*, int16_t value) noexcept { return Value::i16 (value); }
inline Value columnArg (edb_ProcFrame*, int8_t value) noexcept { return Value::i8 (value); }

/** The column arguments of a call, in their order. */
template <typename... Arguments>
std::array<Value, sizeof... (Arguments)> columnArgs (edb_ProcFrame* frame, Arguments... arguments) noexcept
{
    return { columnArg (frame, arguments)... };
}
}
