#pragma once
/*  edb_str.h: engine strings and their counted handles.

    An engine string is one contiguous byte block whose first byte tells the form:
    - short form, first byte odd: byte 0 = 2n + 3 for n payload bytes (0 <= n <= 126), total
      length = byte0 >> 1 = n + 1; payload at offset 1, always 8-bit text. The empty string
      is the single byte 3.
    - long form, first byte even: a 32-bit little-endian header H at offset 0:
      bits 0-3 zero; bits 4-5 kind (0 8-bit text, 1 16-bit text as UTF-16LE units,
      2 binary); bits 6-7 bytes per unit (1, or 2 for kind 1); bits 8-31 total length in
      bytes including the header. Low header byte: 0x40 text, 0x90 16-bit text, 0x60 binary.
    There is no terminating zero.

    Invariants kept by every constructor here: 8-bit text of at most 126 bytes is short;
    16-bit text whose units are all below 128 is stored as 8-bit text, so a string the
    engine builds is 16-bit only when it holds a unit of 128 or more.

    Every function returning a string gives a new block on the engine heap (free it with
    edb_heap_Free), or null on a null input or out of memory. Nothing here locks except the
    handle free list; callers hold the data-store section.  */
#include <cstddef>
#include <cstdint>

constexpr int32_t EDB_STR_KIND_TEXT8  = 0;
constexpr int32_t EDB_STR_KIND_TEXT16 = 1;
constexpr int32_t EDB_STR_KIND_BINARY = 2;
/** edb_str_Make only: 16-bit input known to be all below 128 (narrowed). */
constexpr int32_t EDB_STR_MAKE_TEXT16_ASCII = 3;
/** edb_str_Make only: 16-bit text that is not to be narrowed. */
constexpr int32_t EDB_STR_MAKE_TEXT16_WIDE  = 4;

constexpr size_t EDB_STR_SHORT_MAX = 126;          // payload bytes of the short form
constexpr size_t EDB_STR_MAX_TOTAL = 0xFFFFFF;     // total length a long header can hold

// ---- reading a string (no checks: for strings the engine built or has checked) ----------

/** Total length in bytes, header included. */
size_t edb_str_TotalLength (const uint8_t* s) noexcept;
/** 0, 1 or 2 (a short string is kind 0). */
int32_t edb_str_Kind (const uint8_t* s) noexcept;
/** First payload byte. */
const uint8_t* edb_str_Payload (const uint8_t* s) noexcept;
/** Payload length in bytes. */
size_t edb_str_PayloadBytes (const uint8_t* s) noexcept;
/** Unit count: payload bytes, or payload bytes / 2 for 16-bit text. */
size_t edb_str_Length (const uint8_t* s) noexcept;
/** Unit i (zero-extended byte, or a 16-bit unit); i < edb_str_Length (s). */
uint16_t edb_str_Unit (const uint8_t* s, size_t i) noexcept;

/** Checks a string read from outside (a record, a file): the total length when the bytes at
    s form a well-formed engine string of at most `available` bytes, else 0. Well-formed:
    short form with byte 3..255; long form with 4 <= total, bits 0-3 zero, kind 0..2, the
    unit size of the kind, and a payload that is a whole number of units. */
size_t edb_str_CheckedLength (const uint8_t* s, size_t available) noexcept;

// ---- building ------------------------------------------------------------------------

/** Builds a string from a raw payload. kind 0 (8-bit text) and 2 (binary) take `bytes`
    with n = byte count; kinds 1, 3 and 4 take `units` with n = unit count. kind 1 is
    narrowed to 8-bit text when every unit is below 128, kind 3 always (low bytes), kind 4
    never. Null when the result would not fit the long form's 24-bit length (reported as
    -6498) or on out of memory. */
uint8_t* edb_str_Make (const uint8_t* bytes, const char16_t* units, size_t n, int32_t kind) noexcept;
/** From a zero-terminated 8-bit string (8-bit text). */
uint8_t* edb_str_FromCString (const char* text) noexcept;
/** From a zero-terminated UTF-16 string: 8-bit when every unit is below 128, else 16-bit. */
uint8_t* edb_str_FromWide (const char16_t* text) noexcept;
/** Byte copy of the whole block. */
uint8_t* edb_str_Copy (const uint8_t* s) noexcept;
/** Decimal text of a 32-bit integer ("-" for negatives). */
uint8_t* edb_str_FromInt (int32_t n) noexcept;

