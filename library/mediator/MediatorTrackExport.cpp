/*
 * Exports one library track to a device database. It can copy or send the audio file, add the
 * device row, its artwork, its DAT and EXT analysis files and its cached cues. For a track the
 * device already holds, it brings the fields and stamps up to date. exportTrack runs the checks in
 * order and returns a code, with 0 and 1 as success, and fills a TrackExportResult. Device
 * database calls take the mediator's device lock only around controller calls, not across the
 * audio copy. Services can replace free-space queries, sending, queuing and grid fitting; unset
 * entries fall back to the mediator's groups or JUCE.
 */
#include "library/mediator/MediatorTrackExport.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/files/DeviceAnalysisPath.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/Logging.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorLists.h"
#include "platform/File.h"
#include "platform/ResolvedPath.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>

namespace db
{
namespace
{
// Bits of a track's status word as read and written in this file.
constexpr uint32_t STATUS_HAS_CUES = 0x01;
constexpr uint32_t STATUS_ANALYSED = 0x02;
constexpr uint32_t STATUS_NOT_EXPORTED = 0x10;
constexpr uint32_t STATUS_FILE_MISSING = 0x20;
/** Bits 2, 3 and 6 are the library's own (tag list, link history, cue cache): cleared on a
    device row. */
constexpr uint32_t DEVICE_ROW_STATUS_MASK = 0xB3;
/** Analysed, cues in the cue cache, exported with its analysis files. */
constexpr uint32_t DEVICE_EXPORTED_STATUS = 194;
// The longest name, in characters, used for device folder and file names.
constexpr int NAME_LIMIT = 48;
// 1 << 20 bytes (1 MiB) are read and written per step in copyFile.
constexpr size_t COPY_CHUNK = 1 << 20;

// Turns backslashes into forward slashes so the path tests below see one separator.
juce::String slashed (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

/** The components of a "/"-separated path, without empty ones. */
juce::StringArray componentsOf (const juce::String& path)
{
    juce::StringArray parts;
    // No quote characters are given. Empty tokens from a leading "/" or from "//" are removed, so
    // "/a//b/" gives "a" and "b".
    parts.addTokens (path, "/", "");
    parts.removeEmptyStrings (false);
    return parts;
}

/** A path below the root in the form the device stores ("/" + the part after the root); a
    path that is not below it comes back as it is, for the checks of its user to refuse. */
juce::String relativeTo (const juce::String& path, const juce::String& root)
{
    const auto p = path.replaceCharacter ('\\', '/');
    auto r = root.replaceCharacter ('\\', '/');
    // Trailing slashes are dropped from the root first. "/Volumes/X/Contents/a.mp3" with root
    // "/Volumes/X/" gives "/Contents/a.mp3". A root of "/" becomes empty, and the path comes back
    // unchanged.
    while (r.endsWithChar ('/'))
        r = r.dropLastCharacters (1);
    if (r.isEmpty() || ! p.startsWith (r + "/"))
        return p;
    return p.substring (r.length());
}

juce::String withExtension (const juce::String& path, const juce::String& extension)
{
    // Only a dot after the last "/" counts as an extension: "a.b/c" + ".EXT" gives "a.b/c.EXT",
    // not "a.EXT".
    const int dot = path.lastIndexOfChar ('.');
    const int slash = path.lastIndexOfChar ('/');
    return (dot > slash ? path.substring (0, dot) : path) + extension;
}

/** A path with a suffix before its extension: "a/b.jpg" + "_s" gives "a/b_s.jpg". */
juce::String withSuffixBeforeExtension (const juce::String& path, const juce::String& suffix)
{
    const int dot = path.lastIndexOfChar ('.');
    const int slash = path.lastIndexOfChar ('/');
    // No dot, or a dot only in a folder name, adds the suffix at the end: "a.b/c" gives "a.b/c_s".
    if (dot <= slash)
        return path + suffix;
    return path.substring (0, dot) + suffix + path.substring (dot);
}

juce::String toNfc (const juce::String& text)
{
    // Composes the text to Unicode NFC with ICU, so an accent stored as base letter plus combining
    // mark becomes one character. On any ICU error the text comes back unchanged. The text goes to
    // ICU as UTF-16 and comes back through UTF-8.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance (status);
    if (U_FAILURE (status) || nfc == nullptr)
        return text;
    const auto* utf16 = text.toUTF16().getAddress();
    const icu::UnicodeString source (reinterpret_cast<const UChar*> (utf16));
    const auto composed = nfc->normalize (source, status);
    if (U_FAILURE (status))
        return text;
    std::string utf8;
    composed.toUTF8String (utf8);
    return juce::String::fromUTF8 (utf8.c_str(), (int) utf8.size());
}

/** The characters the device's volume refuses in a name, each made "_". */
juce::String cleanName (const juce::String& name)
{
    juce::String out;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool refused = c == '/' || c == '\\' || c == ':' || c == '?' || c == '*' || c == '"' || c == '<'
                             || c == '>' || c == '|' || c == '~' || c < 0x20;
        // Control characters below 0x20 are refused too. Each refused character becomes one "_",
        // so the length doesn't change: "AC/DC" gives "AC_DC".
        out += refused ? juce::juce_wchar ('_') : c;
    }
    return out;
}

/** An artist or album folder name: cleaned, a last "." made "_", composed, at most 48
    characters, trimmed and without trailing dots; the fallback when nothing is left. */
juce::String folderName (const juce::String& name, const char* fallback)
{
    if (name.isEmpty())
        return fallback;
    auto part = cleanName (name);
    // The last dot is replaced before the cut and trim, and any dots the cut or trim leave at the
    // end are dropped after. "Mr. X..." becomes "Mr. X.._".
    if (part.endsWithChar ('.'))
        part = part.dropLastCharacters (1) + "_";
    part = toNfc (part).substring (0, NAME_LIMIT).trim();
    while (part.endsWithChar ('.'))
        part = part.dropLastCharacters (1);
    return part.isEmpty() ? juce::String (fallback) : part;
}

/** base + extension within 48 characters, base shortened first. */
juce::String fitName (const juce::String& base, const juce::String& suffix, const juce::String& extension)
{
    // Example: a 50-character base with suffix "-2" and ".mp3" leaves room = 48 - 2 - 4 = 42. The
    // result is the first 42 characters + "-2.mp3", 48 in all. When suffix and extension alone
    // fill 48 or more, the whole string is cut to 48.
    if (base.length() + suffix.length() + extension.length() <= NAME_LIMIT)
        return base + suffix + extension;
    const int room = NAME_LIMIT - suffix.length() - extension.length();
    if (room <= 0)
        return (base + suffix + extension).substring (0, NAME_LIMIT);
    return base.substring (0, room) + suffix + extension;
}

bool makeFolder (const juce::File& folder)
{
    // Creates the folder when it is missing and succeeds only if a directory is there afterwards.
    return folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory());
}

/** The device file a stored device path names: below the root, or an empty File. */
juce::File deviceFile (const juce::String& root, const juce::String& path)
{
    const auto p = slashed (path);
    return MediatorTrackExport::isPathBelowRoot (p, root) ? juce::File (p) : juce::File();
}

/** The edit flags of a change mask (the mask's bytes in order). */
tunevaultDBController::EditFlags editFlagsOf (MediatorTrackExport::ChangeMask mask)
{
    // Low byte first: mask 0x000105 gives bytes 0x05, 0x01, 0x00. Bit i is field i of
    // copyChangedTrackFields.
    tunevaultDBController::EditFlags flags;
    for (int i = 0; i < 3; ++i)
        flags.bytes[i] = uint8_t (mask >> (8 * i));
    return flags;
}
}

