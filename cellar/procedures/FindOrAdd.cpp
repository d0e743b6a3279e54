/*
 * Turns a name into the id of its row in a name table or the album table, adding the row when no
 * exact match exists. Each body opens a WriteBody, answers 0 for empty text without reading, scans
 * in stored order for the first match, and otherwise inserts at nextLargestId. findOrAddAlbum runs
 * findOrAddName for the album artist and insertNewAlbum as nested bodies in the same frame. The
 * exported wrappers convert char16_t arguments with textArg inside edb_proc_Call.
 */
#include "cellar/procedures/FindOrAdd.h"

#include "cellar/engine/edb_str.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace album = col::album;

// Null and zero length both count as no name.
bool isEmptyText (const uint8_t* engineString) noexcept
{
    return engineString == nullptr || edb_str_Length (engineString) == 0;
}

bool sameText (const uint8_t* column, const uint8_t* text) noexcept
{
    // A null on either side compares unequal, so a row with a null name never matches.
    return column != nullptr && text != nullptr && edb_str_Equal (column, text);
}

namespace
{
/** The row for a new name. */
bool insertName (edb_ProcFrame* frame, const NameTable& table, int32_t id, const uint8_t* name, int32_t rowsBefore)
{
    // The column list depends on extra: two columns for none, three for the other kinds.
    switch (table.extra)
    {
        case NameTable::Extra::emptySearchText:
            return insertRow (frame, table.table, { id, Value::text (name), Value::text (emptyText()) });
        // SEQ is rowsBefore + 1, cut to 8 bits and stored signed. Example: 200 rows before gives
        // 201, which is stored as -55.
        case NameTable::Extra::keySequence:
            // SEQ counts the keys in 8 bits: the 256th key of a table gets 0.
            return insertRow (frame, table.table, { id, Value::text (name), Value::i8 (int8_t (uint8_t (rowsBefore + 1))) });
        case NameTable::Extra::none:
            break;
    }
    return insertRow (frame, table.table, { id, Value::text (name) });
}

/** The first row (in stored order) that the test keeps: found with its id, or not found; a
    failure stays pending. */
bool firstMatchingId (edb_ProcFrame* frame, const char* table, RowTest test, int32_t& id)
{
    // The id is taken from column 0 of the first kept row in stored order.
    Cursor rows = Cursor::scan (frame, table, std::move (test));
    Row row;
    if (! rows.first (row))
        return false;
    id = row.i32 (0);
    return true;
}

int32_t insertNewAlbum (edb_ProcFrame* frame, const AlbumTables& tables, const uint8_t* name,
                        int32_t albumArtistId, int8_t compilation)
{
    WriteBody body (frame, tables.insertProcedure);
    if (body.failed())
        return body.fail();
    // The new album row holds id, name, album artist id, 0, the compilation flag and empty text,
    // in that order.
    const int32_t id = nextLargestId (frame, tables.albumTable);
    if (failed (frame)
        || ! insertRow (frame, tables.albumTable,
                        { id, Value::text (name), albumArtistId, 0, Value::i8 (compilation), Value::text (emptyText()) }))
        return body.fail();
    return body.finish (id);
}
}

int32_t findOrAddName (edb_ProcFrame* frame, const NameTable& table, const uint8_t* name)
{
    WriteBody body (frame, table.procedure);
    if (body.failed())
        return body.fail();
    if (isEmptyText (name))
        return body.finish<int32_t> (0);

    // The row count lets an empty table get id 1 without a scan, and it is also passed on as
    // rowsBefore for keySequence tables.
    const int32_t rows = tableRowCount (frame, table.table);
    if (failed (frame))
        return body.fail();
    if (rows == 0)
    {
        if (! insertName (frame, table, 1, name, 0))
            return body.fail();
        return body.finish<int32_t> (1);
    }

    const int32_t column = table.nameColumn;
    int32_t id = 0;
    // A match returns its id without writing anything.
    if (firstMatchingId (frame, table.table, [=] (const Row& r) { return sameText (r.text (column), name); }, id))
        return body.finish (id);
    // A miss and a failed scan both return false; only the pending failure tells them apart.
    if (failed (frame))
        return body.fail();

    id = nextLargestId (frame, table.table);
    if (failed (frame) || ! insertName (frame, table, id, name, rows))
        return body.fail();
    return body.finish (id);
}

int32_t findOrAddAlbum (edb_ProcFrame* frame, const AlbumTables& tables, const uint8_t* name,
                        int8_t compilation, const uint8_t* albumArtistName)
{
    WriteBody body (frame, tables.procedure);
    if (body.failed())
        return body.fail();
    if (isEmptyText (name))
        return body.finish<int32_t> (0);

    // Builds a test for rows with this name and album artist; a compilationFlag of -1 leaves
    // COMPILATION uncompared.
    auto albumsNamed = [name] (int32_t artistId, int compilationFlag) {
        return [=] (const Row& r) {
            return sameText (r.text (album::NAME), name) && r.i32 (album::ALBUMARTISTID) == artistId
                && (compilationFlag < 0 || r.i8 (album::COMPILATION) == compilationFlag);
        };
    };

    int32_t id = 0;
    if (isEmptyText (albumArtistName))
    {
        // Only flag 1 looks for compilations. Example: compilation 2 looks for, and if needed
        // adds, a plain album with flag 0.
        const bool lookingForCompilation = compilation == 1;
        const int8_t flag = lookingForCompilation ? 1 : 0;
        if (firstMatchingId (frame, tables.albumTable, albumsNamed (0, flag), id))
        {
            if (lookingForCompilation)
                return body.finish (id);
            // A plain artist-less album is shared only while a track uses it.
            const bool used = anyWhere (frame, tables.contentTable, columnIs (col::content::ALBUMID, id));
            if (failed (frame))
                return body.fail();
            if (used)
                return body.finish (id);
        }
        if (failed (frame))
            return body.fail();
        // This is reached when no album matched, or when the plain album that matched is unused; a
        // new row is then added beside it.
        id = insertNewAlbum (frame, tables, name, 0, flag);
    }
    else
    {
        // The album artist is found or added before the album search, so its row may be added even
        // when the album already exists.
        const int32_t artistId = findOrAddName (frame, tables.artists, albumArtistName);
        if (failed (frame))
            return body.fail();
        // The first album with this name and artist matches, whatever its compilation flag.
        if (firstMatchingId (frame, tables.albumTable, albumsNamed (artistId, -1), id))
            return body.finish (id);
        if (failed (frame))
            return body.fail();
        id = insertNewAlbum (frame, tables, name, artistId, compilation);
    }
    if (failed (frame))
        return body.fail();
    return body.finish (id);
}

int32_t findOrAddNameCall (const NameTable& table, const char16_t* name) noexcept
{
    // textArg converts the argument within the call's frame before the body runs.
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return findOrAddName (f, table, textArg (f, name)); });
}

int32_t findOrAddAlbumCall (const AlbumTables& tables, const char16_t* name, int8_t compilation,
                            const char16_t* albumArtistName) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return findOrAddAlbum (f, tables, textArg (f, name), compilation, textArg (f, albumArtistName)); });
}
}
