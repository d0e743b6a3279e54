#pragma once
/*  edb_dyn.h: what the rest of the engine needs of the dynamic row interface besides its
    exports (Cellar.h).  */
#include "cellar/include/cellar/Cellar.h"

#include "cellar/engine/edb_Context.h"

/** Frees the null sentinels registered in the context's registry (before the registry goes). */
void edb_dyn_FreeNullSentinels (edb_Context* context) noexcept;

/** The row-set handle of a cursor: its handle number + 1, so never null (null for no cursor). */
edb_dyn_RowSet edb_dyn_RowSetOf (const edb_Cursor* cursor) noexcept;

/** The open cursor of a row-set handle, or null. */
edb_Cursor* edb_dyn_CursorOf (edb_Context* context, edb_dyn_RowSet rowSet) noexcept;