// ---- TrackExportResult --------------------------------------------------------------------------

void TrackExportResult::setFromRow (const RowDataTrack& row, int32_t resultCode)
{
    // A report built from the library row; the device id is reset to 0.
    filePath = row.filePath;
    title = row.getName();
    artistName = row.artist.getName();
    albumName = row.album.getName();
    contentId = row.id;
    deviceContentId = 0;
    code = resultCode;
}

void TrackExportResult::setFromPath (const juce::String& path, int32_t id, int32_t resultCode)
{
    // Only path and id are known here, so the text fields are cleared.
    filePath = path;
    title = artistName = albumName = {};
    contentId = id;
    deviceContentId = 0;
    code = resultCode;
}

void TrackExportResult::setSuccess (const juce::String& path, int32_t id, int32_t deviceId, int32_t resultCode)
{
    // Title, artist and album are left as they already were in the result.
    filePath = path;
    contentId = id;
    deviceContentId = deviceId;
    code = resultCode;
}

// ---- construction -------------------------------------------------------------------------------

MediatorTrackExport::MediatorTrackExport (DatabaseMediator& m) : mediator (m) {}
MediatorTrackExport::~MediatorTrackExport() = default;

void MediatorTrackExport::setServices (Services newServices)
{
    services = std::move (newServices);
}

int64_t MediatorTrackExport::freeSpaceOf (const juce::File& folder) const
{
    // Three sources in order: this object's service, the mediator's controller service, then the
    // volume's free bytes as JUCE reports them.
    if (services.freeSpace)
        return services.freeSpace (folder);
    if (const auto& controllerFree = mediator.getServices().controllerServices.freeSpace)
        return controllerFree (folder);
    return folder.getBytesFreeOnVolume();
}

int64_t MediatorTrackExport::totalSpaceOf (const juce::File& folder) const
{
    // Unlike free space, total size has no controller-level fallback.
    return services.totalSpace ? services.totalSpace (folder) : folder.getVolumeTotalSize();
}

// ---- paths --------------------------------------------------------------------------------------

bool MediatorTrackExport::isPathBelowRoot (const juce::String& path, const juce::String& root)
{
    const auto p = slashed (path);
    const auto r = slashed (root);
    // Both paths must be absolute "/" paths, and the path's components must pass
    // hasSafeComponents.
    if (! p.startsWithChar ('/') || ! r.startsWithChar ('/') || ! analyzer::DeviceAnalysisPath::hasSafeComponents (p))
        return false;
    const auto rootParts = componentsOf (r);
    const auto pathParts = componentsOf (p);
    // The path needs every root component, in order, plus at least one more. "/mnt/usb/a.mp3"
    // under "/mnt/usb" passes, while "/mnt/usb" itself and "/mnt/usb2/a.mp3" fail; comparing
    // components rather than text is what rejects the second.
    if (pathParts.size() <= rootParts.size())
        return false;
    for (int i = 0; i < rootParts.size(); ++i)
        if (pathParts[i] != rootParts[i])
            return false;
    return true;
}

