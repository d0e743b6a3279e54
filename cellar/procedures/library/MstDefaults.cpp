/*  MstDefaults.cpp: the rows a new library starts with: its colours and the browse menus (menu
    items, categories, sort entries). Each table is filled only while it is empty, so running a
    procedure again on an existing library changes nothing, and a table the user changed is
    never completed or reset. A new device database copies these rows (DevDefaults.cpp).

    Menu item names are key words between U+FFFA and U+FFFB, which the user interface replaces
    by the text of the user's language.  */
#include <iterator>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/ListUpdates.h"

namespace cellar::proc
{
namespace
{
struct ColourRow { int8_t id; const char16_t* comment; };
constexpr ColourRow COLOURS[] = {
    { 1, u"Pink" }, { 2, u"Red" }, { 3, u"Orange" }, { 4, u"Yellow" },
    { 5, u"Green" }, { 6, u"Aqua" }, { 7, u"Blue" }, { 8, u"Purple" } };

struct MenuItemRow { int16_t id; uint8_t menuClass; const char16_t* name; };
constexpr MenuItemRow MENU_ITEMS[] = {
    { 1, 0x80, u"\uFFFAGENRE\uFFFB" },          { 2, 0x81, u"\uFFFAARTIST\uFFFB" },
    { 3, 0x82, u"\uFFFAALBUM\uFFFB" },          { 4, 0x83, u"\uFFFATRACK\uFFFB" },
    { 5, 0x85, u"\uFFFABPM\uFFFB" },            { 6, 0x86, u"\uFFFARATING\uFFFB" },
    { 7, 0x87, u"\uFFFAYEAR\uFFFB" },           { 8, 0x88, u"\uFFFAREMIXER\uFFFB" },
    { 9, 0x89, u"\uFFFALABEL\uFFFB" },          { 10, 0x8A, u"\uFFFAORIGINAL ARTIST\uFFFB" },
    { 11, 0x8B, u"\uFFFAKEY\uFFFB" },           { 12, 0x8D, u"\uFFFACUE\uFFFB" },
    { 13, 0x8E, u"\uFFFACOLOR\uFFFB" },         { 14, 0x92, u"\uFFFATIME\uFFFB" },
    { 15, 0x93, u"\uFFFABITRATE\uFFFB" },       { 16, 0x94, u"\uFFFAFILENAME\uFFFB" },
    { 17, 0x84, u"\uFFFAPLAYLIST\uFFFB" },      { 18, 0x98, u"\uFFFAHOT CUE BANK\uFFFB" },
    { 19, 0x95, u"\uFFFAHISTORY\uFFFB" },       { 20, 0x91, u"\uFFFASEARCH\uFFFB" },
    { 21, 0x96, u"\uFFFACOMMENTS\uFFFB" },      { 22, 0x8C, u"\uFFFADATE ADDED\uFFFB" },
    { 23, 0x97, u"\uFFFADJ PLAY COUNT\uFFFB" }, { 24, 0x90, u"\uFFFAFOLDER\uFFFB" },
    { 25, 0xA1, u"\uFFFADEFAULT\uFFFB" },       { 26, 0xA2, u"\uFFFAALPHABET\uFFFB" } };

/** The enabled categories are ARTIST, ALBUM, TRACK, KEY, PLAYLIST, HISTORY, SEARCH and FOLDER,
    in that order; the information columns 1 to 6 are TRACK, ARTIST, ALBUM, TIME, BPM, BITRATE
    (99: not shown). Category numbers 13, 14 and 16 are not used. */
struct CategoryRow { int16_t id, menuItemId; int8_t seq, disable, infoOrder; };
constexpr CategoryRow CATEGORIES[] = {
    { 1, 1, 0, 1, 99 },   { 2, 2, 1, 0, 2 },    { 3, 3, 2, 0, 3 },    { 4, 4, 3, 0, 1 },
    { 5, 17, 5, 0, 99 },  { 6, 5, 0, 1, 5 },    { 7, 6, 0, 1, 99 },   { 8, 7, 0, 1, 99 },
    { 9, 8, 0, 1, 99 },   { 10, 9, 0, 1, 99 },  { 11, 10, 0, 1, 99 }, { 12, 11, 4, 0, 99 },
    { 15, 13, 0, 1, 99 }, { 17, 24, 8, 0, 99 }, { 18, 20, 7, 0, 99 }, { 19, 14, 0, 1, 4 },
    { 20, 15, 0, 1, 6 },  { 21, 16, 0, 1, 99 }, { 22, 19, 6, 0, 99 }, { 23, 18, 0, 1, 99 } };

/** The enabled sort entries are DEFAULT, ALPHABET, ARTIST, ALBUM, BPM, RATING and KEY. The
    first entry is number 0; number 14 is not used. */
struct SortRow { int16_t id, menuItemId; int8_t seq, disable; };
constexpr SortRow SORTS[] = {
    { 0, 25, 1, 0 },  { 1, 26, 2, 0 },  { 2, 2, 3, 0 },   { 3, 3, 4, 0 },   { 4, 5, 5, 0 },
    { 5, 6, 6, 0 },   { 6, 1, 0, 1 },   { 7, 21, 0, 1 },  { 8, 14, 0, 1 },  { 9, 8, 0, 1 },
    { 10, 9, 0, 1 },  { 11, 10, 0, 1 }, { 12, 11, 7, 0 }, { 13, 15, 0, 1 }, { 15, 13, 0, 1 },
    { 16, 23, 0, 1 }, { 17, 22, 0, 1 } };

/** Fills an empty table with `insert (i)` for every i below count, as one body. */
template <typename Insert>
int16_t fillWithRows (edb_ProcFrame* frame, const char* procedure, const char* table, size_t count, Insert insert)
{
    return fillEmptyTable (frame, procedure, table, [&] {
        for (size_t i = 0; i < count; ++i)
            if (! insert (i))
                return false;
        return true;
    });
}
}
}

