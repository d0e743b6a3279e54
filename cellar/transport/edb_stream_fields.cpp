/*  edb_stream_fields.cpp: writing, reading and skipping fields.

    Kinds by tag (the wire form after the tag byte):
        11, 15                  1-byte scalar
        5, 16                   2-byte scalar
        1, 17, 24, 30, 31       4-byte scalar
        2, 43, 44, 50           8-byte scalar
        45                      16-byte scalar
        3, 10, 20, 21           counted bytes: 4-byte length, the bytes (20 is the blob)
        19, 33-42, 46-48        array: 4-byte count, the elements
        49                      error field: 4-byte code
        51                      record: 4-byte count, that many tagged fields
        52                      record without tags (cannot be skipped)
    Scalars cross in network order; in memory they are in host order.

    A field read under the wrong tag is consumed whole, so the next read sees the field after
    it. Records are skipped to a fixed depth only, so a peer cannot drive the reader into
    unbounded recursion.  */
#include "cellar/transport/edb_be.h"
#include "cellar/transport/edb_stream_internal.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace
{
using edb_stream_detail::isSide;

constexpr int MAX_RECORD_DEPTH = 8;
constexpr uint32_t SKIP_CHUNK = 256;

uint32_t scalarSize (int32_t tag)
{
    switch (tag)
    {
        case 11: case 15: return 1;
        case 5: case 16: return 2;
        case 1: case 17: case 24: case 30: case 31: return 4;
        case 2: case 43: case 44: case 50: return 8;
        case 45: return 16;
        default: return 0;
    }
}

bool isCountedBytes (int32_t tag)
{
    return tag == 3 || tag == 10 || tag == 20 || tag == 21;
}

/** Element size of an array tag, 0 for a tag that is not an array. */
uint32_t elementSize (int32_t tag)
{
    switch (tag)
    {
        case 33: case 37: return 1;
        case 19: case 34: case 38: return 2;
        case 35: case 36: case 39: case 40: case 41: return 4;
        case 42: case 46: case 47: return 8;
        case 48: return 16;
        default: return 0;
    }
}

/** Arrays of these tags have no element operation: they can be neither sent nor skipped. */
bool hasElementOperation (int32_t tag)
{
    return elementSize (tag) != 0 && tag != 46 && tag != 47 && tag != 48;
}

int32_t elementTagOf (int32_t kind)
{
    switch (kind)
    {
        case 1: return 35;
        case 2: return 42;
        case 5: return 34;
        case 11: return 33;
        case 15: return 37;
        case 16: case 19: return 38;
        case 17: return 39;
        case 24: return 41;
        case 30: return 36;
        case 31: return 40;
        default: return kind;
    }
}

void toWireOrder (uint8_t* bytes, uint32_t size, const edb_stream_Side& side)
{
    if (side.byteSwap && size > 1)
        std::reverse (bytes, bytes + size);
}

int32_t readBytes (edb_stream_Side& side, void* data, uint32_t size)
{
    return side.stream->options.operations.read (&side, data, size);
}

int32_t writePieces (edb_stream_Side& side, const edb_stream_Piece* pieces, int32_t count)
{
    return side.stream->options.operations.write (&side, pieces, count);
}

/** Outcome of skipping one field. */
struct Skip
{
    enum Kind { skipped, errorField, readFailed, unskippable } kind;
    int32_t readResult = 0;   // readFailed: the failing read's result
};

Skip discard (edb_stream_Side& side, uint64_t size)
{
    uint8_t chunk[SKIP_CHUNK];
    while (size > 0)
    {
        const auto step = (uint32_t) std::min<uint64_t> (size, SKIP_CHUNK);
        const auto rc = readBytes (side, chunk, step);
        if (rc != (int32_t) step)
            return { Skip::readFailed, rc };
        size -= step;
    }
    return { Skip::skipped };
}

Skip readCount (edb_stream_Side& side, uint32_t& count)
{
    uint8_t b[4];
    const auto rc = readBytes (side, b, 4);
    if (rc != 4)
        return { Skip::readFailed, rc };
    count = edb_be_U32 (b);
    return { Skip::skipped };
}

Skip skipField (edb_stream_Side& side, int32_t tag, int depth)
{
    if (const auto size = scalarSize (tag))
        return discard (side, size);
    uint32_t count = 0;
    if (isCountedBytes (tag) || hasElementOperation (tag))
    {
        const auto counted = readCount (side, count);
        if (counted.kind != Skip::skipped)
            return counted;
        return discard (side, (uint64_t) count * (isCountedBytes (tag) ? 1 : elementSize (tag)));
    }
    if (tag == EDB_STREAM_TAG_ERROR)
    {
        uint8_t b[4];
        const auto rc = readBytes (side, b, 4);
        if (rc != 4)
            return { Skip::readFailed, rc };
        side.errorCode = (int32_t) edb_be_U32 (b);
        return { Skip::errorField };
    }
    if (tag == EDB_STREAM_TAG_RECORD && depth < MAX_RECORD_DEPTH)
    {
        const auto counted = readCount (side, count);
        if (counted.kind != Skip::skipped)
            return counted;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t itemTag = 0;
            const auto rc = readBytes (side, &itemTag, 1);
            if (rc != 1)
                return { Skip::readFailed, rc };
            const auto item = skipField (side, itemTag, depth + 1);
            if (item.kind == Skip::readFailed || item.kind == Skip::unskippable)
                return item;
        }
        return { Skip::skipped };
    }
    return { Skip::unskippable };
}