bool MediatorTrackExport::makeDeviceContentPath (const RowDataTrack& row, const juce::String& root,
                                                 juce::String& relativePath, juce::String& fileName)
{
    const auto source = slashed (row.filePath);
    // A file already on the device keeps its place: its root-relative path is used, and no folder
    // is made.
    if (isPathBelowRoot (source, root))
    {
        relativePath = relativeTo (source, root);
        fileName = source.fromLastOccurrenceOf ("/", false, false);
        return true;
    }

    // Otherwise the name comes from the source's last component, or from the row's fileName when
    // the path ends in "/".
    auto name = source.fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        name = row.fileName.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const int dot = name.lastIndexOfChar ('.');
    // The extension keeps its dot and is cleaned but not composed; the stem is cleaned and
    // composed.
    const auto extension = dot >= 0 ? cleanName (name.substring (dot)) : juce::String();
    auto stem = toNfc (cleanName (dot >= 0 ? name.substring (0, dot) : name));
    if (stem.isEmpty())
        stem = "UnknownTrack";

    // Builds /Contents/<artist>/<album>/, creating each level. A level whose folder can't be made
    // uses UnknownArtist or UnknownAlbum instead.
    juce::String folder = "/Contents/";
    const auto deviceRoot = slashed (root);
    for (const auto& [value, fallback] : { std::pair<juce::String, const char*> { row.artist.getName(), "UnknownArtist" },
                                           std::pair<juce::String, const char*> { row.album.getName(), "UnknownAlbum" } })
    {
        auto part = folderName (value, fallback);
        if (part != fallback && ! makeFolder (juce::File (deviceRoot + folder + part)))
            part = fallback;
        folder += part + "/";
    }
    // If the full folder still can't be made, the all-unknown folder is the last try, and a
    // failure there ends with false.
    if (! makeFolder (juce::File (deviceRoot + folder)))
    {
        folder = "/Contents/UnknownArtist/UnknownAlbum/";
        if (! makeFolder (juce::File (deviceRoot + folder)))
            return false;
    }

    // base and ext are fixed from the first fitted name, so later candidates differ only in the
    // "-n" suffix. If "Song.mp3" exists, "Song-1.mp3" is tried, then "Song-2.mp3", and so on;
    // after 100000 tries it gives up.
    const auto firstName = fitName (stem, {}, extension);
    const int cut = firstName.lastIndexOfChar ('.');
    const auto base = cut >= 0 ? firstName.substring (0, cut) : firstName;
    const auto ext = cut >= 0 ? firstName.substring (cut) : juce::String();
    auto candidate = firstName;
    for (int n = 1; juce::File (deviceRoot + folder + candidate).exists(); ++n)
    {
        if (n > 100000)
            return false;
        candidate = fitName (base, "-" + juce::String (n), ext);
    }
    relativePath = folder + candidate;
    fileName = candidate;
    return true;
}

void MediatorTrackExport::resolveMappedDevicePath (const juce::String& root, juce::String& relativePath)
{
    // After a copy, the platform is asked for the real path of the new file. The device path is
    // taken from it only when it differs, lies below the root, and names a file with the same name
    // and size. A missing or empty copy, or any other outcome, leaves relativePath unchanged.
    const auto full = slashed (root) + relativePath;
    const juce::File copied (full);
    if (! copied.existsAsFile() || copied.getSize() <= 0)
        return;
    const juce::String real (platform::resolveExistingPath (full.toStdString()));
    if (real.isEmpty() || real == full || ! isPathBelowRoot (real, root))
        return;
    const juce::File reported (real);
    if (reported.getFileName() != copied.getFileName() || reported.getSize() != copied.getSize())
        return;
    relativePath = relativeTo (real, root);
}

