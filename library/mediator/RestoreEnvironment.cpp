/*
 * Wires the restore road to the running program. libraryRestoreServices returns services whose
 * callbacks close and reopen the library database, read and write settings, list library tracks,
 * relocate track files, run worker threads and list mounted drives. getTracks and the later
 * relocation calls share a TrackCache held by shared_ptr in the lambda, so the row pointers handed
 * out stay valid until the next getTracks call or until the services are destroyed. Each database
 * write enters a CellarSection first and is skipped when the section cannot be entered.
 */
#include "library/mediator/RestoreEnvironment.h"

#include "app/core/ApplicationSettings.h"
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/Artwork.h"
#include "library/client/ContentQueries.h"
#include "library/client/SettingRows.h"
#include "library/mediator/CollectionBackup.h"
#include "library/mediator/LibraryFiles.h"
#include "library/mediator/RestoreThreads.h"
#include "library/mediator/TrackRelocation.h"
#include "library/model/DatabaseText.h"
#include "platform/Volumes.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace db
{
namespace
{
bool openLibraryDatabase()
{
    const auto library = LibraryFiles::getLibraryFolderPath();
    // Both database files are opened from the library folder; only a StartupDB result of 0 counts
    // as success.
    return StartupDB ((library + "/datafile.edb").toRawUTF8(), (library + "/ExtData.edb").toRawUTF8()) == 0;
}

// The rows the track pass works on: copies of the library's tracks, kept while the road runs.
struct TrackCache
{
    // Owns every row handed out; clearing it frees the rows of the previous call.
    std::vector<std::unique_ptr<RowDataTrack>> rows;
};
}

RestoreRoadServices libraryRestoreServices()
{
    RestoreRoadServices s;
    s.layout = makeLibraryRestoreLayout();
    auto cache = std::make_shared<TrackCache>();

    s.worker.closeLibrary = [] { CloseDB(); };
    s.worker.releaseSettings = [] { ApplicationSettings::deleteInstance(); };
    s.worker.setSetting = [] (const juce::String& key, const juce::String& value) {
        ApplicationSettings::getInstance()->setStringValue (key, value);
    };
    s.worker.openLibrary = [] { return openLibraryDatabase(); };
    // The cache is cleared before the query, so on a query error an empty array comes back and the
    // older rows are gone too.
    s.worker.getTracks = [cache] {
        cache->rows.clear();
        juce::Array<RowDataTrack*> all;
        TrackRowArray rows;
        if (dsqlGetAllContent (KIND_LIBRARY, &rows) != 0)
            return all;
        for (const auto* r : rows)
        {
            // Only id, file path and analysis file path are filled; the other fields keep their
            // defaults.
            auto t = std::make_unique<RowDataTrack>();
            t->id = r->id;
            t->filePath = r->filePath;
            t->analysisFilePath = r->analysisFilePath;
            all.add (t.get());
            cache->rows.push_back (std::move (t));
        }
        return all;
    };
    RelocationServices relocation;
    relocation.modifyFolderPath = [] (RowDataTrack& track, const juce::String& newPath) {
        // Backslashes become slashes before storing, and the row's filePath follows only when the
        // database write answered 0, so row and database stay in step.
        const auto path = newPath.replaceCharacter ('\\', '/');
        const auto text = toDatabaseText (path);
        CellarSection section ("db::libraryRestoreServices::modifyFolderPath");
        if (section.entered() && MstModifyFolderPath_ (track.id, text.c_str()) == 0)
            track.filePath = path;
    };
    relocation.setAnalysisFilePath = [] (int32_t contentId, const juce::String& path) {
        // Analysis paths are stored in the same slash form as audio paths.
        const auto text = toDatabaseText (path.replaceCharacter ('\\', '/'));
        CellarSection section ("db::libraryRestoreServices::setAnalysisFilePath");
        if (section.entered())
            MstSetAnalysisData_ (contentId, text.c_str());
    };
    relocation.modifyImagePath = [] (int32_t imageId, const juce::String& path) { mstModifyImagePath (imageId, path); };
    relocation.rewriteAudioPath = rewriteAnalysisAudioPath;
    s.worker.relocate = [relocation] (RowDataTrack& track, const juce::String& oldPath, const juce::String& newPath,
                                      const juce::String& analysisRoot) {
        relocateTrackFiles (track, oldPath, newPath, analysisRoot, relocation);
    };
    const auto folders = SpecialFolders::ofThisUser();
    // The loop runs over localFolders' size, so the user's special folders must hold at least that
    // many entries.
    for (size_t i = 0; i < s.worker.localFolders.size(); ++i)
        s.worker.localFolders[i] = folders.folders[i];

    s.runWorker = [] (RestoreWorkerKind kind, const std::function<bool (const RestoreJobControl&)>& job) {
        // The call blocks until the job has ended and reports success and cancellation.
        return runRestoreWorker (kind, {}, {}, job);
    };
    s.getPropertyInfo = [] (int32_t& dbId, int32_t& contentIdMax) {
        CellarSection section ("db::libraryRestoreServices::getPropertyInfo");
        if (! section.entered())
            return false;
        juce::String version;
        // The version text is read but dropped; false when the section cannot be entered or the
        // read fails.
        return mst_get_property_info (&dbId, &contentIdMax, version) == 0;
    };
    s.setContentIdMax = [] (int32_t dbId, int32_t contentIdMax) { mstSetDBCntentIDMax (dbId, contentIdMax); };
    s.getSetting = [] (const juce::String& key) { return ApplicationSettings::getInstance()->getStringValue (key, {}); };
    s.reopenLibrary = [] { openLibraryDatabase(); };
    // Ends the message loop directly: the application's quit prompts are not shown.
    s.quitApplication = [] { juce::JUCEApplicationBase::quit(); };
    s.driveRoots = [] {
        juce::StringArray roots;
        for (const auto& m : platform::Volumes::system().mounts())
            if (m.source.rfind ("/dev/", 0) == 0 && ! platform::isNetworkFileSystem (m.fsType))
                roots.addIfNotAlreadyThere (juce::String (juce::CharPointer_UTF8 (m.mountPoint.c_str())));
        return roots;
    };
    // Kept in slash form like every other path the road compares.
    s.applicationDataFolder = toSlashPath (getApplicationDataFolder().getFullPathName());
    return s;
}
}
