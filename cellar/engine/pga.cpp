/*
 * Reads and writes whole pages at byte offset page * pageSize of one file, through an instance
 * that pga_open builds and pga_close frees. Page 0 writes use a second descriptor when one was
 * opened, and write only the header length once a nonzero one is set. pga_methods hands these
 * operations out as one table.
 */
#include "cellar/engine/pga.h"

#include "cellar/engine/edb_file.h"
#include "cellar/engine/edb_opt.h"

edb_PgaInstance* pga_open (edb_Context* context, const char* path, const char* options,
                           uint32_t pageSize, bool readOnly)
{
    bool bad = false;
    // Without options ONEFD counts as 0, so two descriptors are opened.
    const int32_t oneFd = options != nullptr ? edb_opt_GetInt (options, "ONEFD", &bad) : 0;
    if (bad || pageSize == 0) return nullptr;
    auto* primary = edb_file_open (path, false, readOnly);
    if (primary == nullptr) return nullptr;
    edb_File* second = nullptr;
    if (oneFd == 0)
    {
        second = edb_file_open (path, false, readOnly);
        if (second == nullptr)
        {
            edb_file_close (primary);
            return nullptr;
        }
    }
    auto* pga = new edb_PgaInstance;
    pga->primary = primary;
    pga->second = second;
    pga->pageSize = pageSize;
    pga->context = context;
    return pga;
}

bool pga_read (edb_PgaInstance* pga, void* buffer, uint32_t page, uint8_t* error)
{
    *error = 1;
    // The offset is computed in 64 bits so a large page number cannot overflow; page 3 of
    // 4096-byte pages starts at byte 12288.
    const int64_t offset = int64_t (page) * pga->pageSize;
    if (! edb_file_seek (pga->primary, offset)) return false;
    const auto got = edb_file_read (pga->primary, buffer, pga->pageSize);
    if (got == int32_t (pga->pageSize)) { *error = 0; return true; }
    // Zero bytes means end of file (false, *error 0); a short read keeps *error 1.
    if (got == 0) *error = 0;
    return false;
}

bool pga_write (edb_PgaInstance* pga, const void* buffer, uint32_t page)
{
    auto* file = pga->primary;
    uint32_t length = pga->pageSize;
    if (page == 0)
    {
        if (pga->second != nullptr) file = pga->second;
        if (pga->headerLength != 0) length = pga->headerLength;
    }
    if (! edb_file_seek (file, int64_t (page) * pga->pageSize)) return false;
    return edb_file_write (file, buffer, length) == int32_t (length);
}

bool pga_sync (edb_PgaInstance* pga)
{
    bool ok = edb_file_sync (pga->primary);
    // Both descriptors are synced even when the first fails.
    if (pga->second != nullptr) ok = edb_file_sync (pga->second) && ok;
    return ok;
}

void pga_close (edb_PgaInstance* pga)
{
    if (pga == nullptr) return;
    edb_file_close (pga->primary);
    edb_file_close (pga->second);
    delete pga;
}

void pga_set_header_length (edb_PgaInstance* pga, uint32_t length)
{
    pga->headerLength = length;
}

const edb_PageAllocatorMethods& pga_methods()
{
    static const edb_PageAllocatorMethods methods { &pga_open, &pga_read, &pga_write, &pga_close, &pga_set_header_length };
    return methods;
}