bool MediatorTrackExport::makeDeviceAnalysisPath (const juce::String& root, const juce::String& deviceAudioPath,
                                                  bool hidden, juce::String& path)
{
    // The analysis file code gives a relative path for the audio's analysis file; then the next
    // free ANLZ number in that folder is chosen.
    path = {};
    juce::String relative;
    if (deviceAudioPath.isEmpty()
        || analyzer::CMusicAnalyzeFile::getInstance()->getAnalysisPath ({}, deviceAudioPath, relative, true, false, hidden) != 0)
        return false;
    relative = slashed (relative);
    const auto full = slashed (root) + relative;
    // A full path that isn't absolute (for instance an empty root) returns the analysis code's
    // path without numbering.
    if (! juce::File::isAbsolutePath (full))
    {
        path = relative;
        return true;
    }
    const auto folderRelative = relative.upToLastOccurrenceOf ("/", false, false);
    int64_t highest = -1;
    for (const auto& f : juce::File (full).getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto stem = f.getFileNameWithoutExtension();
        if (! stem.startsWith ("ANLZ"))
            continue;
        const auto digits = stem.substring (4);
        if (digits.isEmpty() || digits.length() > 8 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            continue;
        // Each "ANLZ" plus up to 8 hex digits counts, whatever its extension. The value goes
        // through uint32_t, so an 8-digit number stays positive in int64_t.
        highest = std::max (highest, (int64_t) (uint32_t) digits.getHexValue32());
    }
    if (highest >= 0xFFFF)
        return false;
    // Next number, four hex digits: with ANLZ0000.DAT and ANLZ0003.EXT present the result is
    // ANLZ0004.DAT; with none, highest is -1 and the result is ANLZ0000.DAT. At 0xFFFF no number
    // is left.
    path = folderRelative + "/ANLZ" + juce::String::formatted ("%04X", (unsigned) (highest + 1)) + ".DAT";
    return true;
}

bool MediatorTrackExport::deleteAnalysisFilePair (const juce::String& datPath)
{
    const juce::File dat (slashed (datPath));
    // Refuses an empty path, a path outside the analysis folder, or a directory.
    if (datPath.isEmpty() || ! analyzer::DeviceAnalysisPath::isInsideAnalysisFolder (dat) || dat.isDirectory())
        return false;
    if (! dat.deleteFile())
        return false;
    // The EXT beside the DAT is deleted second. If that fails, false is returned with the DAT
    // already gone.
    const juce::File ext (withExtension (dat.getFullPathName(), ".EXT"));
    if (ext.isDirectory() || ! ext.deleteFile())
        return false;
    // Up to two levels, the DAT's folder and then its parent, are removed while each is empty.
    auto folder = dat.getParentDirectory();
    for (int level = 0; level < 2; ++level)
    {
        // Never the analysis folder itself, nor anything above it.
        if (! analyzer::DeviceAnalysisPath::isInsideAnalysisFolder (folder)
            || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0 || ! folder.deleteFile())
            break;
        folder = folder.getParentDirectory();
    }
    return true;
}

// ---- cues and fields ----------------------------------------------------------------------------

void MediatorTrackExport::splitCuesForExport (juce::Array<analyzer::CueRecord>& cues,
                                              std::vector<analyzer::CueEntry>& hotCues,
                                              std::vector<analyzer::CueEntry>& memoryCues)
{
    hotCues.clear();
    memoryCues.clear();
    // From the back, so a removal leaves the indices still to visit alone; each entry goes to
    // the front of its list, so both lists keep the array's order.
    for (int i = cues.size(); --i >= 0;)
    {
        const auto& cue = cues.getReference (i);
        // Kinds 1 to 3 are hot cues, and the three memory kinds go to memoryCues. Any other kind
        // is also removed from cues, so the caller's array keeps only exported cues.
        const bool hot = cue.kind >= 1 && cue.kind <= 3;
        const bool memory = cue.kind == analyzer::CueRecord::KIND_MEMORY_LOOP || cue.kind == analyzer::CueRecord::KIND_MEMORY_CUE
                            || cue.kind == analyzer::CueRecord::KIND_ACTIVE_LOOP;
        if (! hot && ! memory)
        {
            cues.remove (i);
            continue;
        }
        auto entry = analyzer::CueEntry::fromValue (cue.toCueValue());
        auto& list = hot ? hotCues : memoryCues;
        list.insert (list.begin(), entry);
    }
    // Memory cues are chained to their neighbours, with NO_INDEX at both ends: three entries get
    // (NO_INDEX, 1), (0, 2), (1, NO_INDEX).
    const auto n = memoryCues.size();
    for (size_t i = 0; i < n; ++i)
    {
        memoryCues[i].previousIndex = i == 0 ? analyzer::CueEntry::NO_INDEX : uint16_t (i - 1);
        memoryCues[i].nextIndex = i + 1 == n ? analyzer::CueEntry::NO_INDEX : uint16_t (i + 1);
    }
}

bool MediatorTrackExport::copyChangedTrackFields (bool all, ChangeMask& mask, const RowDataTrack& lib,
                                                  const RowDataTrack& dev, RowDataTrack& copy)
{
    // Compares 24 fields of the library and device rows; a field's place in the table is its bit
    // in mask. With all set every field is checked, otherwise only bits already set. A differing
    // field is copied from lib into copy and its bit set; a matching one has its bit cleared. The
    // result tells whether any field was copied.
    struct Field
    {
        std::function<bool()> differs;
        std::function<void()> take;
    };
    // An exact, case-sensitive text comparison.
    auto text = [] (const juce::String& a, const juce::String& b) { return a != b; };
    const Field fields[24] = {
        { [&] { return text (lib.getName(), dev.getName()); }, [&] { copy.setName (lib.getName()); } },
        { [&] { return text (lib.artist.getName(), dev.artist.getName()); }, [&] { copy.artist.setName (lib.artist.getName()); } },
        { [&] { return text (lib.album.getName(), dev.album.getName()); }, [&] { copy.album.setName (lib.album.getName()); } },
        { [&] { return text (lib.album.albumArtist.getName(), dev.album.albumArtist.getName()); },
          [&] { copy.album.albumArtist.setName (lib.album.albumArtist.getName()); } },
        { [&] { return text (lib.originalArtist.getName(), dev.originalArtist.getName()); },
          [&] { copy.originalArtist.setName (lib.originalArtist.getName()); } },
        { [&] { return text (lib.composer.getName(), dev.composer.getName()); }, [&] { copy.composer.setName (lib.composer.getName()); } },
        { [&] { return text (lib.comment.getText(), dev.comment.getText()); }, [&] { copy.comment.setString (lib.comment.getText()); } },
        { [&] { return lib.publicFlag != dev.publicFlag; }, [&] { copy.publicFlag = lib.publicFlag; } },
        { [&] { return text (lib.zeloMessage, dev.zeloMessage); }, [&] { copy.zeloMessage = lib.zeloMessage; } },
        { [&] { return text (lib.remixer.getName(), dev.remixer.getName()); }, [&] { copy.remixer.setName (lib.remixer.getName()); } },
        { [&] { return text (lib.mixName.getText(), dev.mixName.getText()); }, [&] { copy.mixName.setString (lib.mixName.getText()); } },
        { [&] { return text (lib.label.getName(), dev.label.getName()); }, [&] { copy.label.setName (lib.label.getName()); } },
        { [&] { return text (lib.genre.getName(), dev.genre.getName()); }, [&] { copy.genre.setName (lib.genre.getName()); } },
        { [&] { return lib.year != dev.year; }, [&] { copy.year = lib.year; } },
        { [&] { return text (lib.releaseDate, dev.releaseDate); }, [&] { copy.releaseDate = lib.releaseDate; } },
        { [&] { return lib.trackNumber != dev.trackNumber; }, [&] { copy.trackNumber = lib.trackNumber; } },
        { [&] { return lib.discNumber != dev.discNumber; }, [&] { copy.discNumber = lib.discNumber; } },
        { [&] { return lib.bpm != dev.bpm; }, [&] { copy.bpm = lib.bpm; } },
        { [&] { return text (lib.key.getName(), dev.key.getName()); }, [&] { copy.key.setName (lib.key.getName()); } },
        { [&] { return lib.playCount != dev.playCount; }, [&] { copy.playCount = lib.playCount; } },
        { [&] { return lib.rating != dev.rating; }, [&] { copy.rating = lib.rating; } },
        { [&] { return lib.hotCueAutoLoad != dev.hotCueAutoLoad; }, [&] { copy.hotCueAutoLoad = lib.hotCueAutoLoad; } },
        { [&] { return lib.colour.id != dev.colour.id; }, [&] { copy.colour.id = lib.colour.id; } },
        { [&] { return text (lib.lyricist, dev.lyricist); }, [&] { copy.lyricist = lib.lyricist; } },
    };
    bool any = false;
    // Example: all false and mask 0b101 check only the name and the album; if only the album
    // differs, mask ends as 0b100 and true is returned.
    for (int bit = 0; bit < 24; ++bit)
    {
        const ChangeMask b = ChangeMask (1) << bit;
        if (! all && (mask & b) == 0)
            continue;
        if (fields[bit].differs())
        {
            fields[bit].take();
            mask |= b;
            any = true;
        }
        else
            mask &= ~b;
    }
    return any;
}

// ---- copies and sends ---------------------------------------------------------------------------

bool MediatorTrackExport::copyFile (const juce::File& source, const juce::File& target)
{
    // Uses the service file system when one is set, else the platform's.
    auto& fs = services.fileSystem != nullptr ? *services.fileSystem : platform::FileSystem::system();
    juce::FileInputStream in (source);
    if (! in.openedOk() || ! makeFolder (target.getParentDirectory()))
        return false;
    // The copy goes to target + ".tvpart" and replaces the target only after every byte is
    // written, the count matches the source size and sync succeeds. On any failure the temporary
    // file is removed and the target isn't replaced.
    const auto temporary = target.getFullPathName() + ".tvpart";
    const auto temporaryPath = temporary.toStdString();
    bool ok = false;
    {
        platform::OpenMode mode;
        mode.writable = true;
        mode.create = true;
        auto out = fs.open (temporaryPath, mode);
        // truncate(0) empties a leftover .tvpart before writing.
        if (out != nullptr && out->truncate (0))
        {
            juce::HeapBlock<char> buffer (COPY_CHUNK);
            int64_t offset = 0;
            ok = true;
            while (ok && ! in.isExhausted())
            {
                // A negative read marks failure and a zero read ends the loop; a short copy then
                // fails the size check below.
                const int got = in.read (buffer.get(), (int) COPY_CHUNK);
                if (got < 0)
                    ok = false;
                else if (got > 0)
                {
                    ok = out->write (offset, buffer.get(), (size_t) got) == got;
                    offset += got;
                }
                else
                    break;
            }
            ok = ok && offset == source.getSize() && out->sync();
        }
    }
    // out is released at the end of the block above, before the rename.
    if (ok)
        ok = fs.renameReplacing (temporaryPath, target.getFullPathName().toStdString());
    if (! ok)
    {
        fs.remove (temporaryPath);
        return false;
    }
    // The copy keeps the source's modification time.
    target.setLastModificationTime (source.getLastModificationTime());
    return true;
}

bool MediatorTrackExport::sendFile (const juce::File& file, const juce::String& devicePath)
{
    // false when no sendToMobile service is set.
    return services.sendToMobile && services.sendToMobile (file, devicePath);
}

// ---- the export ---------------------------------------------------------------------------------

int32_t MediatorTrackExport::queueForAnalysis (const RowDataTrack& row, int logSuffix)
{
    // Under the analysis lock, the track goes to the front of the analysis queue, and the result
    // is always 8, which exportTrack returns as it is.
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    const bool queued = services.isQueued ? services.isQueued (row.id) : mediator.analysisGroup().isQueued (row.id);
    // With suffix 4 and the track not already queued, the library's content link bits are set
    // first.
    if (! queued && logSuffix == 4)
        mediator.getLibraryController().setContentLinkBits (row.id);
    if (services.queueAtFront)
        services.queueAtFront (row.id, logSuffix);
    else
        mediator.analysisGroup().queueAtFront (row.id, logSuffix);
    return 8;
}

int32_t MediatorTrackExport::exportTrack (int32_t contentId, int32_t deviceHandle, TrackExportResult& result)
{
    auto& library = mediator.getLibraryController();
    RowDataTrack row;
    // An unknown id reports an empty row with code 4.
    if (! library.getTrackCopy (contentId, row))
    {
        result.setFromRow (RowDataTrack(), 4);
        return 4;
    }
    const int32_t handle = mediator.resolveDeviceHandle (deviceHandle);
    const bool mobile = isMobile (handle);

    // A missing audio file sets status bit 5 in the library, only if it isn't set yet, and returns
    // 4.
    if (! juce::File (row.filePath).existsAsFile())
    {
        if ((row.status & STATUS_FILE_MISSING) == 0)
            library.setTrackStatusBit5 (contentId, true);
        result.setFromRow (row, 4);
        return 4;
    }
    // No file type or the not-exported bit gives 5; WAV or AIFF to a mobile device gives 6; no
    // analysis root folder gives 7.
    if (row.fileType == FILE_TYPE_NONE || (row.status & STATUS_NOT_EXPORTED) != 0)
    {
        result.setFromRow (row, 5);
        return 5;
    }
    if (mobile && (row.isWav() || row.isAiff()))
    {
        result.setFromRow (row, 6);
        return 6;
    }
    if (! juce::File (DatabaseMediator::getAnalysisRootPath()).isDirectory())
    {
        result.setFromRow (row, 7);
        return 7;
    }
    // An unanalysed track is queued with suffix 3 and reported with path and id only.
    if ((row.status & STATUS_ANALYSED) == 0)
    {
        result.setFromPath (row.filePath, contentId, 8);
        return queueForAnalysis (row, 3);
    }
    // The stored analysis file is missing: a reanalysis is requested, and the code is 4 when that
    // call returns 0, otherwise 8.
    if (! juce::File (row.analysisFilePath).existsAsFile())
    {
        int32_t code = 8;
        const juce::Array<int32_t> ids { contentId };
        const int r = services.reanalyzeTracks ? services.reanalyzeTracks (ids, false)
                                               : mediator.analysisGroup().reanalyzeTracks (ids, false);
        if (r == 0)
            code = 4;
        result.setFromRow (row, code);
        return code;
    }
    // A track with its analysis flag set is queued with suffix 4 instead of being exported.
    if (row.isAnalysisFlagSet())
    {
        result.setFromRow (row, 8);
        return queueForAnalysis (row, 4);
    }

    // For these MP3s the grid and cues are adjusted first. contentLink bits 0x06 then announce a
    // status change, and bit 0x08 a cue change as well.
    if (row.isMp3AtStandardRate())
    {
        if (services.adjustBeatGridAndCues)
            services.adjustBeatGridAndCues (row);
        else
            mediator.listsGroup().adjustBeatGridAndCues (row);
        if ((row.contentLink & 0x06) != 0)
        {
            mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_STATUS, contentId, (int64_t) row.status });
            if ((row.contentLink & 0x08) != 0)
                mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_CUES, contentId, contentId });
        }
    }

    int32_t code = 0;
    bool found = false, needsFiles = false;
    juce::String root;
    bool hidden = false;
    RowDataTrack deviceRow;
    {
        // Under the device lock, the device row is looked up by library database id and content
        // id. Failing that, a file already below the device root is matched by its path, and its
        // stamps are set to link it to this track. A found row goes through exportTrackStamps,
        // which sets needsFiles when the analysis files must be written again.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
        {
            result.setFromRow (row, 7);
            return 7;
        }
        root = controller->getDriveRoot();
        if (auto* record = mediator.findDeviceRecord (handle))
            hidden = record->hidden;
        const int32_t libraryDbId = mediator.getLibraryDatabaseId();
        int32_t deviceId = 0;
        found = controller->getDeviceIdByMasterId (libraryDbId, contentId, deviceId);
        if (! found && isPathBelowRoot (row.filePath, root) && controller->getFilePathOfTrack (row.filePath, deviceId))
            found = controller->updateDeviceTrackStamps (deviceId, libraryDbId, contentId) == 0;
        if (found)
            code = controller->getTrackCopy (deviceId, deviceRow) ? exportTrackStamps (row, *controller, deviceRow, needsFiles) : 7;
    }
    // No device row: the audio and row are added, then the artwork when the library row has any.
    if (! found)
    {
        needsFiles = true;
        code = exportTrackRow (row, handle, root, hidden, deviceRow);
        if (code == 0 && row.artworkPath.isNotEmpty())
            code = exportArtwork (row, handle, root, deviceRow);
    }
    // Analysis files follow for a new row, or for a known row whose analysis or cues changed,
    // while the code is 0 or 1.
    if (needsFiles && (code == 0 || code == 1))
        code = exportAnalysisFiles (row, handle, root, deviceRow);

    // Codes 0 and 1 both count as success and carry the device row's id.
    if (code == 0 || code == 1)
        result.setSuccess (row.filePath, contentId, deviceRow.id, code);
    else
        result.setFromRow (row, code);
    return code;
}

