/*
 * Reads, validates, edits and writes the fixed 148-byte settings record. MySettingData holds the
 * bytes and refreshes the CRC at offset 144 after each change to the body; validateRecord and
 * validateBody decide which outside bytes may be taken. MySettingFile adds a bound folder:
 * readFromFolder, reached through loadLocal or loadFromDevice, loads or creates the file and binds
 * to it, and write then rewrites only a file that already exists there. The file operations hold
 * one process-wide recursive lock, and exportMySettingToDevice combines a local object and a
 * device object to copy the local values out.
 */
#include "devices/MySetting.h"

#include "app/core/ApplicationSettings.h"
#include "platform/FileReplace.h"

#include <cstring>

// Each byte is fed into the high half and shifted out bit by bit. For the single byte 0x01 the
// register starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth shift gives 0x1021.
uint16_t computeCrc16Xmodem (const uint8_t* data, size_t length) noexcept
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= (uint16_t) (data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (uint16_t) ((crc << 1) ^ 0x1021) : (uint16_t) (crc << 1);
    }
    return crc;
}

namespace vantormMySetting
{
const char* const FILE_NAME = "MYSETTING.DAT";
const char* const DEVICE_FOLDER_NAME = "VANTORM";

namespace
{
constexpr size_t MAKER_OFFSET = 4;
constexpr size_t PRODUCT_OFFSET = 36;
constexpr size_t VERSION_OFFSET = 68;
constexpr size_t TEXT_SIZE = 32;
constexpr size_t BODY_SIZE_OFFSET = 100;
constexpr size_t CRC_OFFSET = 144;
const char* const MAKER_TEXT = "VANTORM";
const char* const PRODUCT_TEXT = "tunevault";
const char* const VERSION_TEXT = "0.001";

// Little-endian: the bytes 60 00 00 00 read as 96.
uint32_t readU32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void writeU32 (uint8_t* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (8 * i));
}

// Linear search of the table; ids without an entry, such as 5 or 31, give nullptr.
const ValueInfo* findValue (int id)
{
    for (auto& v : valueTable())
        if (v.id == id)
            return &v;
    return nullptr;
}

// The field is zero-filled first so that the bytes after the terminator are zero; the text is then
// copied with its terminator.
void writeText (uint8_t* at, const char* text)
{
    std::memset (at, 0, TEXT_SIZE);
    std::memcpy (at, text, std::strlen (text) + 1);
}

// The terminator is included in the comparison, so a field whose text only starts with the
// expected text does not match. Bytes after the terminator are not compared.
bool textEquals (const uint8_t* at, const char* text)
{
    return std::memcmp (at, text, std::strlen (text) + 1) == 0;
}

// A volume with less room than one record gets no write.
bool hasRoomForRecord (const juce::File& folder)
{
    return folder.getBytesFreeOnVolume() >= (juce::int64) RECORD_SIZE;
}
}

const std::array<ValueInfo, 17>& valueTable()
{
    // Built on first call. Ids 5, 9 to 11, 16 to 23 and 29 to 31 have no entry.
    static const std::array<ValueInfo, 17> table { {
        { 0, "ON AIR DISPLAY", 0, 1, 1, 4 },
        { 1, "LCD BRIGHTNESS", 1, 5, 3, 9 },
        { 2, "QUANTIZE", 0, 1, 1, 15 },
        { 3, "AUTO CUE LEVEL", 0, 8, 4, 2 },
        { 4, "LANGUAGE", 1, 18, 1, 8 },
        { 6, "JOG BRIGHTNESS", 0, 2, 2, 5 },
        { 7, "JOG INDICATOR", 0, 1, 1, 6 },
        { 8, "SLIP FLASHING", 0, 1, 1, 3 },
        { 12, "DISC SLOT ILLUMINATION", 0, 2, 2, 7 },
        { 13, "EJECT/LOAD LOCK", 0, 1, 0, 1 },
        { 14, "SYNC", 0, 1, 0, 16 },
        { 15, "PLAY MODE", 0, 1, 0, 0 },
        { 24, "TIME MODE", 0, 1, 1, 10 },
        { 25, "JOG MODE", 0, 1, 0, 12 },
        { 26, "AUTO CUE", 0, 1, 0, 11 },
        { 27, "MASTER TEMPO", 0, 1, 0, 14 },
        { 28, "TEMPO RANGE", 0, 3, 1, 13 },
    } };
    return table;
}

std::recursive_mutex& mySettingLock()
{
    // Recursive because saveLocal, saveToDevice and exportMySettingToDevice hold it while calling
    // functions that lock it again.
    static std::recursive_mutex lock;
    return lock;
}

