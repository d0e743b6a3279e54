#pragma once
#include "library/model/BeatGridEntry.h"
#include "library/model/ListDataAlbum.h"
#include "library/model/ListDataCommon.h"
#include "library/model/ListDataKeyColor.h"
#include "library/model/MovableItemData.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace db
{
/** File types of a track row. */
enum FileType : uint8_t
{
    FILE_TYPE_NONE = 0, FILE_TYPE_MP3 = 1, FILE_TYPE_AAC = 2, FILE_TYPE_MP4 = 3, FILE_TYPE_M4A = 4,
    FILE_TYPE_WAV = 11, FILE_TYPE_AIFF = 12
};

/*  RowDataTrack: one track of the collection, a device, the iTunes library, an imported library
    file or a folder. ID is the content ID, the name the title. Every searchable text (title,
    sub-row names, grouping, comment, mix name) keeps its search form. Copies share their texts
    and allocate only for the My Tag IDs. Copy construction leaves the three update stamps empty;
    assignment keeps the destination's. The status word is derived by the database client and
    never stored.  */
class RowDataTrack : public ListDataCommon, public MovableItemData
{
public:
    RowDataTrack();
    RowDataTrack (const RowDataTrack& other);
    RowDataTrack& operator= (const RowDataTrack& other);
    ~RowDataTrack() override = default;

    /** A copy of other. */
    static RowDataTrack copyConstruct (const RowDataTrack& other) { return RowDataTrack (other); }
    /** A copy of other, or a cleared row when null. */
    static RowDataTrack constructFrom (const RowDataTrack* other) { return other != nullptr ? RowDataTrack (*other) : RowDataTrack(); }
    /** Assignment (keeps this row's update stamps). */
    RowDataTrack& assign (const RowDataTrack& other) { return *this = other; }

    const juce::String& getStringField (int c) const override;
    void setStringField (int c, const juce::String& text) override;
    int32_t& getIntField (int c) override;
    ListDataCommon& getSubRow (int c) override;
    uint8_t& getByteField (int c) override;
    int16_t& getShortField (int c) override;
    uint32_t& getUIntField (int c) override;
    bool& getBoolField (int c) override;
    ListDataAlbum& getAlbumRow (int c) override;
    ListDataKeyColor& getKeyColorRow (int c) override;
    RowDataTrack& getTrackRow (int c) override;
    void clear() override;

    virtual int32_t& getIdField() { return id; }
    /** Column 16 the genre ID, 22 the colour ID; any other column a shared zero that must not be
        written. */
    virtual int32_t& getSubRowIdField (int c);
    virtual juce::Array<int32_t>& getMyTagIds (int c);
    virtual void releaseArgument (juce::Array<int32_t>) {}

    // Status word bits.
    bool getStatusBit0() const noexcept { return (status & 0x01) != 0; }
    void setStatusBit0 (bool on) noexcept { setStatus (0x01, on); }
    bool getStatusBit1() const noexcept { return (status & 0x02) != 0; }
    bool getStatusBit2() const noexcept { return (status & 0x04) != 0; }
    bool getStatusBit3() const noexcept { return (status & 0x08) != 0; }
    void setStatusBit3 (bool on) noexcept { setStatus (0x08, on); }
    bool getStatusBit4() const noexcept { return (status & 0x10) != 0; }
    bool getStatusBit5() const noexcept { return (status & 0x20) != 0; }
    void setStatusBit5 (bool on) noexcept { setStatus (0x20, on); }
    bool getStatusBit6() const noexcept { return (status & 0x40) != 0; }
    void setStatusBit6 (bool on) noexcept { setStatus (0x40, on); }

    bool isSupportedFileType() const noexcept { return fileType != FILE_TYPE_NONE; }
    bool isWav() const noexcept { return fileType == FILE_TYPE_WAV; }
    bool isAiff() const noexcept { return fileType == FILE_TYPE_AIFF; }
    bool isAnalysisFlagSet() const noexcept { return (analysisWord & 0x01) != 0 && (analysisWord & 0x20) == 0; }
    bool isNotLibraryRow() const noexcept { return ! isLibraryItem(); }
    /** A library MP3 at 48000, 44100 or 32000 Hz whose content link word has bit 2 clear. */
    bool isMp3AtStandardRate() const noexcept;

    int32_t sourceKey = 0;
    int32_t order = 0;
    juce::String filePath;
    uint32_t filePathHash = 0;
    juce::String fileName;
    ListDataCommon artist { true };
    ListDataAlbum album;
    ListDataCommon genre { true };
    ListDataCommon label { true };
    MultipurposeString grouping { MultipurposeString::FLAG_SEARCHABLE, TEXT_LIMIT };
    ListDataKeyColor key;
    ListDataKeyColor colour;
    ListDataCommon originalArtist { true };
    ListDataCommon remixer { true };
    ListDataCommon composer { true };
    int32_t trackNumber = 0;
    int16_t discNumber = 0;
    MultipurposeString comment { MultipurposeString::FLAG_SEARCHABLE, TEXT_LIMIT };
    uint8_t rating = 0;
    int16_t year = 0;
    juce::String releaseDate;
    MultipurposeString mixName { MultipurposeString::FLAG_SEARCHABLE, TEXT_LIMIT };
    int32_t bpm = 0;                 ///< BPM x 100
    int16_t playCount = 0;
    bool hotCueAutoLoad = false;
    bool publicFlag = false;
    juce::String zeloMessage;
    uint8_t fileType = FILE_TYPE_NONE;
    int32_t fileSize = 0;
    juce::String dateCreated;
    juce::String dateAdded;
    uint16_t duration = 0;           ///< seconds
    int32_t bitrate = 0;
    int16_t bitDepth = 0;
    int32_t sampleRate = 0;
    juce::String artworkPath;
    juce::String analysisFilePath;
    uint32_t status = 0;
    uint8_t analysedByte = 0;
    int32_t contentLink = 0;
    int32_t imageId = 0;
    int32_t masterDatabaseId = 0;
    int32_t masterContentId = 0;
    uint8_t editedOutside = 0;
    juce::String cueUpdatedStamp;
    juce::String analysisUpdatedStamp;
    juce::String trackInfoUpdatedStamp;
    uint32_t analysisWord = 0;
    uint32_t analysisProgress = 0;
    juce::String myTagText;
    juce::Array<int32_t> myTagIds;
    juce::String lyricist;
    juce::String isrc;

private:
    void setStatus (uint32_t bit, bool on) noexcept { status = on ? (status | bit) : (status & ~bit); }
    void copyFieldsFrom (const RowDataTrack& other);
};

/** The row of one entry of a hot cue bank list: a track row and the hot cue it stands for. */
class HotCueBankTrack : public RowDataTrack
{
public:
    HotCueBankTrack() = default;
    explicit HotCueBankTrack (const RowDataTrack& track) : RowDataTrack (track) {}
    HotCueBankTrack (const HotCueBankTrack&) = default;
    HotCueBankTrack& operator= (const HotCueBankTrack&) = default;

    int32_t& getIntField (int c) override;
    RowDataTrack& getTrackRow (int c) override;
    HotCueBankTrack& getHotCueBankTrackRow (int c) override;

    int32_t cueId = 0;
    int32_t inMsec = 0;
    int32_t inFrame = 0;
    int32_t inMpegFrame = 0;
    int32_t inMpegPosition = 0;
    int32_t outMsec = 0;
    int32_t outFrame = 0;
    int32_t outMpegFrame = 0;
    int32_t outMpegPosition = 0;
};

/** The file type of a name's extension (after the last "."), case-blind; 0 for any other. */
uint8_t fileTypeFromExtension (const juce::String& fileName);

/** Same counts and, entry by entry, the same tempo, time and beat number; false when either
    list is missing (two empty grids are equal). */
bool equalBeatGrids (const BeatGridEntry* first, int firstCount, const BeatGridEntry* second, int secondCount);

/** The local date of time as "yyyy-mm-dd". */
juce::String formatDate (juce::Time time);

/** The local midnight of "y-m-d" (numbers taken as they are); 0 for a text without three
    numbers. */
juce::Time parseDateYmd (const juce::String& text);
}