int32_t MediatorTrackExport::exportTrackRow (const RowDataTrack& libraryRow, int32_t handle, const juce::String& root,
                                             bool hidden, RowDataTrack& deviceRow)
{
    const bool mobile = isMobile (handle);
    const juce::File source (libraryRow.filePath);
    // Only a drive export checks space; a mobile export has no volume to ask.
    if (! mobile)
    {
        const juce::File volume (root);
        if (root.isEmpty() || totalSpaceOf (volume) <= 0)
            return 7;
        // At least 1.5 times the file's size free, in whole numbers.
        if (source.getSize() * 3 > freeSpaceOf (volume) * 2)
            return 9;
    }

    juce::String relative, fileName;
    if (! makeDeviceContentPath (libraryRow, root, relative, fileName))
        return 3;
    const juce::File target (slashed (root) + relative);
    bool copied = false;
    if (mobile)
    {
        if (! sendFile (source, relative))
            return 3;
    }
    else if (target != source)
    {
        if (! copyFile (source, target))
        {
            debugPrint (" Error : make copy of song file");
            return 3;
        }
        copied = true;
        resolveMappedDevicePath (root, relative);
    }

    juce::String analysisPath;
    // On failure analysisPath stays empty, and exportAnalysisFiles then makes a new one.
    makeDeviceAnalysisPath (root, relative, hidden, analysisPath);

    // The device row starts as the library row. Its status keeps only the DEVICE_ROW_STATUS_MASK
    // bits, it links back to the library's database and content id, and its artwork is cleared for
    // exportArtwork.
    deviceRow = libraryRow;
    deviceRow.status &= DEVICE_ROW_STATUS_MASK;
    deviceRow.order = 0;
    deviceRow.contentLink = 0;
    deviceRow.filePath = relative;
    deviceRow.fileName = relative.fromLastOccurrenceOf ("/", false, false);
    deviceRow.analysisFilePath = analysisPath;
    deviceRow.editedOutside = 0;
    deviceRow.masterDatabaseId = mediator.getLibraryDatabaseId();
    deviceRow.masterContentId = libraryRow.id;
    deviceRow.imageId = 0;
    deviceRow.artworkPath = {};
    mediator.getLibraryController().getUpdatedInfo (libraryRow.id, deviceRow.trackInfoUpdatedStamp,
                                                    deviceRow.analysisUpdatedStamp, deviceRow.cueUpdatedStamp);

    // A missing controller becomes -1, so it takes the same clean-up and code 7.
    int32_t newId = 0;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
            newId = -1;
        else
            newId = controller->addTracksToDatabase (deviceRow);
    }
    if (newId <= 0)
    {
        // No row names the copy: it goes again rather than stay behind unlisted.
        if (copied)
            target.deleteFile();
        return 7;
    }
    return 0;
}

