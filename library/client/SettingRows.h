#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataKeyColor.h"
#include "library/model/SettingRecord.h"

#include <cstdint>

/*  SettingRows.h: the browse settings (category and sort rows), colour rows, publishing flags
    and property rows of the library (db 0) or a device (db 1, inside its device scope).  */
namespace db
{
/** A track's publishing flag. */
struct ZeloSetting
{
    int32_t contentId = 0;
    uint8_t isPublic = 0;
};

/** The name of a menu item 0 to 26 (empty text outside). */
const char* menuItemName (uint16_t menuItem) noexcept;
/** The default order of a menu item: the alphabetical rank of its name (0 outside 1 to 26). */
uint8_t menuItemDefaultOrder (uint16_t menuItem) noexcept;

int32_t dsqlGetSortSetting (int db, juce::OwnedArray<SettingRecord>* enabled, juce::OwnedArray<SettingRecord>* disabled,
                            uint16_t* rightColumn);
int32_t dsqlGetCategorySetting (int db, juce::OwnedArray<SettingRecord>* enabled,
                                juce::OwnedArray<SettingRecord>* disabled);
int32_t dsqlGetColorSetting (int db, juce::OwnedArray<ListDataKeyColor>* colours);
int32_t dsqlGetAllZeloSetting (int db, juce::Array<ZeloSetting>* settings);
int32_t devGetProperty (juce::String* deviceName, uint8_t* colourId, int32_t* songNumber);
int32_t devGetNumOfPublic();
int32_t devModifyMasterInfo (int32_t contentId, int32_t masterDatabaseId, int32_t masterContentId);
int32_t mstGetDBID();
int32_t mstSetDBCntentIDMax (int32_t databaseId, int32_t highestContentId);
}