// ---- converting ----------------------------------------------------------------------

/** Zero-terminated copy of an 8-bit or binary string; null for 16-bit text. */
char* edb_str_ToCString (const uint8_t* s) noexcept;
/** Zero-terminated UTF-16 copy; 8-bit units are zero-extended; with upper set ASCII a-z
    become A-Z. */
char16_t* edb_str_ToWide (const uint8_t* s, bool upper) noexcept;
/** Copy with ASCII a-z raised; null for 16-bit or binary strings. */
uint8_t* edb_str_UpperAscii (const uint8_t* s) noexcept;

// ---- comparing -----------------------------------------------------------------------

/** Exact equality: same kind (short = 0), same payload length and bytes; case matters;
    8-bit and 16-bit strings are never equal. Same pointer equal; one null unequal. */
bool edb_str_Equal (const uint8_t* a, const uint8_t* b) noexcept;

/** Collation weight of a (folded) code: letters before digits before punctuation. */
uint16_t edb_str_CollationKey (uint16_t code) noexcept;

/** The weight by which edb_str_Compare orders one unit of text (8-bit or 16-bit): full-width
    ASCII forms and the ideographic space count as their ASCII codes, ASCII letters are folded,
    then edb_str_CollationKey. Two texts compare as their weight sequences do, but for the
    end rule (a proper prefix first, the empty text last). */
uint16_t edb_str_SortWeight (uint16_t unit) noexcept;

/** Collation comparison (negative, 0, positive): ASCII letters folded to upper case,
    full-width forms and the ideographic space of 16-bit text mapped to ASCII, letters
    before digits before punctuation, empty strings after all others; binary strings
    byte-wise; 16-bit text against binary compares equal. A null sorts before any string. */
int32_t edb_str_Compare (const uint8_t* a, const uint8_t* b) noexcept;

/** Name equality for tables, indexes and columns: for two 8-bit names only the part before
    the first '(' counts, compared ASCII case-insensitively; a 16-bit or binary name never
    equals an 8-bit one; same pointer or two nulls equal. */
bool edb_str_NameEqual (const uint8_t* a, const uint8_t* b) noexcept;

/** False for a 16-bit or binary string; otherwise true when check is false, else true only
    when s equals text with ASCII letters compared case-insensitively and equal lengths. */
bool edb_str_EqualsText (const uint8_t* s, const char* text, bool check) noexcept;

// ---- counted handles -----------------------------------------------------------------

/** A counted reference to an engine string. refCount 65535 marks a static handle, which
    edb_str_AddRef copies instead of counting and which is never released. */
struct edb_StringHandle
{
    uint8_t owns;                 // 1: free the string when the handle dies
    uint16_t refCount;
    uint8_t* string;
    edb_StringHandle* next;       // used only while the block waits in the free list
};
constexpr uint16_t EDB_STR_STATIC_HANDLE = 65535;

/** Handle with count 1 over string; takes a block from the free list when one waits. */
edb_StringHandle* edb_str_NewHandle (uint8_t* string, bool owns) noexcept;
/** Count above 1: decrement, false. Count 0 or 1: frees the string when owned, recycles or
    frees the block, true. A static handle is never released (false). */
bool edb_str_Release (edb_StringHandle* handle) noexcept;
/** Static handle: a new handle (count 1) owning a private copy. Otherwise the count is
    incremented and the same handle returned. */
edb_StringHandle* edb_str_AddRef (edb_StringHandle* handle) noexcept;
/** Number of released handle blocks kept for reuse (0 until set: no recycling). */
void edb_str_SetFreeListLimit (size_t limit) noexcept;
/** Frees every waiting block. */
void edb_str_FlushFreeList() noexcept;
/** Blocks waiting in the free list (for tests and diagnostics). */
size_t edb_str_FreeListCount() noexcept;
