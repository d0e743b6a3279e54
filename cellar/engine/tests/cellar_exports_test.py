#!/usr/bin/env python3
"""The export table of libCellar.so, read with nm -D, against the interface's list of names.

Checks: every exported symbol is a name of the interface (nothing of the engine leaks out);
every name of the engine's own families is exported; every procedure that the procedures'
public header declares is exported. Procedures of the list that are not written yet are
listed, not failed.

Usage: cellar_exports_test.py <path of libCellar.so>
"""
import os
import re
import subprocess
import sys

ENGINE = [
    "StartupDB", "CloseDB", "DeleteDllHeap",
    "DB_GetLastSqlError_", "DB_SetAutoCommitOff_IfOn_", "DB_CommitAndSetAutoCommitOn_",
    "DB_RollbackAndSetAutoCommitOn_",
    "djeplCountLeftBuf_", "djeplCleanupLeftBuf_", "djeplAddItem_String_",
    "edb_dyn_Insert_", "edb_dyn_Delete_", "edb_dyn_Update_", "edb_dyn_Select_",
    "edb_dyn_SelectMaterialized_", "edb_dyn_SortRowSet_", "edb_dyn_RewindRowSet_",
    "edb_dyn_CountRowSet_", "edb_dyn_CloseRowSet_", "edb_dyn_GetNextRow_",
    "edb_dyn_GetCurrentRow_", "edb_dyn_GetColumnValue_", "edb_dyn_GetColumnValueInternal_",
    "edb_dyn_ColumnIsNull_", "edb_dyn_RowSetIsValid_", "edb_dyn_RowSetGetColumnTypeId_",
    "edb_dyn_RowSetGetColumnName_", "edb_dyn_StartTransaction_", "edb_dyn_CommitTransaction_",
    "edb_dyn_RollbackTransaction_", "edb_dyn_GetTransactionState_", "edb_dyn_SetAutoCommitState_",
    "edb_dyn_GetAutoCommitState_", "edb_dyn_CriticalSectionOn_", "edb_dyn_CriticalSectionOff_",
    "edb_dyn_GetNTables_", "edb_dyn_GetIthTableName_", "edb_dyn_TableDescribe_",
    "edb_dyn_IndexDescribe_", "edb_dyn_CreateTable_", "edb_dyn_CreateTmpTable_",
    "edb_dyn_DropTmpTable_", "edb_dyn_CreateIndex_", "edb_dyn_DropIndex_", "edb_dyn_OpenIndex_",
    "edb_dyn_CloseIndex_", "edb_dyn_IndexIsOpen_", "edb_dyn_StorageManagerOpen_",
    "edb_dyn_StorageManagerClose_", "edb_dyn_StorageManagerIsOpen_",
    "edb_dyn_StorageManagerDefrag_", "edb_dyn_PageManagerOpen_", "edb_dyn_PageManagerClose_",
    "edb_dyn_PageManagerIsOpen_", "edb_dyn_PageManagerFlush_", "edb_dyn_DatabaseStartup_",
    "edb_dyn_DatabaseActivate_", "edb_dyn_DatabaseState_", "edb_dyn_DatabaseClose_",
    "edb_dyn_Register_", "edb_dyn_TypeIDGetTypeName_", "edb_dyn_TypeNameGetTypeID_",
    "edb_dyn_DFFIToInternalFormat_", "edb_dyn_InternalFormatToDFFI_", "edb_dyn_CmpLookup_",
    "edb_dyn_RegisterNullSentinelValue_", "edb_dyn_RegisterNullSentinalValueUnicode_",
]

# The SQL text interface: part of the interface, built separately.
SQL = ["edb_sql_ExecAsciiSQL_", "edb_sql_ExecUnicodeSQL_", "edb_sql_QueryResultDestroy_",
       "edb_sql_JoinNext_", "edb_sql_RegisterJoinService_", "edb_sql_RegisterQueryPlanService_"]

