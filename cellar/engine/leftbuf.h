#pragma once
/*  leftbuf.h: the left buffer, djmdLeftBuf: a scratch list of rows grouped by a CONDITION
    number, kept in memory only. The remote database server fills, reads and clears it through
    the dynamic row interface; the three djepl* procedures (Cellar.h) maintain it from
    outside. Callers hold section 0.  */
#include <cstdint>

#include "cellar/engine/edb_rtproc.h"

/** One djmdLeftBuf row, in column order; the texts are engine strings (null: none). */
struct edb_LeftBufRow
{
    int32_t condition = 0;
    int8_t c = 0;
    int32_t k = 0;
    const uint8_t* v = nullptr;
    int8_t rc = 0;
    int32_t rk = 0;
    const uint8_t* rv = nullptr;
    int32_t tr = 0;
    const uint8_t* sortStr0 = nullptr;
    int32_t sortInt32 = 0;
    const uint8_t* sortStr1 = nullptr;
    const uint8_t* sortStr2 = nullptr;
    uint8_t descend = 0;
    int32_t imageId = 0;
};
constexpr int32_t EDB_LEFTBUF_COLUMNS = 14;

/** Opens a row-by-row cursor on the rows of one condition (through idxMasLeftBufCond, "=").
    The reference gets the cursor, and its handle when the frame holds no condition; a
    failure is raised in the frame. */
void openLeftBufCursor (edb_ProcFrame* frame, edb_CursorRef* ref, const int32_t* condition) noexcept;

/** The 14 insert values of a row: a pointer to each field, the engine string itself for a
    text field. */
void leftBufRowValues (const edb_LeftBufRow& row, const void* values[EDB_LEFTBUF_COLUMNS]) noexcept;
