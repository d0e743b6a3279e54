#!/usr/bin/env python3
"""Drives libCellar.so through its exported C interface from Python ctypes, as a foreign
caller would: start-up on real files, the dynamic row interface in units of work under the
data-store section, a page file attached and detached at run time, the left-buffer
procedures, the last-error text, and close and reopen.

Usage: cellar_ctypes_test.py <path of libCellar.so>
"""
import ctypes
import os
import shutil
import sys
import tempfile
import unittest

LIB = None

c_int32_p = ctypes.POINTER(ctypes.c_int32)
c_uint8_p = ctypes.POINTER(ctypes.c_uint8)

SIGNATURES = {
    "DeleteDllHeap": (None, [ctypes.c_void_p]),
    "StartupDB": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_char_p]),
    "CloseDB": (ctypes.c_int32, []),
    "DB_GetLastSqlError_": (ctypes.c_void_p, []),
    "DB_SetAutoCommitOff_IfOn_": (ctypes.c_int8, []),
    "DB_CommitAndSetAutoCommitOn_": (ctypes.c_int8, []),
    "DB_RollbackAndSetAutoCommitOn_": (ctypes.c_int8, []),
    "djeplCountLeftBuf_": (ctypes.c_int32, [ctypes.c_int32]),
    "djeplCleanupLeftBuf_": (None, [ctypes.c_int32]),
    "djeplAddItem_String_": (None, [ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32]),
    "edb_dyn_Insert_": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p)]),
    "edb_dyn_Delete_": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p)]),
    "edb_dyn_Update_": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p),
                                         ctypes.c_int32, c_int32_p, ctypes.POINTER(ctypes.c_void_p)]),
    "edb_dyn_Select_": (ctypes.c_void_p, [c_int32_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                          ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                          ctypes.POINTER(ctypes.c_void_p)]),
    "edb_dyn_SelectMaterialized_": (ctypes.c_void_p, [c_int32_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                                      ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                                      ctypes.POINTER(ctypes.c_void_p)]),
    "edb_dyn_CountRowSet_": (ctypes.c_int32, [ctypes.c_void_p, c_int32_p]),
    "edb_dyn_CloseRowSet_": (ctypes.c_int32, [ctypes.c_void_p]),
    "edb_dyn_GetNextRow_": (ctypes.c_void_p, [ctypes.c_void_p, c_int32_p]),
    "edb_dyn_GetColumnValue_": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_int32, c_uint8_p]),
    "edb_dyn_CommitTransaction_": (ctypes.c_int32, []),
    "edb_dyn_RollbackTransaction_": (ctypes.c_int32, []),
    "edb_dyn_SetAutoCommitState_": (ctypes.c_int32, [ctypes.c_uint8]),
    "edb_dyn_GetAutoCommitState_": (ctypes.c_int32, [c_uint8_p]),
    "edb_dyn_CriticalSectionOn_": (ctypes.c_int32, [ctypes.c_int32]),
    "edb_dyn_CriticalSectionOff_": (ctypes.c_int32, [ctypes.c_int32]),
    "edb_dyn_PageManagerOpen_": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_char_p]),
    "edb_dyn_PageManagerClose_": (ctypes.c_int32, [ctypes.c_char_p]),
    "edb_dyn_PageManagerIsOpen_": (ctypes.c_uint8, [ctypes.c_char_p, c_int32_p]),
    "edb_dyn_DatabaseState_": (ctypes.c_int32, [c_int32_p]),
}


def load(path):
    lib = ctypes.CDLL(path)
    for name, (restype, argtypes) in SIGNATURES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def values(*items):
    """An array of value pointers, keeping the values alive with it."""
    keep = []
    out = (ctypes.c_void_p * len(items))()
    for i, v in enumerate(items):
        if v is None:
            out[i] = None
            continue
        keep.append(v)
        out[i] = ctypes.cast(ctypes.pointer(v) if not isinstance(v, ctypes.Array) else v, ctypes.c_void_p)
    out._keep = keep
    return out


def wide(text):
    """A UTF-16 C string (ctypes' own wide strings are 4 bytes a character here)."""
    raw = text.encode("utf-16-le") + b"\0\0"
    return ctypes.create_string_buffer(raw, len(raw))


def read_utf16(address):
    if not address:
        return None
    units = []
    p = ctypes.cast(address, ctypes.POINTER(ctypes.c_uint16))
    i = 0
    while p[i] != 0:
        units.append(p[i])
        i += 1
    return bytes(b for u in units for b in (u & 0xFF, u >> 8)).decode("utf-16-le")


