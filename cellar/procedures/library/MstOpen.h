#pragma once
/*  MstOpen.h: the data-stream module's hooks: its sixteen stream slots are process-wide and
    start closed at every database start.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
/** Forgets every stream (their cursors went with the previous context, or are closed here). */
int32_t mstOpenModuleReinit (edb_ProcFrame* frame);
void mstOpenModuleClose (edb_ProcFrame* frame);
}