//==============================================================================
MySettingData::MySettingData()
{
    resetToDefaults();
}

bool MySettingData::initHeader()
{
    // Writes only the header size, the three texts and the body-size word; the body and the CRC
    // are left as they are.
    writeU32 (record.data(), HEADER_SIZE);
    writeText (record.data() + MAKER_OFFSET, MAKER_TEXT);
    writeText (record.data() + PRODUCT_OFFSET, PRODUCT_TEXT);
    writeText (record.data() + VERSION_OFFSET, VERSION_TEXT);
    writeU32 (record.data() + BODY_SIZE_OFFSET, (uint32_t) BODY_SIZE);
    return true;
}

bool MySettingData::resetToDefaults()
{
    record.fill (0);
    initHeader();
    return setDefaultValues();
}

bool MySettingData::setDefaultValues()
{
    auto* body = record.data() + BODY_OFFSET;
    std::memset (body, 0, BODY_SIZE);
    writeU32 (body, BODY_MAGIC);
    writeU32 (body + 4, BODY_TYPE);
    auto* values = body + VALUES_OFFSET_IN_BODY;
    // Each table id gets the present flag plus its default; for example, LCD BRIGHTNESS with
    // default 3 becomes 0x83.
    for (auto& v : valueTable())
        values[v.id] = (uint8_t) (PRESENT_FLAG | v.defaultValue);
    // These ids get 0x01 without the present flag, so getValue reports 0 for them; all other value
    // bytes stay 0.
    for (int id : { 5, 9, 10, 11 })
        values[id] = 0x01;
    updateCrc();
    return true;
}

void MySettingData::updateCrc()
{
    // The 16-bit CRC goes into a 32-bit little-endian field, so bytes 146 and 147 come out zero.
    writeU32 (record.data() + CRC_OFFSET, computeCrc16Xmodem (record.data() + BODY_OFFSET, BODY_SIZE));
}

bool MySettingData::hasOwnHeader() const
{
    return textEquals (record.data() + MAKER_OFFSET, MAKER_TEXT)
           && textEquals (record.data() + PRODUCT_OFFSET, PRODUCT_TEXT)
           && textEquals (record.data() + VERSION_OFFSET, VERSION_TEXT);
}

bool MySettingData::assignFrom (const uint8_t* other, size_t length)
{
    if (! validateRecord (other, length))
        return false;
    // Copies bytes 0 to 99 and then the body-size word. setBody recomputes the CRC instead of
    // copying it, and it merges the body value by value instead of replacing it.
    std::memcpy (record.data(), other, BODY_SIZE_OFFSET);
    std::memcpy (record.data() + BODY_SIZE_OFFSET, other + BODY_SIZE_OFFSET, 4);
    return setBody (other + BODY_OFFSET, BODY_SIZE);
}

bool MySettingData::setBody (const uint8_t* other, size_t length)
{
    if (! validateBody (other, length))
        return false;
    auto* body = record.data() + BODY_OFFSET;
    writeU32 (body, BODY_MAGIC);
    writeU32 (body + 4, BODY_TYPE);
    auto* ours = body + VALUES_OFFSET_IN_BODY;
    const auto* theirs = other + VALUES_OFFSET_IN_BODY;
    // For example, ours 0x83 with theirs 0x85 gives 0x85, while theirs 0x05, which is not present,
    // leaves 0x83 alone.
    for (size_t i = 0; i < VALUE_COUNT; ++i)
        if ((theirs[i] & PRESENT_FLAG) != 0)
            ours[i] = (uint8_t) ((ours[i] & PRESENT_FLAG) | (theirs[i] & VALUE_MASK));
    updateCrc();
    return true;
}

bool MySettingData::bodyMatches (const uint8_t* other, size_t length) const
{
    if (other == nullptr || length < BODY_SIZE)
        return false;
    const auto* body = record.data() + BODY_OFFSET;
    // The magic and type checked here belong to our own body, not to the other one.
    if (readU32 (body) != BODY_MAGIC || readU32 (body + 4) != BODY_TYPE)
        return false;
    const auto* ours = body + VALUES_OFFSET_IN_BODY;
    const auto* theirs = other + VALUES_OFFSET_IN_BODY;
    // Only values that the other body marks present are compared, and the flags themselves are
    // ignored: theirs 0x83 matches ours 0x03.
    for (size_t i = 0; i < VALUE_COUNT; ++i)
        if ((theirs[i] & PRESENT_FLAG) != 0 && (theirs[i] & VALUE_MASK) != (ours[i] & VALUE_MASK))
            return false;
    return true;
}

