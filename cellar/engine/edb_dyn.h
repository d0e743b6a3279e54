#pragma once
/*  edb_dyn.h: what the rest of the engine needs of the dynamic row interface besides its
    exports (Cellar.h).  */
#include "cellar/engine/edb_Context.h"

/** Frees the null sentinels registered in the context's registry (before the registry goes). */
void edb_dyn_FreeNullSentinels (edb_Context* context) noexcept;