using namespace cellar::proc;

CELLAR_API int16_t MstInitColorTable_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) {
        return fillWithRows (f, "MstInitColorTable", "DJMDCOLOR", std::size (COLOURS), [f] (size_t i) {
            const ColourRow& c = COLOURS[i];
            return insertRow (f, "DJMDCOLOR", { Value::i8 (c.id), Value::u32 (0), Value::i8 (0), Value::text (textArg (f, c.comment)) });
        });
    });
}

CELLAR_API int16_t MstInitMenuItemsTable_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) {
        return fillWithRows (f, "MstInitMenuItemsTable", "DJMDMENUITEMS", std::size (MENU_ITEMS), [f] (size_t i) {
            const MenuItemRow& m = MENU_ITEMS[i];
            return insertRow (f, "DJMDMENUITEMS", { Value::i16 (m.id), Value::u8 (m.menuClass), Value::text (textArg (f, m.name)) });
        });
    });
}

CELLAR_API int16_t MstInitCategoryTable_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) {
        return fillWithRows (f, "MstInitCategoryTable", "DJMDCATEGORY", std::size (CATEGORIES), [f] (size_t i) {
            const CategoryRow& c = CATEGORIES[i];
            return insertRow (f, "DJMDCATEGORY", { Value::i16 (c.id), Value::i16 (c.menuItemId), Value::i8 (c.seq),
                                                   Value::i8 (c.disable), Value::i8 (c.infoOrder) });
        });
    });
}

CELLAR_API int16_t MstInitSortTable_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) {
        return fillWithRows (f, "MstInitSortTable", "DJMDSORT", std::size (SORTS), [f] (size_t i) {
            const SortRow& s = SORTS[i];
            return insertRow (f, "DJMDSORT", { Value::i16 (s.id), Value::i16 (s.menuItemId), Value::i8 (s.seq),
                                               Value::i8 (s.disable) });
        });
    });
}