int32_t MediatorTrackExport::exportArtwork (const RowDataTrack& libraryRow, int32_t handle, const juce::String& root,
                                            RowDataTrack& deviceRow)
{
    // After a controller is found, every path returns 0. Only the row's imageId and artworkPath
    // show whether an image was added.
    if (libraryRow.artworkPath.isEmpty())
    {
        deviceRow.imageId = 0;
        deviceRow.artworkPath = {};
        return 0;
    }
    const bool mobile = isMobile (handle);
    const auto artwork = slashed (libraryRow.artworkPath);
    const auto small = withSuffixBeforeExtension (artwork, "_s");
    const auto large = withSuffixBeforeExtension (artwork, "_l");
    auto* settings = ApplicationSettings::getInstance();
    // The large copy is wanted only when dbConversionDevice is 2 and create320x320Artwork is on.
    const bool wantLarge = settings->getIntValue ("dbConversionDevice", 0) == 2
                           && settings->getBoolValue ("create320x320Artwork", false);
    const bool smallMissing = ! juce::File (small).existsAsFile();
    const bool largeMissing = wantLarge && ! juce::File (large).existsAsFile();
    // Only the missing small or large variant is generated from the artwork.
    if (smallMissing || largeMissing)
        analyzer::CAnalyzerIF::saveArtworkForTrack (artwork, false, {}, smallMissing, small, largeMissing,
                                                     largeMissing ? large : juce::String());

    int32_t imageId = 0;
    juce::String devicePath;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
            return 7;
        controller->addImage (1, deviceRow.id, imageId, devicePath);
    }
    // A device path not below the root, or a zero id, leaves the row without artwork and still
    // returns 0.
    const auto target = deviceFile (root, devicePath);
    if (target == juce::File() || imageId == 0)
        return 0;
    deviceRow.imageId = imageId;
    deviceRow.artworkPath = devicePath;
    if (mobile)
    {
        sendFile (juce::File (small), relativeTo (target.getFullPathName(), root));   // a failed send leaves no artwork
        return 0;
    }
    // The copy results don't change the code; the row already names the device image.
    copyFile (juce::File (small), target);
    if (wantLarge)
        copyFile (juce::File (large), juce::File (withSuffixBeforeExtension (target.getFullPathName(), "_l")));
    return 0;
}

