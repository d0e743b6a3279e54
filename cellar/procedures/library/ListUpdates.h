#pragma once
/*  ListUpdates.h: the writing bodies that fill and change list, colour, menu and property rows,
    shared by the library and the device database. Texts are stored as given (empty included, no check of
    length or uniqueness); an id that no row has changes nothing and is no failure, except for
    the artwork bodies, which must read the list's previous image first.  */
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/FindOrAdd.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/ListOrdering.h"

namespace cellar::proc
{
/** Sets columns of the rows whose key column equals key: through the index when one is
    given, else by a scan that compares column 0 with key as a 32-bit value. */
int16_t updateKeyedRows (edb_ProcFrame* frame, const char* procedure, const char* table, const char* index,
                         Value key, int32_t key32, std::initializer_list<ColumnUpdate> updates);

/** Sets columns of every row of the table (none when it is empty). */
int16_t updateEveryRow (edb_ProcFrame* frame, const char* procedure, const char* table,
                        std::initializer_list<ColumnUpdate> updates);

/** Fills a table only while it is empty, as one body: `fill` inserts the rows and answers
    false on a failure. A table that has rows already is left as it is (0). */
int16_t fillEmptyTable (edb_ProcFrame* frame, const char* procedure, const char* table,
                        const std::function<bool()>& fill);

/** The artwork of one database: its image names and the delete that removes an unused image. */
struct ImageRows
{
    const NameTable& images;
    int32_t (*deleteImage) (edb_ProcFrame*, int32_t id);
};

/** A list's artwork by path: the list's previous IMAGEID is read (no list: no data), the path
    found or added (0 for the empty text) and stored, and the previous image, when not 0,
    offered to the delete (which keeps it while anything refers to it). */
int16_t setListImage (edb_ProcFrame* frame, const char* procedure, const ListTable& lists, const ImageRows& images,
                      int32_t id, const uint8_t* path);

/** The exported forms of a list rename and of setListImage. */
int16_t renameList (const char* procedure, const ListTable& lists, int32_t id, const char16_t* name) noexcept;
int16_t changeListImage (const char* procedure, const ListTable& lists, const ImageRows& images, int32_t id,
                         const char16_t* path) noexcept;
}