bool MySettingData::equalsRecord (const uint8_t* other, size_t length) const
{
    if (other == nullptr || length < RECORD_SIZE)
        return false;
    // Bytes 0 to 99 must be identical. The body-size word and the CRC are not compared, and the
    // body goes through bodyMatches.
    return std::memcmp (record.data(), other, BODY_SIZE_OFFSET) == 0 && bodyMatches (other + BODY_OFFSET, BODY_SIZE);
}

int MySettingData::getValue (int id) const
{
    const auto* info = findValue (id);
    // Ids outside 0 to 31 answer 0; an absent byte for an id without a table entry also answers 0.
    if (id < 0 || id >= (int) VALUE_COUNT)
        return 0;
    const auto byte = record[BODY_OFFSET + VALUES_OFFSET_IN_BODY + (size_t) id];
    if ((byte & PRESENT_FLAG) != 0)
        return byte & VALUE_MASK;
    return info != nullptr ? info->defaultValue : 0;
}

bool MySettingData::setValue (int id, int value)
{
    if (id < 0 || id >= (int) VALUE_COUNT)
        return false;
    // Only the low seven bits are kept, so 130 is stored as 0x82, value 2, and the CRC is
    // refreshed at once.
    record[BODY_OFFSET + VALUES_OFFSET_IN_BODY + (size_t) id] = (uint8_t) (PRESENT_FLAG | (value & VALUE_MASK));
    updateCrc();
    return true;
}

//==============================================================================
bool validateBody (const uint8_t* body, size_t length)
{
    if (body == nullptr || length < BODY_SIZE || readU32 (body) != BODY_MAGIC)
        return false;
    const auto* values = body + VALUES_OFFSET_IN_BODY;
    // Only present values of table ids are range-checked: an LCD BRIGHTNESS byte of 0x80 (value 0,
    // minimum 1) fails the whole body.
    for (auto& v : valueTable())
    {
        const auto byte = values[v.id];
        if ((byte & PRESENT_FLAG) == 0)
            continue;
        const int value = byte & VALUE_MASK;
        if (value < v.minimum || value > v.maximum)
            return false;
    }
    return true;
}

bool validateRecord (const uint8_t* record, size_t length)
{
    // Checks, in order, the length, the header-size word (96), the body-size word (40), the CRC
    // over bytes 104 to 143, and then the body's values.
    if (record == nullptr || length < RECORD_SIZE)
        return false;
    if (readU32 (record) != HEADER_SIZE || readU32 (record + BODY_SIZE_OFFSET) != BODY_SIZE)
        return false;
    if (readU32 (record + CRC_OFFSET) != computeCrc16Xmodem (record + BODY_OFFSET, BODY_SIZE))
        return false;
    return validateBody (record + BODY_OFFSET, BODY_SIZE);
}

namespace
{
// Stored language code of each menu position (menu id = index + 1).
constexpr int LANGUAGE_CODES[18] = { 1, 2, 3, 6, 4, 5, 7, 12, 13, 16, 18, 17, 15, 14, 9, 10, 8, 11 };
}

int languageFromMenuId (int menuId)
{
    // Menu ids outside 1 to 18 map to code 1; menu id 4 gives code 6.
    return menuId >= 1 && menuId <= 18 ? LANGUAGE_CODES[menuId - 1] : 1;
}

int languageToMenuId (int code)
{
    // Inverse lookup: code 6 gives menu id 4, and a code not in the table gives 1.
    for (int i = 0; i < 18; ++i)
        if (LANGUAGE_CODES[i] == code)
            return i + 1;
    return 1;
}

bool isMySettingFilePresent (const juce::String& folder)
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    if (! juce::File::isAbsolutePath (folder))
        return false;
    const juce::File dir (folder);
    return dir.isDirectory() && dir.getChildFile (FILE_NAME).existsAsFile();
}

juce::String getLocalMySettingFolder()
{
    return getApplicationDataFolder().getFullPathName();
}

juce::String getDeviceMySettingFolder (const juce::String& deviceRoot, bool /*kind*/)
{
    return juce::File (deviceRoot).getChildFile (DEVICE_FOLDER_NAME).getFullPathName();
}

//==============================================================================
bool MySettingFile::replaceFileContent (const juce::File& file) const
{
    return platform::replaceFileContents (file.getFullPathName().toStdString(), record.data(), record.size());
}