/** Consumes a field that arrived under the wrong tag: -8, -3 for an error field, or the
    failing read's result. A field that cannot be consumed breaks the connection (-8). */
int32_t refuseField (edb_stream_Side& side, int32_t tag)
{
    const auto skip = skipField (side, tag, 0);
    switch (skip.kind)
    {
        case Skip::skipped: return EDB_STREAM_MISMATCH;
        case Skip::errorField: return EDB_STREAM_ERROR_FIELD;
        case Skip::readFailed: return skip.readResult;
        case Skip::unskippable: break;
    }
    edb_stream_detail::breakConnection (side);
    return EDB_STREAM_MISMATCH;
}

/** Reads the tag byte when typed: 1 with tag set, or the read's failing result. */
int32_t readTag (edb_stream_Side& side, int32_t& tag)
{
    uint8_t b = 0;
    const auto rc = readBytes (side, &b, 1);
    if (rc != 1)
        return rc;
    tag = b;
    return 1;
}

/** On a typed side, reads the tag byte and takes the field that follows only when it has tag;
    a field of another tag is refused. False with failure set to what reading or refusing gave. */
bool tagMatches (edb_stream_Side& side, int32_t tag, int32_t& failure)
{
    if (! side.typed)
        return true;
    int32_t got = 0;
    const auto rc = readTag (side, got);
    if (rc != 1)
    {
        failure = rc;
        return false;
    }
    if (got != tag)
    {
        failure = refuseField (side, got);
        return false;
    }
    return true;
}

/** Writes a field: its tag byte on a typed side, then the pieces of its body (at most two).
    The write's result. */
int32_t writeField (edb_stream_Side& side, int32_t tag, std::initializer_list<edb_stream_Piece> body)
{
    assert (body.size() <= 2);
    uint8_t tagByte = (uint8_t) tag;
    edb_stream_Piece pieces[3];
    int32_t count = 0;
    if (side.typed)
        pieces[count++] = { &tagByte, 1 };
    for (const auto& piece : body)
        pieces[count++] = piece;
    return writePieces (side, pieces, count);
}

int32_t putScalar (int32_t tag, void* data, edb_stream_Side* side)
{
    const auto size = scalarSize (tag);
    if (data == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    if (isSide (side, SIDE_WRITE))
    {
        uint8_t value[16];
        std::memcpy (value, data, size);
        toWireOrder (value, size, *side);
        const auto rc = writeField (*side, tag, { { value, size } });
        return rc < 0 ? rc : (int32_t) size;
    }
    if (! isSide (side, SIDE_READ))
        return EDB_STREAM_BAD_HANDLE;
    if (int32_t failure = 0; ! tagMatches (*side, tag, failure))
        return failure;
    uint8_t value[16];
    const auto rc = readBytes (*side, value, size);
    if (rc != (int32_t) size)
        return rc;
    toWireOrder (value, size, *side);
    std::memcpy (data, value, size);
    return (int32_t) size;
}
}

int32_t edb_stream_PutUInt8 (void* data, edb_stream_Side* side) noexcept
{
    return putScalar (EDB_STREAM_TAG_UINT8, data, side);
}

int32_t edb_stream_PutUInt16 (void* data, edb_stream_Side* side) noexcept
{
    return putScalar (EDB_STREAM_TAG_UINT16, data, side);
}

int32_t edb_stream_PutUInt32 (void* data, edb_stream_Side* side) noexcept
{
    return putScalar (EDB_STREAM_TAG_UINT32, data, side);
}

