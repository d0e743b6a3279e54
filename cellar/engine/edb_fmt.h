#pragma once
/*  edb_fmt.h: the engine's message formatter. Directives, one argument each: "%d", "%ld"
    (integer, optional width; a leading 0 pads with zeros), "%s" (C string), "%S" (engine
    string: "(null)", "<unicode>" for 16-bit text, else its payload), "%T" (type name,
    "(bogus type)" when unknown), "%%". An unknown directive writes "!FMT!".  */
#include <cstddef>
#include <cstdint>

/** One argument; the directive decides which member is read. */
struct edb_FmtArg
{
    int64_t i = 0;
    const char* s = nullptr;
    const uint8_t* str = nullptr;

    edb_FmtArg() = default;
    edb_FmtArg (int32_t v) : i (v) {}
    edb_FmtArg (int64_t v) : i (v) {}
    edb_FmtArg (const char* v) : s (v) {}
    edb_FmtArg (const uint8_t* v) : str (v) {}
};

/** Formats into buffer (cut at bufferSize - 1, always terminated). True when exactly
    argCount arguments were consumed; a directive met after the last argument ends the
    text there with false. */
bool edb_fmt_Format (char* buffer, size_t bufferSize, const char* format,
                     int argCount, const edb_FmtArg* args) noexcept;

/** Decimal text of value, left-padded with fill to width; returns the length written. */
size_t edb_fmt_Int (char* buffer, size_t bufferSize, int64_t value, int width, char fill) noexcept;