bool MySettingFile::readFromFolder (const juce::String& folder, bool create)
{
    // The binding is cleared first, so any failing return leaves the object unbound.
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    boundFolder.clear();

    if (isMySettingFilePresent (folder))
    {
        const auto file = juce::File (folder).getChildFile (FILE_NAME);
        // Only the first record's worth is used, so no more than that is read.
        juce::MemoryBlock data;
        bool readOk = false;
        if (auto in = file.createInputStream())
        {
            // Files shorter than 148 bytes are refused; longer files are accepted and their extra
            // bytes ignored.
            readOk = in->getTotalLength() >= (juce::int64) RECORD_SIZE;
            if (readOk)
                readOk = in->readIntoMemoryBlock (data, (ssize_t) RECORD_SIZE) == RECORD_SIZE;
        }
        if (! (readOk && assignFrom ((const uint8_t*) data.getData(), data.getSize())))
        {
            // An unreadable or invalid file is overwritten only when create is set and the volume
            // has room. The record written is the current one if it validates, otherwise the
            // defaults.
            if (! create || ! hasRoomForRecord (juce::File (folder)))
                return false;
            if (! validateRecord (record.data(), record.size()))
                resetToDefaults();
            if (! replaceFileContent (file))
                return false;
        }
    }
    else
    {
        if (! create || ! juce::File::isAbsolutePath (folder))
            return false;
        if (! validateRecord (record.data(), record.size()))
            resetToDefaults();
        const juce::File dir (folder);
        if (! dir.isDirectory())
        {
            if (dir.createDirectory().failed() || ! dir.isDirectory())
                return false;
        }
        const auto file = dir.getChildFile (FILE_NAME);
        if (! file.existsAsFile())
        {
            if (file.create().failed() || ! file.existsAsFile())
                return false;
        }
        if (! hasRoomForRecord (dir) || ! replaceFileContent (file))
            return false;
    }
    boundFolder = folder;
    return true;
}

bool MySettingFile::loadLocal (bool create)
{
    return readFromFolder (getLocalMySettingFolder(), create);
}

bool MySettingFile::loadFromDevice (const juce::String& deviceRoot, bool create, bool kind)
{
    if (! juce::File::isAbsolutePath (deviceRoot))
        return false;
    return readFromFolder (getDeviceMySettingFolder (deviceRoot, kind), create);
}

bool MySettingFile::write()
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    // Restoring the header first means that a record taken from another file is written with this
    // program's texts. The body and CRC are unaffected, so validation still depends only on the
    // values.
    initHeader();
    // write never creates the file; it must already exist in the bound folder.
    if (! validateRecord (record.data(), record.size()) || ! isMySettingFilePresent (boundFolder))
        return false;
    const juce::File dir (boundFolder);
    if (! hasRoomForRecord (dir))
        return false;
    return replaceFileContent (dir.getChildFile (FILE_NAME));
}

bool MySettingFile::isBoundToLocal() const
{
    return isMySettingFilePresent (boundFolder) && boundFolder == getLocalMySettingFolder();
}

bool MySettingFile::isBoundToDevice (const juce::String& deviceRoot, bool kind) const
{
    return isMySettingFilePresent (boundFolder) && boundFolder == getDeviceMySettingFolder (deviceRoot, kind);
}

bool MySettingFile::saveLocal()
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    if (isBoundToLocal() && write())
        return true;
    // The record is copied because the load below may replace it with the file's contents or the
    // defaults. The copy is then merged back before writing.
    const Record copy = record;
    return loadLocal (true) && assignFrom (copy) && write();
}

bool MySettingFile::saveToDevice (const juce::String& deviceRoot, bool kind)
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    if (isBoundToDevice (deviceRoot, kind) && write())
        return true;
    const Record copy = record;
    return loadFromDevice (deviceRoot, true, kind) && assignFrom (copy) && write();
}

bool MySettingFile::deleteFile()
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    if (! isMySettingFilePresent (boundFolder))
        return false;
    if (! juce::File (boundFolder).getChildFile (FILE_NAME).deleteFile())
        return false;
    // Only the body returns to its defaults; the header is kept, and the object is left unbound.
    setDefaultValues();
    boundFolder.clear();
    return true;
}

bool exportMySettingToDevice (const juce::String& deviceRoot, bool kind)
{
    std::lock_guard<std::recursive_mutex> guard (mySettingLock());
    MySettingFile local, device;
    // The result is ignored. If the device has no usable file, the object stays unbound, and the
    // isBoundToDevice check below then fails.
    device.loadFromDevice (deviceRoot, false, kind);
    if (! local.loadLocal (false))
    {
        // Without a local file, the device receives the default record.
        device.resetToDefaults();
        return device.saveToDevice (deviceRoot, kind);
    }
    // Nothing is written when the device file exists and its header and values already match the
    // local ones.
    if (device.equalsRecord (local.getRecord().data(), RECORD_SIZE) && device.isBoundToDevice (deviceRoot, kind))
        return true;
    if (! device.assignFrom (local.getRecord()))
        return false;
    return device.saveToDevice (deviceRoot, kind);
}
}