int32_t edb_stream_PutBlob (void* data, uint32_t* length, edb_stream_Side* side) noexcept
{
    if (length == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    if (isSide (side, SIDE_WRITE))
    {
        if (data == nullptr && *length != 0)
            return EDB_STREAM_BAD_HANDLE;
        uint8_t size[4];
        edb_be_PutU32 (size, *length);
        const auto rc = writeField (*side, EDB_STREAM_TAG_BLOB, { { size, 4 }, { data, *length } });
        return rc < 0 ? rc : 4;
    }
    if (! isSide (side, SIDE_READ))
        return EDB_STREAM_BAD_HANDLE;
    const auto capacity = *length;
    *length = 0;
    if (int32_t failure = 0; ! tagMatches (*side, EDB_STREAM_TAG_BLOB, failure))
        return failure;
    uint8_t size[4];
    auto rc = readBytes (*side, size, 4);
    if (rc != 4)
        return rc;
    const auto blobLength = edb_be_U32 (size);
    if (blobLength > capacity || blobLength > 0x7FFFFFF0u || (blobLength > 0 && data == nullptr))
    {
        const auto skip = discard (*side, blobLength);
        return skip.kind == Skip::skipped ? EDB_STREAM_MISMATCH : skip.readResult;
    }
    if (blobLength > 0 && (rc = readBytes (*side, data, blobLength)) != (int32_t) blobLength)
        return rc;
    *length = blobLength;
    return 4;
}

int32_t edb_stream_PutArray (int32_t kind, void* data, uint32_t* count, edb_stream_Side* side) noexcept
{
    if (count == nullptr)
        return EDB_STREAM_BAD_HANDLE;
    const bool writing = isSide (side, SIDE_WRITE);
    if (! writing && ! isSide (side, SIDE_READ))
        return EDB_STREAM_BAD_HANDLE;
    const auto tag = elementTagOf (kind);
    if (! hasElementOperation (tag))
    {
        if (! writing)
            *count = 0;
        return EDB_STREAM_MISMATCH;
    }
    const auto unit = elementSize (tag);

    if (writing)
    {
        const uint64_t bytes = (uint64_t) *count * unit;
        if (bytes > 0x7FFFFFF0u)
            return EDB_STREAM_NO_RESOURCE;
        if (data == nullptr && bytes != 0)
            return EDB_STREAM_BAD_HANDLE;
        std::vector<uint8_t> elements;
        try
        {
            elements.assign (static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + bytes);
        }
        catch (const std::bad_alloc&)
        {
            return EDB_STREAM_NO_RESOURCE;
        }
        for (uint64_t at = 0; at < bytes; at += unit)
            toWireOrder (elements.data() + at, unit, *side);
        uint8_t size[4];
        edb_be_PutU32 (size, *count);
        const auto rc = writeField (*side, tag, { { size, 4 }, { elements.data(), (uint32_t) bytes } });
        return rc < 0 ? rc : (int32_t) bytes;
    }

    const auto capacity = *count;
    *count = 0;
    int32_t got = tag;
    if (side->typed)
    {
        const auto rc = readTag (*side, got);
        if (rc != 1)
            return rc;
        if (elementSize (got) == 0)
            return refuseField (*side, got);
        if (got != tag && ! hasElementOperation (got))
            return refuseField (*side, got);
    }
    uint8_t size[4];
    auto rc = readBytes (*side, size, 4);
    if (rc != 4)
        return rc;
    const auto received = edb_be_U32 (size);
    const uint64_t bytes = (uint64_t) received * elementSize (got);
    if (got != tag || received > capacity || bytes > 0x7FFFFFF0u || (bytes > 0 && data == nullptr))
    {
        const auto skip = discard (*side, bytes);
        if (skip.kind != Skip::skipped)
            return skip.readResult;
        return got == tag ? EDB_STREAM_ARRAY_TOO_LONG : EDB_STREAM_MISMATCH;
    }
    if (bytes > 0 && (rc = readBytes (*side, data, (uint32_t) bytes)) != (int32_t) bytes)
        return rc;
    auto* elements = static_cast<uint8_t*> (data);
    for (uint64_t at = 0; at < bytes; at += unit)
        toWireOrder (elements + at, unit, *side);
    *count = received;
    return (int32_t) bytes;
}

int32_t edb_stream_ErrorCode (const edb_stream_Side* side) noexcept
{
    return side != nullptr && side->valid == SIDE_VALID ? side->errorCode : 0;
}
