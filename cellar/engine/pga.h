#pragma once
#include <array>
#include <cstdint>

#include "cellar/engine/edb_Context.h"

struct edb_File;

/*  The page allocator: whole pages of P bytes at offsets page * P of one file. Page 0 (the page
    manager's header) may go through a second descriptor and may be written shorter than a page
    once the header write length is set.  */
struct edb_PgaInstance
{
    edb_File* primary = nullptr;
    edb_File* second = nullptr;      ///< for page 0 writes, unless ONEFD
    uint32_t pageSize = 0;
    uint32_t headerLength = 0;       ///< bytes of page 0 written; 0 = the whole page
    edb_Context* context = nullptr;
};

/** Opens path for pages of pageSize bytes. Options: ONEFD (T: one descriptor only). Null when
    the file cannot be opened or an option is malformed. */
edb_PgaInstance* pga_open (edb_Context* context, const char* path, const char* options,
                           uint32_t pageSize, bool readOnly);

/** Reads page into buffer (pageSize bytes). True when a whole page came; false with *error 0
    when nothing came (end of file), false with *error 1 for a short or failed read. */
bool pga_read (edb_PgaInstance* pga, void* buffer, uint32_t page, uint8_t* error);

/** Writes page from buffer; page 0 with the header write length when it is set. */
bool pga_write (edb_PgaInstance* pga, const void* buffer, uint32_t page);

/** Makes every write so far durable. */
bool pga_sync (edb_PgaInstance* pga);

/** Closes the file(s) and frees the instance. */
void pga_close (edb_PgaInstance* pga);

/** From now on only length bytes of page 0 are written. */
void pga_set_header_length (edb_PgaInstance* pga, uint32_t length);

/** The page-allocator operations: open, read, write, close, set header length. */
const edb_PageAllocatorMethods& pga_methods();