def last_error():
    p = LIB.DB_GetLastSqlError_()
    try:
        return ctypes.string_at(p).decode() if p else None
    finally:
        LIB.DeleteDllHeap(p)


def select_all(table, index=None, op=None, key=None):
    """Rows of a table as lists of (value address, copied) read column by column by the caller."""
    error = ctypes.c_int32(0)
    keys = values(key) if key is not None else None
    rs = LIB.edb_dyn_SelectMaterialized_(ctypes.byref(error), table, index, None, None, op,
                                         1 if key is not None else 0, keys)
    if not rs:
        raise AssertionError("select %s failed: %d" % (table, error.value))
    return rs


def count(table, index=None, op=None, key=None):
    rs = select_all(table, index, op, key)
    n = ctypes.c_int32(-1)
    assert LIB.edb_dyn_CountRowSet_(rs, ctypes.byref(n)) == 0
    LIB.edb_dyn_CloseRowSet_(rs)
    return n.value


class CellarInterface(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o700)
        self.library = os.path.join(self.folder, "datafile.edb").encode()
        self.extension = os.path.join(self.folder, "ExtData.edb").encode()
        self.assertEqual(LIB.StartupDB(self.library, self.extension), 0)

    def tearDown(self):
        LIB.CloseDB()
        artifacts = os.environ.get("TV_TEST_ARTIFACTS")
        if artifacts:
            target = os.path.join(artifacts, "cellar_ctypes." + self._testMethodName)
            os.makedirs(target, exist_ok=True)
            for name in os.listdir(self.folder):
                shutil.copy(os.path.join(self.folder, name), target)
        shutil.rmtree(self.folder)

    def reopen(self):
        self.assertEqual(LIB.CloseDB(), 0)
        self.assertEqual(LIB.StartupDB(self.library, self.extension), 0)

    def test_start_gives_an_empty_error_text_and_the_bpm_ranges(self):
        self.assertEqual(last_error(), "")
        self.assertEqual(count(b"djmdBPMRange"), 7)
        state = ctypes.c_int32(-1)
        LIB.edb_dyn_DatabaseState_(ctypes.byref(state))
        self.assertEqual(state.value, 2)
        LIB.DeleteDllHeap(None)

    def test_unit_of_work_commits_and_rolls_back_across_a_restart(self):
        self.assertEqual(LIB.edb_dyn_CriticalSectionOn_(0), 0)
        saved = ctypes.c_uint8(0)
        self.assertEqual(LIB.edb_dyn_GetAutoCommitState_(ctypes.byref(saved)), 0)
        self.assertEqual(saved.value, 1)
        self.assertEqual(LIB.edb_dyn_SetAutoCommitState_(0), 0)
        for cue, color, comment in ((11, 3, "drop"), (12, 5, "break"), (13, 7, "outro")):
            row = values(ctypes.c_int32(cue), ctypes.c_uint8(color), ctypes.c_uint8(0), ctypes.c_uint16(0),
                         wide(comment), ctypes.c_uint32(0), ctypes.c_uint32(0), ctypes.c_uint32(0),
                         ctypes.c_uint32(0), ctypes.c_uint32(0))
            self.assertEqual(LIB.edb_dyn_Insert_(b"djedCueOption", 10, row), 0)
        key = values(ctypes.c_int32(12))
        column = (ctypes.c_int32 * 1)(1)
        self.assertEqual(LIB.edb_dyn_Update_(b"djedCueOption", b"idxExtCueOption", None, None, b"=", 1, key,
                                             1, column, values(ctypes.c_uint8(9))), 0)
        self.assertEqual(LIB.edb_dyn_Delete_(b"djedCueOption", b"idxExtCueOption", None, None, b"=", 1,
                                             values(ctypes.c_int32(13))), 0)
        self.assertEqual(LIB.edb_dyn_CommitTransaction_(), 0)
        self.assertEqual(LIB.edb_dyn_SetAutoCommitState_(saved.value), 0)
        self.assertEqual(LIB.edb_dyn_CriticalSectionOff_(0), 0)

        # A second unit, rolled back: nothing of it stays.
        self.assertEqual(LIB.edb_dyn_CriticalSectionOn_(0), 0)
        self.assertEqual(LIB.edb_dyn_SetAutoCommitState_(0), 0)
        self.assertEqual(LIB.edb_dyn_Delete_(b"djedCueOption", None, None, None, None, 0, None), 0)
        self.assertEqual(count(b"djedCueOption"), 0)
        self.assertEqual(LIB.edb_dyn_RollbackTransaction_(), 0)
        self.assertEqual(LIB.edb_dyn_SetAutoCommitState_(1), 0)
        self.assertEqual(LIB.edb_dyn_CriticalSectionOff_(0), 0)

        self.reopen()
        rs = select_all(b"djedCueOption", b"idxExtCueOption", b"=", ctypes.c_int32(12))
        error = ctypes.c_int32(0)
        row = LIB.edb_dyn_GetNextRow_(rs, ctypes.byref(error))
        self.assertTrue(row)
        copied = ctypes.c_uint8(0)
        color = LIB.edb_dyn_GetColumnValue_(row, 1, ctypes.byref(copied))
        self.assertEqual(copied.value, 0)
        self.assertEqual(ctypes.cast(color, ctypes.POINTER(ctypes.c_uint8))[0], 9)
        comment = LIB.edb_dyn_GetColumnValue_(row, 4, ctypes.byref(copied))
        self.assertEqual(copied.value, 1)
        self.assertEqual(read_utf16(comment), "break")
        LIB.DeleteDllHeap(comment)
        LIB.edb_dyn_CloseRowSet_(rs)
        self.assertEqual(count(b"djedCueOption"), 2)
        self.assertEqual(count(b"djedCueOption", b"idxExtCueOption", b"=", ctypes.c_int32(13)), 0)

    def test_page_file_attached_at_run_time(self):
        device = os.path.join(self.folder, "export.tdb").encode()
        error = ctypes.c_int32(0)
        self.assertEqual(LIB.edb_dyn_PageManagerIsOpen_(b"PGM1", ctypes.byref(error)), 0)
        self.assertEqual(LIB.edb_dyn_PageManagerOpen_(b"PGM1", device), 0)
        self.assertEqual(LIB.edb_dyn_Insert_(b"djdbGenre", 2, values(ctypes.c_int32(1), wide("Techno"))), 0)
        self.assertEqual(LIB.edb_dyn_PageManagerClose_(b"PGM1"), 0)
        self.assertEqual(LIB.edb_dyn_PageManagerIsOpen_(b"PGM1", ctypes.byref(error)), 0)
        self.assertEqual(LIB.edb_dyn_PageManagerOpen_(b"PGM1", device), 0)
        self.assertEqual(count(b"djdbGenre"), 1)
        self.assertEqual(LIB.edb_dyn_PageManagerClose_(b"PGM1"), 0)

    def test_left_buffer_and_transactions_of_the_db_functions(self):
        self.assertEqual(LIB.djeplCountLeftBuf_(4), 0)
        first = wide("caf\u00e9")
        LIB.djeplAddItem_String_(4, ctypes.cast(first, ctypes.c_void_p), 1)
        LIB.djeplAddItem_String_(4, None, 2)
        LIB.djeplAddItem_String_(5, ctypes.cast(wide("other"), ctypes.c_void_p), 3)
        self.assertEqual(LIB.djeplCountLeftBuf_(4), 2)
        rs = select_all(b"djmdLeftBuf", b"idxMasLeftBufCond", b"=", ctypes.c_int32(4))
        texts = set()
        error = ctypes.c_int32(0)
        while True:
            row = LIB.edb_dyn_GetNextRow_(rs, ctypes.byref(error))
            if not row:
                break
            copied = ctypes.c_uint8(0)
            v = LIB.edb_dyn_GetColumnValue_(row, 3, ctypes.byref(copied))
            texts.add(read_utf16(v))
            LIB.DeleteDllHeap(v)
        LIB.edb_dyn_CloseRowSet_(rs)
        self.assertEqual(texts, {"caf\u00e9", ""})
        self.assertEqual(LIB.DB_SetAutoCommitOff_IfOn_(), 1)
        self.assertEqual(LIB.DB_SetAutoCommitOff_IfOn_(), 0)
        LIB.djeplCleanupLeftBuf_(4)
        self.assertEqual(LIB.djeplCountLeftBuf_(4), 0)
        self.assertEqual(LIB.DB_RollbackAndSetAutoCommitOn_(), 1)
        self.assertEqual(LIB.djeplCountLeftBuf_(4), 2)
        self.assertEqual(LIB.djeplCountLeftBuf_(5), 1)
        self.assertEqual(LIB.DB_CommitAndSetAutoCommitOn_(), 0)   # autocommit already in effect
        self.assertEqual(last_error(), "")


if __name__ == "__main__":
    LIB = load(sys.argv.pop(1))
    unittest.main(verbosity=2)