int32_t MediatorTrackExport::readBeatGridForExport (const RowDataTrack& libraryRow, analyzer::BeatGridData& grid)
{
    // A read error is returned as it is. A summary without beats returns 0 with an empty grid.
    grid = analyzer::BeatGridData();
    analyzer::AnalysisSummary summary;
    juce::String datPath = libraryRow.analysisFilePath;
    const int32_t r = analyzer::CAnalyzerIF::getInstance()->readAnalysisSummary (libraryRow.filePath, datPath, summary);
    if (r != 0 || summary.beatCount <= 0 || summary.beats.empty())
        return r;
    grid.beats = summary.beats;
    grid.gridShift = summary.gridShift;
    // A shifted grid is fitted to the file with its shift. On success the fitted beats replace the
    // read ones and the shift becomes 0; otherwise the read beats and their shift are kept.
    if (grid.gridShift != 0)
    {
        juce::Array<analyzer::BeatEntry> beats;
        for (const auto& b : summary.beats)
            beats.add (b);
        const int fitted = services.shiftBeatGridOfFile
                               ? services.shiftBeatGridOfFile (libraryRow.filePath, beats, grid.gridShift, true)
                               : mediator.listsGroup().shiftBeatGridOfFile (libraryRow.filePath, beats, grid.gridShift, true);
        if (fitted == 0)
        {
            grid.beats.assign (beats.begin(), beats.end());
            grid.gridShift = 0;
        }
    }
    return 0;
}

