#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

/** The CRC-16/XMODEM of the bytes: polynomial 0x1021, initial value 0, no reflection, no final
    XOR ("123456789" gives 0x31C3). */
uint16_t computeCrc16Xmodem (const uint8_t* data, size_t length) noexcept;

/*  The players' "My Settings": a fixed 148-byte record, the file "MYSETTING.DAT". The DJ's own
    copy lives in the program's settings folder, every prepared device holds another in its
    "VANTORM" folder. All integers are little-endian:

        0    4  header size (96)          100  4  body size (40)
        4   32  maker text "VANTORM"      104  4  body magic 0x12345678   } the 40-byte body,
        36  32  product text "tunevault"  108  4  body type 2             } the unit the link
        68  32  version text "0.001"      112 32  value bytes, ids 0..31  } carries
                                          144  4  CRC-16/XMODEM of the body, high half 0

    A value byte holds the value in bits 0..6 and a present flag in bit 7; a getter answers the
    default for a value that is not present. Files read from drives are outside input: every
    record is validated before it is taken.  */
namespace vantormMySetting
{
constexpr size_t RECORD_SIZE = 148;
constexpr size_t BODY_OFFSET = 104;
constexpr size_t BODY_SIZE = 40;
constexpr size_t VALUES_OFFSET_IN_BODY = 8;
constexpr size_t VALUE_COUNT = 32;
constexpr uint32_t HEADER_SIZE = 96;
constexpr uint32_t BODY_MAGIC = 0x12345678u;
constexpr uint32_t BODY_TYPE = 2;
constexpr uint8_t PRESENT_FLAG = 0x80;
constexpr uint8_t VALUE_MASK = 0x7F;
extern const char* const FILE_NAME;   // "MYSETTING.DAT"
extern const char* const DEVICE_FOLDER_NAME;   // "VANTORM"

using Record = std::array<uint8_t, RECORD_SIZE>;
using Body = std::array<uint8_t, BODY_SIZE>;

/** One settable value: its id (the value byte's index), range and default. */
struct ValueInfo
{
    int id;
    const char* label;
    int minimum;
    int maximum;
    int defaultValue;
    int row;
};

/** The seventeen values with a getter and setter, in id order. */
const std::array<ValueInfo, 17>& valueTable();

/** The process-wide re-entrant lock that every file operation below holds. */
std::recursive_mutex& mySettingLock();

/** The record in memory. A new object holds the default record. Not shared between threads. */
class MySettingData
{
public:
    MySettingData();
    virtual ~MySettingData() = default;
    MySettingData (const MySettingData&) = default;
    MySettingData& operator= (const MySettingData&) = default;

    bool initHeader();
    bool resetToDefaults();
    bool setDefaultValues();
    void updateCrc();
    bool hasOwnHeader() const;

    const Record& getRecord() const noexcept { return record; }
    const uint8_t* getBody() const noexcept { return record.data() + BODY_OFFSET; }

    /** Takes another record when it passes validateRecord; false and no change otherwise.
        The length is the number of bytes available at record; fewer than 148 is refused. */
    bool assignFrom (const uint8_t* other, size_t length);
    bool assignFrom (const Record& other) { return assignFrom (other.data(), other.size()); }
    /** Takes the values another body marks present (our present flags stay as they were). */
    bool setBody (const uint8_t* other, size_t length);
    bool bodyMatches (const uint8_t* other, size_t length) const;
    bool equalsRecord (const uint8_t* other, size_t length) const;

    int getOnAirDisplay() const { return getValue (0); }
    int getLcdBrightness() const { return getValue (1); }
    int getQuantize() const { return getValue (2); }
    int getAutoCueLevel() const { return getValue (3); }
    int getLanguage() const { return getValue (4); }
    int getJogBrightness() const { return getValue (6); }
    int getJogIndicator() const { return getValue (7); }
    int getSlipFlashing() const { return getValue (8); }
    int getDiscSlotIllumination() const { return getValue (12); }
    int getEjectLoadLock() const { return getValue (13); }
    int getSync() const { return getValue (14); }
    int getPlayMode() const { return getValue (15); }
    int getTimeMode() const { return getValue (24); }
    int getJogMode() const { return getValue (25); }
    int getAutoCue() const { return getValue (26); }
    int getMasterTempo() const { return getValue (27); }
    int getTempoRange() const { return getValue (28); }

    bool setOnAirDisplay (int v) { return setValue (0, v); }
    bool setLcdBrightness (int v) { return setValue (1, v); }
    bool setQuantize (int v) { return setValue (2, v); }
    bool setAutoCueLevel (int v) { return setValue (3, v); }
    bool setLanguage (int v) { return setValue (4, v); }
    bool setJogBrightness (int v) { return setValue (6, v); }
    bool setJogIndicator (int v) { return setValue (7, v); }
    bool setSlipFlashing (int v) { return setValue (8, v); }
    bool setDiscSlotIllumination (int v) { return setValue (12, v); }
    bool setEjectLoadLock (int v) { return setValue (13, v); }
    bool setSync (int v) { return setValue (14, v); }
    bool setPlayMode (int v) { return setValue (15, v); }
    bool setTimeMode (int v) { return setValue (24, v); }
    bool setJogMode (int v) { return setValue (25, v); }
    bool setAutoCue (int v) { return setValue (26, v); }
    bool setMasterTempo (int v) { return setValue (27, v); }
    bool setTempoRange (int v) { return setValue (28, v); }

    /** By value id (0..31): the getter's answer, and the setter (value AND 0x7F, present). */
    int getValue (int id) const;
    bool setValue (int id, int value);

protected:
    Record record {};
};

/** A record bound to a folder on disk. Short-lived: make one, read, change, save, drop it. */
class MySettingFile : public MySettingData
{
public:
    MySettingFile() = default;
    ~MySettingFile() override = default;

    bool readFromFolder (const juce::String& folder, bool create);
    bool loadLocal (bool create);
    bool loadFromDevice (const juce::String& deviceRoot, bool create, bool kind);
    bool write();
    bool isBoundToLocal() const;
    bool isBoundToDevice (const juce::String& deviceRoot, bool kind) const;
    bool saveLocal();
    bool saveToDevice (const juce::String& deviceRoot, bool kind);
    bool deleteFile();

    const juce::String& getBoundFolder() const noexcept { return boundFolder; }

private:
    bool replaceFileContent (const juce::File& file) const;

    juce::String boundFolder;
};

bool validateRecord (const uint8_t* record, size_t length);
bool validateBody (const uint8_t* body, size_t length);
int languageFromMenuId (int menuId);
int languageToMenuId (int code);
bool isMySettingFilePresent (const juce::String& folder);
juce::String getLocalMySettingFolder();
/** The "VANTORM" child of the device root. The kind flag selects nothing: every device keeps
    the file there. */
juce::String getDeviceMySettingFolder (const juce::String& deviceRoot, bool kind);
/** Writes the local record (defaults when there is no valid local file) to the device, unless
    the device already holds the same values. */
bool exportMySettingToDevice (const juce::String& deviceRoot, bool kind);
}
