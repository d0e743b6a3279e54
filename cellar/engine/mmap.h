#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"

struct edb_File;

/*  The memory data store ("SM_DATA_MMAP"): every record of its tables is held in memory in
    chunks, read whole at open; a commit writes the chunks changed in its generation, then the
    20-byte file header. The format and the invariants are described in mmap.cpp.
    Callers hold the data-store section; nothing here locks.  */

struct edb_MmapChunk
{
    uint32_t offset = 0;                ///< file offset
    std::vector<uint8_t> bytes;         ///< the chunk as in the file (at least its length)
};

struct edb_MmapStore
{
    edb_Context* context = nullptr;
    bool validate = false, readOnly = false, commitClose = false, createdReadOnly = false;
    bool iterationStarted = false, lastWasLarge = false;
    uint32_t fileEnd = 20;
    uint32_t generation = 1;            ///< the generation being built
    edb_File* file = nullptr;
    uint8_t header[20] {};
    std::vector<std::unique_ptr<edb_MmapChunk>> chunks;   ///< by chunk index
    int64_t appendChunk = -1;           ///< index of the chunk open to appends
    std::vector<uint32_t> freeList;     ///< chunks with free space, newest last
    std::vector<uint32_t> changedList;  ///< chunks changed in the current generation
    uint32_t iterChunk = 0, iterSlot = 0;
};

constexpr uint32_t MMAP_FILE_HEADER = 20;
constexpr uint32_t MMAP_CHUNK_HEADER = 164;
constexpr uint32_t MMAP_SLOTS = 64;
constexpr uint32_t MMAP_LARGE_RECORD = 32768;
constexpr uint32_t MMAP_MAX_SMALL_CHUNK = 65528;
constexpr uint32_t MMAP_VERSION = 8;

/** Opens or creates the store file and loads every chunk. Options: FILESZ, VALIDATE,
    READ_ONLY, COMMITCLOSE. Null after recording -6505, -6506, -6507, -6508 or -6509. */
edb_MmapStore* mmap_open (edb_Context* context, const char* path, const char* ignored, const char* options,
                          int32_t version, const char* ignored2, edb_PageManager* pageManager);
/** Frees everything without writing. */
bool mmap_close (edb_MmapStore* store);
/** Defragments path into temporaryPath, then renames it over path. */
bool mmap_defrag_replace (edb_Context* context, const char* path, const char* temporaryPath);
/** Defragments path into temporaryPath and keeps both (the temporary file must not exist). */
bool mmap_defrag_copy (edb_Context* context, const char* path, const char* temporaryPath);
/** *needed = free slots reach percent of all slots. False when the file cannot be read. */
bool mmap_defrag_needed (edb_Context* context, const char* path, int32_t percent, bool* needed);
/** Room for a record of size bytes; out the chunk index and slot. Null on failure. */
uint8_t* mmap_alloc (edb_MmapStore* store, uint32_t size, uint32_t* chunk, uint32_t* slot);
/** The record of (chunk, slot), or null. */
uint8_t* mmap_record (edb_MmapStore* store, uint32_t chunk, uint32_t slot);
/** The bytes a record of (chunk, slot) may use: up to the next slot's record, the data end or
    the chunk's end; 0 when there is no such slot. Records met before their table existed are
    checked against it with this room when the table is created. */
uint32_t mmap_record_room (edb_MmapStore* store, uint32_t chunk, uint32_t slot);
/** Deletes the record of (chunk, slot). */
bool mmap_free (edb_MmapStore* store, uint32_t chunk, uint32_t slot);
/** Writes the changed chunks, then the header. */
bool mmap_commit (edb_MmapStore* store);
/** The store has no rollback of its own: false. */
bool mmap_rollback (edb_MmapStore* store);
/** The next record in store order (the first call after open starts at the beginning). */
uint8_t* mmap_next (edb_MmapStore* store, uint32_t* chunk, uint32_t* slot);
/** Store facts by kind (1, 2, 5..12). */
bool mmap_info (edb_MmapStore* store, int32_t kind, int64_t* out);

/** The store operations of this kind. */
const edb_StoreMethods& mmap_methods();
