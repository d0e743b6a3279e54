#pragma once
/*  edb_mx.h: mutex components (kind MX). The only mutex type is REC: a mutex its owning
    thread may lock again, free once that thread has unlocked it as often as it locked it.
    Unlocking a mutex the calling thread does not hold fails (and the caller reports -602,
    which makes the context fatal).  */
#include <cstdint>
#include "cellar/engine/edb_Context.h"

/** MX init callback: hands the four operations (open, lock, unlock, close) to
    edb_rt_RegisterMutex. 0 or -1. */
int32_t mx_register (edb_Context* context, const char* name, const char* options, int32_t index) noexcept;

/** Open: reads MXTYPE when options are not empty (a malformed option string or a value other
    than REC reports -6506 and fails). Returns the handle or null. */
edb_MutexHandle* edb_mx_Open (edb_Context* context, const char* options) noexcept;
/** Waits without a time limit; false only when the wait itself fails (nothing reported). */
bool edb_mx_Lock (edb_MutexHandle* handle) noexcept;
/** Releases one level; a release by a thread that does not own it reports -602 and fails. */
bool edb_mx_Unlock (edb_MutexHandle* handle) noexcept;
/** Frees the handle. */
bool edb_mx_Close (edb_MutexHandle* handle) noexcept;

/** Slot signatures of an MX component. */
using edb_MxOpenFn   = edb_MutexHandle* (*) (edb_Context*, const char* options);
using edb_MxLockFn   = bool (*) (edb_MutexHandle*);
using edb_MxUnlockFn = bool (*) (edb_MutexHandle*);
using edb_MxCloseFn  = bool (*) (edb_MutexHandle*);
