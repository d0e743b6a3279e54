#pragma once
/*  edb_errors.h: the engine's error codes. Engine operations return a result (or none or
    false) and report a negative code through edb_rt_Error; +100 means "no data".
    -6xx are fatal and internal codes, -6498 conversion, -1476 division by zero,
    -6500..-6525 storage and indexes, -100xx the dynamic row interface.  */
#include <cstdint>

constexpr int32_t EDB_OK                    = 0;
constexpr int32_t EDB_NO_DATA               = 100;

constexpr int32_t EDB_ERR_INTERNAL          = -600;     // also replaces -500001..-500004
constexpr int32_t EDB_ERR_UNLOCK_FAILED     = -602;     // fatal for the context
constexpr int32_t EDB_ERR_OUT_OF_MEMORY     = -604;
constexpr int32_t EDB_ERR_DIVISION_BY_ZERO  = -1476;
constexpr int32_t EDB_ERR_CONVERSION        = -6498;
constexpr int32_t EDB_ERR_STORE_EXISTS      = -6500;    // also unknown store type, change not allowed
constexpr int32_t EDB_ERR_STORE_OPEN        = -6501;
constexpr int32_t EDB_ERR_STORE_NOT_OPEN    = -6502;
constexpr int32_t EDB_ERR_TABLE_STORE_CLOSED= -6503;
constexpr int32_t EDB_ERR_COMPONENT         = -6506;    // malformed name/option, unknown reference, duplicate
constexpr int32_t EDB_ERR_UNKNOWN_STORE     = -6510;
constexpr int32_t EDB_ERR_STORE_BOUND       = -6514;
constexpr int32_t EDB_ERR_UNKNOWN_INDEX_KIND= -6517;
constexpr int32_t EDB_ERR_NO_COMPARATOR     = -6518;
constexpr int32_t EDB_ERR_PM_FAMILY         = -6525;
constexpr int32_t EDB_ERR_TRANSACTION_OPEN  = -10200;
constexpr int32_t EDB_ERR_INCONSISTENT      = -500001;  // -500001..-500004 reach the callback as -600