DEVICE_PROCEDURES = [
    "DevAddContent_", "DevAddHistory_", "DevAddHotCueBanklist_", "DevAddPlaylist_",
    "DevAddTrackToHistory_", "DevAddTrackToHotCueBanklist_", "DevAddTrackToPlaylist_",
    "DevCloseSM_", "DevDeleteAlbum_", "DevDeleteArtist_", "DevDeleteContent_", "DevDeleteCue_",
    "DevDeleteGenre_", "DevDeleteHistory_", "DevDeleteHotCueBanklistFolder_",
    "DevDeleteHotCueBanklist_", "DevDeleteImage_", "DevDeleteKey_", "DevDeleteLabel_",
    "DevDeletePlaylistFolder_", "DevDeletePlaylist_", "DevDeleteTrackFromHotCueBanklist_",
    "DevDeleteTrackFromPlaylist_", "DevDisableCategory_", "DevDisableSort_", "DevEnableCategory_",
    "DevEnableSort_", "DevFetchNextAlbumRow_", "DevFetchNextArtistRow_",
    "DevFetchNextCategoryRow_", "DevFetchNextColorRow_", "DevFetchNextContentRow_",
    "DevFetchNextCueRow_", "DevFetchNextGenreRow_", "DevFetchNextHCBL_Row_",
    "DevFetchNextHCBPointRow_", "DevFetchNextHistoryRow_", "DevFetchNextImageRow_",
    "DevFetchNextKeyRow_", "DevFetchNextLabelRow_", "DevFetchNextPlaylistRow_",
    "DevFetchNextSongHCBL_Row_", "DevFetchNextSongHistoryRow_", "DevFetchNextSongPlaylistRow_",
    "DevFetchNextSortRow_", "DevGetAlbumID_", "DevGetArtistID_", "DevGetBGColor_",
    "DevGetContentID_ByFullPath_", "DevGetContentID_ByMasterID_", "DevGetContentInfo_",
    "DevGetDeviceName_", "DevGetDeviceProtectedStatus_", "DevGetGenreID_", "DevGetHistoryInfo_",
    "DevGetHotCueBankPointInfo_", "DevGetHotCueBanklistFolderSeqMax_", "DevGetHotCueBanklistInfo_",
    "DevGetHotCueBanklistParentID_", "DevGetIDsFromContent_", "DevGetImageID_", "DevGetKeyID_",
    "DevGetLabelID_", "DevGetMasterID_ByContentID_", "DevGetPlaylistFolderSeqMax_",
    "DevGetPlaylistInfo_", "DevGetPlaylistParentID_", "DevGetPlaylistSeqMax_",
    "DevGetPropertyInfo_", "DevGetSongPlaylistCount_", "DevInitCategoryTable_",
    "DevInitColorTable_", "DevInitMenuItemsTable_", "DevInitPropertyTable_", "DevInitSortTable_",
    "DevLookupColorID_", "DevLookupImagePath_", "DevModifyAlbumAndArtist_", "DevModifyAnalysed_",
    "DevModifyAnalysisUpdated_", "DevModifyBGColor_", "DevModifyBPM_", "DevModifyBitDepth_",
    "DevModifyBitRate_", "DevModifyColorComment_", "DevModifyColorID_", "DevModifyComment_",
    "DevModifyComposer_", "DevModifyContentLink_", "DevModifyCueUpdated_",
    "DevModifyDBCreatedDate_", "DevModifyDBVersion_", "DevModifyDJPlayCount_",
    "DevModifyDateCreated_", "DevModifyDeliveryComment_", "DevModifyDeliveryControl_",
    "DevModifyDevName_", "DevModifyDisableQuantize_", "DevModifyDiscNo_", "DevModifyFileNameL_",
    "DevModifyFileNameS_", "DevModifyFileSize_", "DevModifyFileType_", "DevModifyFolderPath_",
    "DevModifyGenre_", "DevModifyHotCueAutoLoad_", "DevModifyHotCueBanklistImage_",
    "DevModifyHotCueBanklistName_", "DevModifyKeyScaleName_", "DevModifyLabel_",
    "DevModifyLength_", "DevModifyLyricist_", "DevModifyModifiedByTVM_", "DevModifyOrgArtist_",
    "DevModifyPlaylistImage_", "DevModifyPlaylistName_", "DevModifyPropertyInfo_",
    "DevModifyProtected_", "DevModifyRating_", "DevModifyReleaseDate_", "DevModifyReleaseYear_",
    "DevModifyRemixer_", "DevModifySampleRate_", "DevModifySearchStr_", "DevModifySongNum_",
    "DevModifyStockDate_", "DevModifySubtitle_", "DevModifyTitle_", "DevModifyTrackImage_",
    "DevModifyTrackInfoUpdated_", "DevModifyTrackNo_", "DevMoveCategory_",
    "DevMoveHotCueBanklist_", "DevMovePlaylist_", "DevMoveSort_", "DevMoveTrackWithinPlaylist_",
    "DevOpenAlbumDataStream_", "DevOpenArtistDataStream_", "DevOpenCategoryDataStream_",
    "DevOpenColorDataStream_", "DevOpenContentDataStream_",
    "DevOpenCueDataStream_ContentIDFilter_", "DevOpenGenreDataStream_", "DevOpenHCBLDataStream_",
    "DevOpenHCBPointDataStream_", "DevOpenHistoryDataStream_", "DevOpenImageDataStream_",
    "DevOpenKeyDataStream_", "DevOpenLabelDataStream_", "DevOpenPlaylistDataStream_", "DevOpenSM_",
    "DevOpenSongHCBLDataStream_HCBLIDFilter_", "DevOpenSongHistoryDataStream_HistoryIDFilter_",
    "DevOpenSongPlaylistDataStream_", "DevOpenSongPlaylistDataStream_PlaylistIDFilter_",
    "DevOpenSortDataStream_", "DevResetSubColumn_", "DevSetAlbumImageID_", "DevSetAnalysisData_",
    "DevSetHotCueBanklistCueInfo_", "DevSetModifyOnHMR350Flag_", "DevSetSubColumn_",
    "DevSyncTotalDJPlayCount_", "DevTrackCascadeDeleteFromHistory_",
    "DevTrackCascadeDeleteFromHotCueBankList_",
    "DevTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_", "DevTrackCascadeDeleteFromPlaylist_",
    "DevTransferCueInfoToPC_", "DevTransferHistoryInfoToPC_",
    "DevUpdatePlaylistContentIdByTrackNo_", "DevUpdatePlaylistIDAfterImport_",
    "DevUpdateSongPlaylistsAfterTrackDelete_",
]

