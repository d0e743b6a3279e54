#pragma once
#include <cstdint>

/*  AnalyzeResult.h: the result codes of the analysis-file layer (the store, the codec, the cue
    lists and the file stream). 0 is success; every failure is negative. Some values carry two
    names because two parts of the layer report different faults with the same number; a caller
    compares numbers, so both names of a pair are always equal.  */
namespace analyzer
{
namespace result
{
constexpr int32_t OK = 0;
constexpr int32_t NO_FREE_SLOT = -1;       ///< every slot of the store is taken (or reserved)
constexpr int32_t WRONG_CUE_KIND = -1;     ///< the codec met a cue list of the other kind
constexpr int32_t NO_PATH = -1;            ///< no audio path, or the analysis folder cannot be made
constexpr int32_t BAD_ARGUMENT = -2;       ///< an argument out of range, or an entry not found
constexpr int32_t MISSING_TAG = -2;        ///< the codec met a section or entry without its tag
constexpr int32_t UNKNOWN_HANDLE = -4;     ///< no open file has the handle
constexpr int32_t BROKEN_CUE_LINKS = -4;   ///< the memory cues' links do not form the list
constexpr int32_t NO_MEMORY = -7;
constexpr int32_t FILE_IO = -8;            ///< cannot open, short read or write, lengths that do not fit
constexpr int32_t CUE_LIST_FULL = -11;
constexpr int32_t ALREADY_OPEN = -128;     ///< a file with the same handle is open
constexpr int32_t SIZE_MISMATCH = -130;    ///< the section holds data of another size
constexpr int32_t CHANGES_DROPPED = -131;  ///< closed with unwritten changes, which are dropped
}
}
