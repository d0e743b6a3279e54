#pragma once
/*  SchemaDefinition.h: a database schema as plain data. The library database and the device
    export database are created from such tables at every start of the database context, so
    the lists are the stored format: stored records carry only their table's number, and the
    engine numbers store-bound tables 1, 2, 3 ... in creation order over the whole context.
    Never insert, move or drop an entry; add new tables only at the end of a list.

    Column order is part of the format as well: procedures and the library client address
    columns by number.  */
#include <cstddef>
#include <cstdint>

namespace cellar::schema
{
/** The default a column gets when an insert leaves it out (null unless said). */
enum class ColumnDefault : uint8_t
{
    none,        ///< null
    zero,        ///< the number 0 in the column's width
    emptyText    ///< the empty text, not null
};

/** One column: upper-case name, engine type name ("INT8" ... "NVARCHAR", "FLOAT64"). */
struct ColumnDef
{
    const char* name;
    const char* type;
    ColumnDefault defaultValue = ColumnDefault::none;
};

/** One table: where it lives and its columns in stored order. */
struct TableDef
{
    const char* name;
    const char* store;           ///< "EXTERNAL", "MASTER", "EXTENDED", or "DEFAULT" for memory tables
    bool bound;                  ///< kept in its store's file (numbered by the bound-table counter)
    const ColumnDef* columns;
    size_t columnCount;
};

/** One single-column index over a registered index-kind instance. */
struct IndexDef
{
    const char* name;
    const char* table;
    const char* column;
    const char* instance;        ///< registered as "INDEX:" + instance
    const char* options;         ///< the instance's option text ("" for the kind's defaults)
};

/** A whole schema: tables, then indexes, each in creation order. */
struct SchemaDefinition
{
    const TableDef* tables;
    size_t tableCount;
    const IndexDef* indexes;
    size_t indexCount;
};

template <typename T, size_t N>
constexpr size_t countOf (const T (&)[N]) noexcept { return N; }

/** A table of a schema list, with its column count taken from the list. */
template <size_t N>
constexpr TableDef tableOf (const char* name, const char* store, bool bound, const ColumnDef (&columns)[N]) noexcept
{
    return { name, store, bound, columns, N };
}

/** A schema over its table and index lists. */
template <size_t T, size_t I>
constexpr SchemaDefinition schemaOf (const TableDef (&tables)[T], const IndexDef (&indexes)[I]) noexcept
{
    return { tables, T, indexes, I };
}
}