LIBRARY_PROCEDURES = [
    "MstAddContent_", "MstAddHotCueBanklist_", "MstAddPlaylist_", "MstAddTrackToHotCueBanklist_",
    "MstAddTrackToPlaylist_", "MstAddTrackToSongTagList_", "MstCreatePCDB_", "MstDeleteAlbum_",
    "MstDeleteAllCues_", "MstDeleteArtist_", "MstDeleteContent_", "MstDeleteCue_",
    "MstDeleteEntryFromSongTagList_", "MstDeleteGenre_", "MstDeleteHistory_",
    "MstDeleteHotCueBanklistFolder_", "MstDeleteHotCueBanklist_", "MstDeleteImage_",
    "MstDeleteKey_", "MstDeleteLabel_", "MstDeletePlaylistFolder_", "MstDeletePlaylist_",
    "MstDeleteTrackFromHistory_", "MstDeleteTrackFromHotCueBanklist_",
    "MstDeleteTrackFromPlaylist_", "MstDeleteTrackReferencesFromSongTagList_",
    "MstDisableCategory_", "MstDisableSort_", "MstEnableCategory_", "MstEnableSort_",
    "MstFetchNextAlbumRow_", "MstFetchNextArtistRow_", "MstFetchNextCategoryRow_",
    "MstFetchNextColorRow_", "MstFetchNextContentRow_", "MstFetchNextCueRow_",
    "MstFetchNextGenreRow_", "MstFetchNextHCBL_Row_", "MstFetchNextImageRow_",
    "MstFetchNextKeyRow_", "MstFetchNextLabelRow_", "MstFetchNextPlaylistRow_",
    "MstFetchNextSongHCBL_Row_", "MstFetchNextSongPlaylistRow_", "MstFetchNextSortRow_",
    "MstFetchNextTagListRow_", "MstGetAlbumID_", "MstGetArtistID_", "MstGetContentID_ByFullPath_",
    "MstGetContentInfo_", "MstGetCueInfo_", "MstGetDBID_", "MstGetGenreID_",
    "MstGetHotCueBankPointInfo_", "MstGetHotCueBanklistFolderSeqMax_", "MstGetHotCueBanklistInfo_",
    "MstGetHotCueBanklistParentID_", "MstGetIDsFromContent_", "MstGetImageID_", "MstGetKeyID_",
    "MstGetLabelID_", "MstGetPlaylistFolderSeqMax_", "MstGetPlaylistInfo_",
    "MstGetPlaylistParentID_", "MstGetPropertyInfo_", "MstGetSongHotCueBanklistCount_",
    "MstGetSongPlaylistCount_", "MstGetSongPlaylistTrackNoMax_", "MstGetTagListCount_",
    "MstInitCategoryTable_", "MstInitColorTable_", "MstInitMenuItemsTable_", "MstInitSortTable_",
    "MstLookupColorID_", "MstLookupImagePath_", "MstModifyAlbumAndArtist_", "MstModifyAnalysed_",
    "MstModifyAnalysisUpdated_", "MstModifyBPM_", "MstModifyBitDepth_", "MstModifyBitRate_",
    "MstModifyColorComment_", "MstModifyColorID_", "MstModifyComment_", "MstModifyComposer_",
    "MstModifyContentLink_", "MstModifyCueUpdated_", "MstModifyDBVersion_",
    "MstModifyDJPlayCount_", "MstModifyDateCreated_", "MstModifyDeliveryComment_",
    "MstModifyDeliveryControl_", "MstModifyDisableQuantize_", "MstModifyDiscNo_",
    "MstModifyFileNameL_", "MstModifyFileNameS_", "MstModifyFileSize_", "MstModifyFileType_",
    "MstModifyFolderPath_", "MstModifyGenre_", "MstModifyHotCueAutoLoad_",
    "MstModifyHotCueBanklistImage_", "MstModifyHotCueBanklistName_", "MstModifyKeyScaleName_",
    "MstModifyLabel_", "MstModifyLength_", "MstModifyLyricist_", "MstModifyModifiedByTVM_",
    "MstModifyOrgArtist_", "MstModifyPlaylistImage_", "MstModifyPlaylistName_", "MstModifyRating_",
    "MstModifyReleaseDate_", "MstModifyReleaseYear_", "MstModifyRemixer_", "MstModifySampleRate_",
    "MstModifySearchStr_", "MstModifyStockDate_", "MstModifySubtitle_", "MstModifyTitle_",
    "MstModifyTrackImage_", "MstModifyTrackInfoUpdated_", "MstModifyTrackNo_", "MstMoveCategory_",
    "MstMoveHotCueBanklist_", "MstMovePlaylist_", "MstMoveSort_", "MstMoveTrackWithinPlaylist_",
    "MstMoveTrackWithinTagList_", "MstOpenAlbumDataStream_", "MstOpenArtistDataStream_",
    "MstOpenCategoryDataStream_", "MstOpenColorDataStream_", "MstOpenContentDataStream_",
    "MstOpenCueDataStream_", "MstOpenCueDataStream_ContentIDFilter_", "MstOpenGenreDataStream_",
    "MstOpenHCBLDataStream_", "MstOpenHCBLDataStream_ParentIDFilter_", "MstOpenImageDataStream_",
    "MstOpenKeyDataStream_", "MstOpenLabelDataStream_", "MstOpenPlaylistDataStream_",
    "MstOpenPlaylistDataStream_ParentIDFilter_", "MstOpenSongPlaylistDataStream_",
    "MstOpenSongPlaylistDataStream_PlaylistIDFilter_", "MstOpenSong_HCBLDataStream_",
    "MstOpenSong_HCBLDataStream_HCBL_IDFilter_", "MstOpenSortDataStream_", "MstOpenTagListStream_",
    "MstPlaylistCascadeDeleteFromFolder_", "MstResetActiveLoop_", "MstResetSubColumn_",
    "MstSetActiveLoop_", "MstSetAlbumImageID_", "MstSetAnalysisData_", "MstSetHotCue_",
    "MstSetMemoryCue_", "MstSetSubColumn_", "MstTrackCascadeDeleteFromHotCueBankList_",
    "MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_", "MstTrackCascadeDeleteFromPlaylist_",
    "MstUpdatePlaylistContentIdByTrackNo_", "MstUpdateSongPlaylistsAfterTrackDelete_",
]


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "TtWwDdBbRrVvi":
            names.add(parts[2].split("@")[0])
    return names


