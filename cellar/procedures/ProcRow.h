#pragma once
/*  ProcRow.h: the row and value types that procedure bodies see. A Row is a view of the
    runtime's current row (valid only while the cursor, filter or setter that handed it out is
    running); a Value is one column value in its column's width, ready for an insert or an
    update. Text values are engine strings (edb_str.h) owned by someone else: the caller keeps
    them alive until the statement returns.  */
#include <cstdint>
#include <cstring>

namespace cellar::proc
{
/** A read-only view of one row. Null columns read as 0 or null text. */
class Row
{
public:
    Row() noexcept = default;
    explicit Row (const void* runtimeRow) noexcept : row (runtimeRow) {}

    bool valid() const noexcept { return row != nullptr; }
    const void* runtimeRow() const noexcept { return row; }

    /** 32-bit column (INT32, BIT32). */
    int32_t i32 (int32_t column) const noexcept;
    uint32_t u32 (int32_t column) const noexcept { return uint32_t (i32 (column)); }
    /** 16-bit column, sign-extended. */
    int16_t i16 (int32_t column) const noexcept;
    /** 8-bit column (INT8, BIT8). */
    int8_t i8 (int32_t column) const noexcept;
    uint8_t u8 (int32_t column) const noexcept { return uint8_t (i8 (column)); }
    /** Text column: the engine string, or null when the column is null. */
    const uint8_t* text (int32_t column) const noexcept;

private:
    const void* row = nullptr;
};

/** One column value for an insert or update, stored in the width of its column. */
class Value
{
public:
    /** A null column (also the default-less value of a column an insert leaves out). */
    Value() noexcept = default;
    Value (int32_t v) noexcept : width (4) { std::memcpy (bytes, &v, 4); }

    static Value i32 (int32_t v) noexcept { return Value (v); }
    static Value u32 (uint32_t v) noexcept { return Value (int32_t (v)); }
    static Value i16 (int16_t v) noexcept { Value x; x.width = 2; std::memcpy (x.bytes, &v, 2); return x; }
    static Value i8 (int8_t v) noexcept { Value x; x.width = 1; std::memcpy (x.bytes, &v, 1); return x; }
    static Value u8 (uint8_t v) noexcept { return i8 (int8_t (v)); }
    static Value f64 (double v) noexcept { Value x; x.width = 8; std::memcpy (x.bytes, &v, 8); return x; }
    /** An engine string; null gives a null column. */
    static Value text (const uint8_t* engineString) noexcept { Value x; x.string = engineString; x.isText = true; return x; }

    /** What the runtime takes for this column: the value's bytes, the engine string, or null. */
    const void* pointer() const noexcept
    {
        if (isText)
            return string;
        return width == 0 ? nullptr : static_cast<const void*> (bytes);
    }
    bool isNull() const noexcept { return pointer() == nullptr; }

private:
    alignas (8) unsigned char bytes[8] {};
    uint8_t width = 0;
    bool isText = false;
    const uint8_t* string = nullptr;
};
}
