#pragma once
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorOlderPlayersConverter.h"

#include <functional>
#include <memory>

/*  MediatorOlderPlayers.h: the libraries of older players on removable drives.

    Older players read a set of DBH files that the conversion library builds from the device's
    export database, in one of two models (the setting "dbConversionDevice" minus 1; any other
    value means no such library). A device's library counts as built once a conversion of the
    current model succeeded since the drive was attached, and as outdated again whenever the
    device database was written (its controller's changed flag). The library is (re)built while
    the drive is being prepared for removal; playlists edited on an older player are read back
    into the export database on request.

    Only FAT and FAT32 volumes whose export database exists are considered.

    Every operation except the two run operations holds the mediator's device lock, also while
    a worker's modal window is up; the run operations execute on the worker threads and rely on
    their owner holding it.  */
namespace db
{
class OlderPlayersWorkerWindow;

class MediatorOlderPlayers
{
public:
    using DeviceRecord = DatabaseMediator::DeviceRecord;
    class DbConvWorkerThread;
    class DbSyncWorkerThread;

    /** Track limits the conversion reports as error kinds 1, 3 and 4. */
    static constexpr int32_t MODEL_0_TRACKS = 20000, MODEL_0_ARTISTS = 16000, MODEL_0_ALBUMS = 16000;
    static constexpr int32_t MODEL_1_TRACKS = 10000, MODEL_1_ARTISTS = 10000, MODEL_1_ALBUMS = 10000;
    /** Large artwork is not written to a volume with less free space than this. */
    static constexpr int64_t MIN_FREE_BYTES_FOR_ARTWORK = 10485760;
    static constexpr int LARGE_ARTWORK_SIDE = 320;

    /** How the group talks to the user. An empty member keeps the default: windows on the
        message thread; from any other thread an asynchronous message box, and questions put to
        the message thread while the caller waits (given up, as "Cancel", when its own thread is
        asked to end). */
    struct Prompts
    {
        /** A message box with "OK"; the title may be empty. */
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        /** An OK/Cancel box without icon: true for "OK". */
        std::function<bool (const juce::String& title, const juce::String& text)> askOkCancel;
        /** The quit question (no title, no icon, kept on top): true for "OK". */
        std::function<bool (const juce::String& text)> askQuit;
        /** Shows a worker's progress window modally and returns once it is closed, by the
            worker or by the user (OlderPlayersWorkerWindow::pressCancel). */
        std::function<void (OlderPlayersWorkerWindow& window)> runWorkerWindow;
    };

    explicit MediatorOlderPlayers (DatabaseMediator& mediator);
    ~MediatorOlderPlayers();

    // Used by the other groups (keep these signatures).
    /** True when the device's older-player library must be (re)built; with prompt, tells the
        user once and marks the device in the browse tree. */
    bool checkOlderPlayerLibrary (DatabaseMediator::DeviceRecord& record, bool prompt);
    /** Builds the older-player library of a device being removed (state 3), when needed. */
    void createDeviceLibrary (DatabaseMediator::DeviceRecord& record);
    /** True when the user refused to quit because a device still needs its library. */
    bool confirmLibraryCreationOnQuit();

    /** checkOlderPlayerLibrary for the record of a handle; false when no record has it. */
    bool checkDeviceLibraryUpdate (int32_t deviceHandle, bool prompt);
    /** True when the device qualifies and an older player edited its playlists. */
    bool hasEditedOlderPlayerLibrary (DeviceRecord& record);
    /** Reads the edited playlists of the device back: true when a read-back was started. */
    bool syncDeviceLibrary (int32_t deviceHandle);
    /** The read-back of a found or loaded device whose playlists were edited on a player,
        behind its modal window; a failure is shown to the user. */
    void readOlderPlayerLibrary (DeviceRecord& record);

    /** The conversion work (worker thread): large artwork first when asked, then the
        conversion itself. True on success. */
    bool runDbhConv (DbConvWorkerThread& worker, DeviceRecord& record, int32_t model, bool with320Artwork);
    /** The read-back work (worker thread). True on success, also when cancelled before it began. */
    bool runDbhSync (DbSyncWorkerThread& worker, DeviceRecord& record);

    // ---- rules, public for their tests --------------------------------------------------------
    /** The conversion model of the settings: 0, 1, or -1 for none. */
    static int32_t conversionModel();
    /** FAT or FAT32, and the export database path is absolute and names an existing file. */
    static bool deviceQualifies (const DeviceRecord& record);
    /** Whether older players of the model can play the device track (by its path's
        extension, bit depth, bit rate and sample rate; a bit rate of 0 is not tested). */
    static bool isSupportedTrack (const RowDataTrack& row, int32_t model);
    /** The texts of a failed conversion's error kind for the model; empty for kind 0. */
    static juce::String failureText (int32_t errorKind, int32_t model);
    /** The large sibling of a device artwork file: its name without extension + "_l.jpg". */
    static juce::String largeArtworkPath (const juce::String& artworkPath);

    // ---- what the program (or a test) plugs in ------------------------------------------------
    /** Replaces the conversion library; null restores the default, which fails every call. A
        conversion that runs keeps the instance it started with. */
    void setConverter (std::unique_ptr<MediatorOlderPlayersConverter> converter);
    std::shared_ptr<MediatorOlderPlayersConverter> getConverter() const;
    void setPrompts (Prompts prompts);
    Prompts getPrompts() const;

private:
    /** The device artwork of a row as an absolute path on the device, or empty when the row has
        none or its path is not a plain path below the device root. */
    static juce::String deviceArtworkFile (const DeviceRecord& record, const RowDataTrack& row);
    /** The collection row the device row was exported from; false when it is not in the
        collection. */
    bool findCollectionTrack (const RowDataTrack& deviceRow, RowDataTrack& libraryRow);
    /** The collection's artwork of the device row to make a large image from, when the device
        has the small one but not the large one. */
    juce::String largeArtworkSource (const DeviceRecord& record, const RowDataTrack& deviceRow,
                                     juce::String& largeTarget, bool& notInCollection);
    /** Writes one large image; false when its folder or its file could not be written. */
    bool writeLargeArtwork (const juce::File& source, const juce::File& target);
    /** Makes sure the export database is not held open by this program. */
    void releaseDeviceDatabase (const juce::String& exportDatabasePath);

    DatabaseMediator& mediator;

    mutable juce::CriticalSection stateLock; // a leaf: guards the two members below
    std::shared_ptr<MediatorOlderPlayersConverter> converter;
    Prompts prompts;

    JUCE_DECLARE_NON_COPYABLE (MediatorOlderPlayers)
};
}