def declared_procedures(header):
    if not os.path.exists(header):
        return set()
    text = open(header, encoding="utf-8").read()
    return set(re.findall(r"\b((?:Dev|Mst)\w+_)\s*\(", text))


def main():
    library = sys.argv[1]
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "cellar",
                          "CellarProcedures.h")
    names = exported(library)
    known = set(ENGINE) | set(SQL) | set(DEVICE_PROCEDURES) | set(LIBRARY_PROCEDURES)
    failures = []

    unknown = sorted(n for n in names if n not in known and "KvtCellar" not in n)
    if unknown:
        failures.append("exported but not part of the interface: " + ", ".join(unknown[:20]))
    missing_engine = [n for n in ENGINE if n not in names]
    if missing_engine:
        failures.append("interface names not exported: " + ", ".join(missing_engine))
    missing_declared = sorted(n for n in declared_procedures(header) if n not in names)
    if missing_declared:
        failures.append("declared in CellarProcedures.h but not exported: " + ", ".join(missing_declared[:20]))
    undeclared = sorted(n for n in declared_procedures(header) if n not in known)
    if undeclared:
        failures.append("declared procedures that the interface does not have: " + ", ".join(undeclared[:20]))

    pending = [n for n in DEVICE_PROCEDURES + LIBRARY_PROCEDURES + SQL if n not in names]
    print("%d names exported; %d of the interface's %d not written yet" % (len(names), len(pending), len(known)))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