int32_t MediatorTrackExport::exportAnalysisFiles (const RowDataTrack& libraryRow, int32_t handle, const juce::String& root,
                                                  RowDataTrack& deviceRow)
{
    const bool mobile = isMobile (handle);
    juce::Array<analyzer::CueRecord> cues;
    // After the split, cues holds only hot and memory cues; these go to the device's cue cache
    // below.
    mediator.getLibraryController().getCues (libraryRow.id, cues);
    std::vector<analyzer::CueEntry> hotCues, memoryCues;
    splitCuesForExport (cues, hotCues, memoryCues);

    analyzer::BeatGridData grid;
    // A grid read error carries through to code 7 at the end.
    int32_t code = readBeatGridForExport (libraryRow, grid);

    // deviceAudioPath is the root-relative audio path, empty when the stored file path isn't below
    // the root.
    const auto deviceAudio = deviceFile (root, deviceRow.filePath);
    const auto deviceAudioPath = deviceAudio == juce::File() ? juce::String() : relativeTo (slashed (deviceRow.filePath), root);
    auto dat = deviceRow.analysisFilePath.isEmpty()
                   ? juce::File()
                   : analyzer::DeviceAnalysisPath::resolve (root, relativeTo (slashed (deviceRow.analysisFilePath), root));
    if (code == 0 && dat == juce::File() && deviceAudioPath.isNotEmpty())
    {
        // A device row without a usable analysis path (one found by its file path) gets a new one.
        bool hidden = false;
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            if (auto* record = mediator.findDeviceRecord (handle))
                hidden = record->hidden;
        }
        juce::String relative;
        if (makeDeviceAnalysisPath (root, deviceAudioPath, hidden, relative))
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* controller = mediator.getDeviceController (handle);
            if (controller != nullptr && controller->updateAnalysisOfTrack (deviceRow.id, slashed (root) + relative) == 0)
            {
                deviceRow.analysisFilePath = slashed (root) + relative;
                dat = analyzer::DeviceAnalysisPath::resolve (root, relative);
            }
        }
    }
    // Without a DAT file, an audio path or a folder for the DAT, the code becomes -1 and nothing
    // is written.
    if (dat == juce::File() || deviceAudioPath.isEmpty() || ! makeFolder (dat.getParentDirectory()))
        code = -1;

    const juce::File ext (withExtension (dat.getFullPathName(), ".EXT"));
    if (code == 0)
    {
        // The analysis file lock covers writing both files and, for a mobile device, sending them.
        // The DAT comes first; the EXT is written from the library's EXT beside its DAT.
        const analyzer::MusicAnalyzeFileScopedLock fileLock;
        code = analyzer::writeDeviceDatFile (libraryRow.analysisFilePath, dat, deviceAudioPath, hotCues, memoryCues, grid);
        if (code == 0 && mobile && ! sendFile (dat, relativeTo (dat.getFullPathName(), root)))
            code = -1;
        if (code == 0)
            code = analyzer::writeExtAnalysisFile (withExtension (slashed (libraryRow.analysisFilePath), ".EXT"), ext,
                                                   deviceAudioPath);
        if (code == 0 && mobile && ! sendFile (ext, relativeTo (ext.getFullPathName(), root)))
            code = -1;
    }
    if (code == 0)
    {
        // Only after both files: each cue gets a new device cue id, loses its comment and colour,
        // and goes into the cue cache.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
            return 7;
        for (auto& cue : cues)
        {
            cue.id = controller->allocateCueId (true);
            cue.comment = {};
            cue.colour = analyzer::CueRecord::NO_COLOUR;
            controller->addCachedCue (deviceRow.id, cue);
        }
        // STATUS_HAS_CUES is added only when at least one cue was kept.
        const uint32_t status = DEVICE_EXPORTED_STATUS | (cues.isEmpty() ? 0u : STATUS_HAS_CUES);
        controller->setTrackStatusWord (deviceRow.id, status);
        deviceRow.status = status;
    }
    return code == 0 ? 0 : 7;
}

int32_t MediatorTrackExport::exportTrackStamps (const RowDataTrack& libraryRow, tunevaultDBController& controller,
                                                RowDataTrack& deviceRow, bool& needsFiles)
{
    // Runs under the device lock held by exportTrack. It returns 4 when the library's stamps can't
    // be read, 7 on a controller error, 0 when fields or files changed and 1 when nothing did.
    needsFiles = false;
    juce::String info, analysis, cue;
    if (mediator.getLibraryController().getUpdatedInfo (libraryRow.id, info, analysis, cue) != 0)
        return 4;

    bool error = false, fieldsChanged = false;
    const int32_t deviceId = deviceRow.id;
    // A newer track-info stamp checks all 24 fields. The device stamp is updated even when no
    // field differs.
    if (controller.compareTrackUpdated (info, deviceId) != 0)
    {
        RowDataTrack copy (deviceRow);
        ChangeMask mask = 0;
        if (copyChangedTrackFields (true, mask, libraryRow, deviceRow, copy))
        {
            error = controller.modifyTrackInfo (editFlagsOf (mask), copy) != 0;
            if (! error)
            {
                deviceRow = copy;
                fieldsChanged = true;
            }
        }
        if (! error)
        {
            error = controller.touchDeviceTrackInfo (deviceId, info) != 0;
            controller.setModifiedFlag (deviceId);
        }
    }

    // A changed analysis or cue stamp records both stamps, deletes the old DAT and EXT pair and
    // clears cached cues, so exportAnalysisFiles writes them anew.
    if (! error && (controller.compareAnalysisUpdated (analysis, deviceId) != 0 || controller.compareCueUpdated (cue, deviceId) != 0))
    {
        needsFiles = true;
        error = controller.touchDeviceAnalysisAndCues (deviceId, libraryRow.analysedByte, analysis, cue) != 0;
        const auto root = controller.getDriveRoot();
        if (deviceRow.analysisFilePath.isNotEmpty())
        {
            const auto old = analyzer::DeviceAnalysisPath::resolve (root, relativeTo (slashed (deviceRow.analysisFilePath), root));
            if (old != juce::File())
                deleteAnalysisFilePair (old.getFullPathName());
        }
        if ((deviceRow.status & STATUS_HAS_CUES) != 0)
            controller.removeCachedCuesOfTrack (deviceId);
    }
    if (error)
        return 7;
    return (fieldsChanged || needsFiles) ? 0 : 1;
}
}
