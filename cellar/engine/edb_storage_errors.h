#pragma once
/*  Error codes of the storage layer: file primitives' callers, the page manager, the record
    layer and the two data stores. The common engine codes are in edb_errors.h.  */
#include <cstdint>

constexpr int32_t EDB_ERR_UNCOMMITTED       = -6504;    // close while the transaction holds changes
constexpr int32_t EDB_ERR_FILE_IO           = -6505;    // the file cannot be opened, read, written or renamed
constexpr int32_t EDB_ERR_CHECKSUM          = -6507;    // a chunk's checksum does not match
constexpr int32_t EDB_ERR_FILE_VERSION      = -6508;    // wrong format version
constexpr int32_t EDB_ERR_FILE_DAMAGED      = -6509;    // truncated or inconsistent file
constexpr int32_t EDB_ERR_FULL              = -6511;    // MAXPAGES or FILESZ reached
constexpr int32_t EDB_ERR_RECORD_TOO_LARGE  = -6512;
constexpr int32_t EDB_ERR_BAD_CHAIN         = -6515;    // a page belongs to another chain; no page given
constexpr int32_t EDB_ERR_ALL_PINNED        = -6520;
constexpr int32_t EDB_ERR_FILE_IN_USE       = -999999;  // the file-use notification refused the path

constexpr uint32_t EDB_NO_PAGE = 0x3FFFFFF;
constexpr uint32_t EDB_NO_SLOT = 0x1FFF;
