#pragma once
/*  CellarProcedures.h: the stored procedures of the library database (Mst*) and of the device
    export database (Dev*), as exported by libCellar.so. Included by Cellar.h; see Cellar.h for
    the rules every export follows (threads, section 0, DeleteDllHeap).

    Results. A status procedure (int16_t) answers 0 on success and -1 on failure; an id, count
    or maximum procedure (int32_t) answers its value, or -1 on failure; a few answer other values
    that their comments give. A failure also replaces the last-error text
    ("<name> failed - SQL Error Code <digits>", DB_GetLastSqlError_). A writing procedure called
    with autocommit in effect is one transaction: a failure leaves the tables as they were. Called
    inside the caller's own transaction (autocommit off), it commits nothing, rolls back nothing,
    and still answers -1 on failure; the caller then decides.

    Text arguments are UTF-16 C strings; null is the empty text. Text out-parameters receive new
    UTF-16 strings (null when there is no value) that the caller frees with DeleteDllHeap.  */
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
