/*  Track value edits on the real library: several rows at once reach the database, the
    notifications and the audio files' tags (read back by an independent reader); tracks read
    again from their files take the file's tags and artwork; marks, publishing and artwork. */
#include "MediatorEditsTestSupport.h"

#include <functional>

namespace editstest
{
using namespace db::changebit;

class MediatorEdits_Values : public EditsFixture
{
protected:
    // Puts "writeKeyInTag" back to false after every test, because TagColumnsAreWrittenIntoTheFile
    // turns it on and the application settings instance is shared with the tests that follow.
    void TearDown() override
    {
        ApplicationSettings::getInstance()->setBoolValue ("writeKeyInTag", false);
        EditsFixture::TearDown();
    }
};

TEST_F (MediatorEdits_Values, SeveralRowsReachTheDatabaseAndTheNotifications)
{
    // Three library tracks named "T0".."T2". The same ids are used for both edits below, so the
    // second track is edited twice.
    juce::Array<int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.add (addLibraryTrack (juce::String (audio.path()) + "/t" + juce::String (i) + ".mp3", "T" + juce::String (i)));
    // The second track already has the values: it is left alone.
    {
        // Gives the second track the rating and hot cue value beforehand. The three-row edit later
        // finds that row already holding the values.
        auto rows = libraryRows ({ ids[1] });
        RowDataTrack v;
        v.rating = 4;
        v.hotCueAutoLoad = true;
        // A single-row edit must return non-zero and queue no job. The multi-row case below is
        // expected to record exactly one job.
        ASSERT_NE (edits().setTracksIntValue (*rows, RATING | HOT_CUE_AUTO_LOAD, v, true), 0);
        EXPECT_TRUE (jobs.empty()) << "one row runs without a window";
    }
    // Drops the notes of the single-row edit, so the checks below see only what the three-row edit
    // sends.
    clearReceivers();

    auto rows = libraryRows (ids);
    RowDataTrack values;
    values.rating = 4;
    values.hotCueAutoLoad = true;
    // The name lies outside the mask. The loop below checks that the stored names stay "T0".."T2"
    // and do not become this text.
    values.setName ("not asked for");
    ASSERT_NE (edits().setTracksIntValue (*rows, RATING | HOT_CUE_AUTO_LOAD, values, true), 0);

    // One job covers the whole edit. Its row count is 3, including the row that already held the
    // values.
    ASSERT_EQ (jobs.size(), 1u);
    // The title names the hot cue column although RATING is also in the mask. The rating-only edit
    // at the end gets "Please wait" instead.
    EXPECT_EQ (jobs[0].title, "Setting Auto Load Hot Cue Value.");
    EXPECT_EQ (jobs[0].kind, db::MediatorEdits::TrackModifyJob::SET_VALUES);
    EXPECT_EQ (jobs[0].rows, 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto stored = libraryRow (ids[i]);
        EXPECT_EQ (stored.rating, 4) << i;
        EXPECT_TRUE (stored.hotCueAutoLoad) << i;
        EXPECT_EQ (stored.getName(), "T" + juce::String (i)) << "unmasked columns stay";
        // The caller's row objects are updated in place as well as the database rows.
        EXPECT_EQ (rows->getUnchecked (i)->rating, 4) << "the caller's rows follow";
    }

    // Both the UI receiver and the deck receiver must get DATA_CHANGED/LIST_CONTENTS. For a
    // library edit, param2 carries SOURCE_LIBRARY.
    ASSERT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS));
    const auto n = ui.notes (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS).front();
    EXPECT_EQ (n.param2, db::SOURCE_LIBRARY);
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ! deck.notes (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS).empty(); }));

    // Another column with several rows: the plain title.
    clearReceivers();
    RowDataTrack other;
    other.rating = 1;
    ASSERT_NE (edits().setTracksIntValue (*rows, RATING, other, true), 0);
    ASSERT_EQ (jobs.size(), 1u);
    EXPECT_EQ (jobs[0].title, "Please wait");
}

TEST_F (MediatorEdits_Values, EmptyMaskOrNoRowsChangeNothing)
{
    const int32_t id = addLibraryTrack (juce::String (audio.path()) + "/a.mp3", "A");
    auto rows = libraryRows ({ id });
    RowDataTrack values;
    values.rating = 5;
    // Three ways to ask for nothing: an empty mask, a mask whose only bit (bit 30) is no column,
    // and an empty row array. Each one returns 0.
    EXPECT_EQ (edits().setTracksIntValue (*rows, 0, values, false), 0);
    EXPECT_EQ (edits().setTracksIntValue (*rows, 1u << 30, values, false), 0) << "bits outside the columns are no edit";
    db::TrackRowArray none;
    EXPECT_EQ (edits().setTracksIntValue (none, RATING, values, false), 0);
    EXPECT_EQ (libraryRow (id).rating, 0);
    // Pumps the message loop so that any queued notification would have arrived before its absence
    // is checked.
    pump (50);
    EXPECT_TRUE (ui.notes (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS).empty());
}

TEST_F (MediatorEdits_Values, DeviceRowsGoToTheDeviceAndAnnounceIt)
{
    const int32_t handle = addDevice();
    ASSERT_GT (handle, 0);
    int32_t deviceId = 0;
    db::TrackRowArray rows;
    {
        // The device controller is only used while the mediator's device lock is held. The lock is
        // scoped, so it is released before the edit runs.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (handle);
        ASSERT_NE (device, nullptr);
        RowDataTrack row;
        row.filePath = "/Contents/x.mp3";
        row.setName ("X");
        row.fileType = db::FILE_TYPE_MP3;
        deviceId = device->addTracksToDatabase (row);
        ASSERT_GT (deviceId, 0);
        // The test reads back the device's own copy of the new track, so the edit works on a row
        // that came from the device.
        auto* copy = new RowDataTrack();
        ASSERT_TRUE (device->getTrackCopy (deviceId, *copy));
        rows.add (copy);
    }
    clearReceivers();
    RowDataTrack values;
    values.comment.setString ("from the library");
    // A COMMENT edit on device rows must reach the device database, as the locked read-back below
    // checks.
    ASSERT_NE (edits().setTracksIntValue (rows, COMMENT, values, false), 0);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack stored;
        ASSERT_TRUE (mediator->getDeviceController (handle)->getTrackCopy (deviceId, stored));
        EXPECT_EQ (stored.comment.getText(), "from the library");
    }
    // Device edits also announce DEVICE_TRACKS_WRITTEN with the device handle. The list-contents
    // note then carries SOURCE_DEVICE instead of SOURCE_LIBRARY.
    EXPECT_TRUE (waitForUi (db::notify::DEVICE_TRACKS_WRITTEN, handle));
    ASSERT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS));
    EXPECT_EQ (ui.notes (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS).front().param2, db::SOURCE_DEVICE);
}

TEST_F (MediatorEdits_Values, TagColumnsAreWrittenIntoTheFile)
{
    // The file starts with the comment "file comment", read back by mutagen rather than by the
    // library's own reader.
    const auto mp3 = writeMp3 ("tags.mp3", "Original", "file comment");
    const int32_t id = addLibraryTrack (mp3, "Original");
    {
        // The database holds the file's comment already: setting it again writes no tag.
        auto rows = libraryRows ({ id });
        RowDataTrack v;
        v.comment.setString ("db comment");
        // Changing the database comment writes it into the file's COMM frame.
        ASSERT_NE (edits().setTracksIntValue (*rows, COMMENT, v, false), 0);
        ASSERT_EQ (frame (readTagsWithMutagen (mp3), "COMM"), "db comment");
    }
    // Put a different comment into the file behind the library's back; an edit that does not
    // change the database must not touch it.
    {
        // Writes "outside" into the file directly through the metadata manager, without going
        // through the library.
        analyzer::EditableMetadataRecord r (mp3);
        r.setText (analyzer::EditableMetadataRecord::COMMENT, "outside");
        analyzer::EditableMetadataManager::getInstance()->apply (r);
        ASSERT_EQ (frame (readTagsWithMutagen (mp3), "COMM"), "outside");
        auto rows = libraryRows ({ id });
        RowDataTrack v;
        v.comment.setString ("db comment");
        // The database already holds "db comment", so this edit changes nothing there and must
        // leave the file's "outside" in place. Its result is not checked.
        edits().setTracksIntValue (*rows, COMMENT, v, false);
        EXPECT_EQ (frame (readTagsWithMutagen (mp3), "COMM"), "outside");
    }

    auto rows = libraryRows ({ id });
    RowDataTrack values;
    values.setName ("New Title");
    values.artist.setName ("New Artist");
    values.album.setName ("New Album");
    values.genre.setName ("Techno");
    values.year = 2021;
    values.trackNumber = 7;
    values.lyricist = "Writer";
    values.key.setName ("Am");
    values.rating = 3;
    // Nine columns in one edit. The checks below read each tag frame back from the file; RATING is
    // verified only in the database.
    ASSERT_NE (edits().setTracksIntValue (*rows, TITLE | ARTIST | ALBUM | GENRE | YEAR | TRACK_NUMBER | LYRICIST | KEY | RATING,
                                          values, false), 0);
    const auto stored = libraryRow (id);
    EXPECT_EQ (stored.getName(), "New Title");
    // The key reaches the database whatever "writeKeyInTag" says. Only the TKEY frame depends on
    // that setting.
    EXPECT_EQ (stored.key.getName(), "Am") << "the database takes the key in any case";
    EXPECT_EQ (stored.rating, 3);

    const auto tags = readTagsWithMutagen (mp3);
    EXPECT_EQ (frame (tags, "TIT2"), "New Title");
    EXPECT_EQ (frame (tags, "TPE1"), "New Artist");
    EXPECT_EQ (frame (tags, "TALB"), "New Album");
    EXPECT_EQ (frame (tags, "TCON"), "Techno");
    EXPECT_EQ (frame (tags, "TDRC"), "2021");
    // Only the leading "7" is required, so any further text the writer puts into TRCK is accepted.
    EXPECT_TRUE (frame (tags, "TRCK").startsWith ("7")) << frame (tags, "TRCK");
    EXPECT_EQ (frame (tags, "TEXT"), "Writer");
    EXPECT_EQ (frame (tags, "TKEY"), "<none>") << "no key in the tag without \"writeKeyInTag\"";

    // The fixture's TearDown turns this back off.
    ApplicationSettings::getInstance()->setBoolValue ("writeKeyInTag", true);
    RowDataTrack key;
    key.key.setName ("F#m");
    ASSERT_NE (edits().setTracksIntValue (*rows, KEY, key, false), 0);
    EXPECT_EQ (frame (readTagsWithMutagen (mp3), "TKEY"), "F#m");
    analyzer::EditableMetadataRecord pending;
    // After the key-only edit, no record may be left pending for the file. On failure, the message
    // prints the record's changed bits in binary.
    EXPECT_FALSE (analyzer::EditableMetadataManager::getInstance()->findRecord (mp3, pending))
        << "every item verified: " << pending.changedBits.toString (2);
}

TEST_F (MediatorEdits_Values, RelativePathGetsTheDatabaseChangeButNoTagWrite)
{
    // A path that is not absolute can be changed in the database, but its file tags cannot be
    // written.
    const int32_t id = addLibraryTrack ("Music/relative.mp3", "Rel");
    auto rows = libraryRows ({ id });
    RowDataTrack values;
    values.setName ("Renamed");
    ASSERT_NE (edits().setTracksIntValue (*rows, TITLE, values, false), 0);
    EXPECT_EQ (libraryRow (id).getName(), "Renamed");
    // With a title column in the mask, writing tags for a relative path returns -1. With only
    // RATING | BPM, nothing is attempted and the result is 0.
    EXPECT_EQ (edits().writeTrackTags (TITLE, *rows->getFirst()), -1);
    EXPECT_EQ (edits().writeTrackTags (RATING | BPM, *rows->getFirst()), 0) << "no tag column";
    analyzer::EditableMetadataRecord pending;
    EXPECT_FALSE (analyzer::EditableMetadataManager::getInstance()->findRecord ("Music/relative.mp3", pending));
}

// A plain test without the fixture: compareTagFields is called statically on two in-memory rows
// and needs no library.
TEST (MediatorEdits_Compare, EachTagColumnHasItsBit)
{
    // Each case changes one field of a default row. It also gives the mask bit expected from the
    // comparison, or 0 for a column that is never compared.
    struct Case
    {
        const char* name;
        std::function<void (RowDataTrack&)> change;
        db::TrackChangeMask bit;
    };
    const std::vector<Case> cases = {
        { "title", [] (RowDataTrack& r) { r.setName ("x"); }, TITLE },
        { "artist", [] (RowDataTrack& r) { r.artist.setName ("x"); }, ARTIST },
        { "album", [] (RowDataTrack& r) { r.album.setName ("x"); }, ALBUM },
        { "album artist", [] (RowDataTrack& r) { r.album.albumArtist.setName ("x"); }, ALBUM_ARTIST },
        { "original artist", [] (RowDataTrack& r) { r.originalArtist.setName ("x"); }, ORIGINAL_ARTIST },
        { "composer", [] (RowDataTrack& r) { r.composer.setName ("x"); }, COMPOSER },
        { "comment", [] (RowDataTrack& r) { r.comment.setString ("x"); }, COMMENT },
        { "remixer", [] (RowDataTrack& r) { r.remixer.setName ("x"); }, REMIXER },
        { "mix name", [] (RowDataTrack& r) { r.mixName.setString ("x"); }, MIX_NAME },
        { "label", [] (RowDataTrack& r) { r.label.setName ("x"); }, LABEL },
        { "genre", [] (RowDataTrack& r) { r.genre.setName ("x"); }, GENRE },
        { "year", [] (RowDataTrack& r) { r.year = 1999; }, YEAR },
        { "release date", [] (RowDataTrack& r) { r.releaseDate = "2001-01-01"; }, RELEASE_DATE },
        { "track number", [] (RowDataTrack& r) { r.trackNumber = 3; }, TRACK_NUMBER },
        { "disc number", [] (RowDataTrack& r) { r.discNumber = 2; }, DISC_NUMBER },
        { "key", [] (RowDataTrack& r) { r.key.setName ("Am"); }, KEY },
        { "rating", [] (RowDataTrack& r) { r.rating = 5; }, RATING },
        { "lyricist", [] (RowDataTrack& r) { r.lyricist = "x"; }, LYRICIST },
        // Columns that do not come from the tags are never compared.
        { "bpm", [] (RowDataTrack& r) { r.bpm = 12800; }, 0 },
        { "play count", [] (RowDataTrack& r) { r.playCount = 9; }, 0 },
        { "colour", [] (RowDataTrack& r) { r.colour.id = 3; }, 0 },
        { "public", [] (RowDataTrack& r) { r.publicFlag = true; }, 0 },
        { "hot cue auto load", [] (RowDataTrack& r) { r.hotCueAutoLoad = true; }, 0 },
    };
    const RowDataTrack base;
    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy of base, so the two rows differ in exactly one field.
        RowDataTrack changed (base);
        c.change (changed);
        db::TrackChangeMask mask = 0;
        // The answer must be true exactly when a bit is expected. Because the mask starts at 0, it
        // must then end up equal to that single bit.
        EXPECT_EQ (db::MediatorEdits::compareTagFields (base, changed, mask), c.bit != 0) << c.name;
        EXPECT_EQ (mask, c.bit) << c.name;
    }
    // Bits already in the mask stay; the answer says whether this comparison found a difference.
    db::TrackChangeMask mask = BPM;
    // Identical rows give false and leave the BPM bit set by the caller in place, so the mask
    // accumulates and is never cleared.
    EXPECT_FALSE (db::MediatorEdits::compareTagFields (base, base, mask));
    EXPECT_EQ (mask, BPM);
}

TEST_F (MediatorEdits_Values, ReloadTakesTheFilesTagsAndArtwork)
{
    // The file has a picture; the library row does not know of it yet.
    const auto red = writeJpeg ("red.jpg", juce::Colours::red);
    // The file carries the red JPEG as its picture.
    const auto mp3 = writeMp3 ("reload.mp3", "File Title", "file comment", red);
    ASSERT_NE (frame (readTagsWithMutagen (mp3), "APIC"), "<none>");
    const int32_t id = addLibraryTrack (mp3, "Library Title");
    // No file is written for "gone.mp3". The reload must mark that row without touching its name.
    const int32_t missing = addLibraryTrack (juce::String (audio.path()) + "/gone.mp3", "Gone");
    clearReceivers();

    auto rows = libraryRows ({ id, missing });
    // A two-row reload returns 0 and records a single RELOAD job titled "Please wait".
    ASSERT_EQ (edits().applyTrackEdits (*rows, true), 0);
    ASSERT_EQ (jobs.size(), 1u);
    EXPECT_EQ (jobs[0].title, "Please wait");
    EXPECT_EQ (jobs[0].kind, db::MediatorEdits::TrackModifyJob::RELOAD);

    auto stored = libraryRow (id);
    EXPECT_EQ (stored.getName(), "File Title");
    EXPECT_EQ (stored.comment.getText(), "file comment");
    // The artist comes from the file written by writeMp3; the library row was added with a title
    // only.
    EXPECT_EQ (stored.artist.getName(), "Lame Artist");
    EXPECT_EQ (rows->getUnchecked (0)->getName(), "File Title");
    ASSERT_NE (stored.imageId, 0);
    ASSERT_TRUE (stored.artworkPath.isNotEmpty());
    EXPECT_TRUE (juce::File (stored.artworkPath).existsAsFile());
    // A reload that finds a picture leaves both the artwork file and the file at smallArtworkPath
    // on disk.
    EXPECT_TRUE (juce::File (db::MediatorEdits::smallArtworkPath (stored.artworkPath)).existsAsFile());

    const auto gone = libraryRow (missing);
    EXPECT_TRUE (gone.getStatusBit5()) << "a missing file gets the mark";
    EXPECT_EQ (gone.getName(), "Gone");
    EXPECT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS));

    // Reloading with the picture still there rewrites both files and sets the artwork bits.
    juce::File (db::MediatorEdits::smallArtworkPath (stored.artworkPath)).deleteFile();
    rows = libraryRows ({ id });
    ASSERT_EQ (edits().applyTrackEdits (*rows, false), 0);
    stored = libraryRow (id);
    EXPECT_TRUE (juce::File (db::MediatorEdits::smallArtworkPath (stored.artworkPath)).existsAsFile());
    // Both bits of 0x48 in analysedByte must be set after a reload that finds a picture.
    EXPECT_EQ (stored.analysedByte & 0x48, 0x48);

    // The file loses its picture: the image and its files go.
    const auto artwork = stored.artworkPath;
    // Rewrites the same file with no picture argument, so the file no longer carries artwork.
    writeMp3 ("reload.mp3", "File Title", "file comment");
    rows = libraryRows ({ id });
    ASSERT_EQ (edits().applyTrackEdits (*rows, false), 0);
    stored = libraryRow (id);
    EXPECT_EQ (stored.imageId, 0);
    EXPECT_TRUE (stored.artworkPath.isEmpty());
    EXPECT_FALSE (juce::File (artwork).existsAsFile());
    EXPECT_FALSE (juce::File (db::MediatorEdits::smallArtworkPath (artwork)).existsAsFile());
}

TEST_F (MediatorEdits_Values, ArtworkFromAnImageAndItsRemoval)
{
    const int32_t a = addLibraryTrack (juce::String (audio.path()) + "/a.mp3", "A");
    const int32_t b = addLibraryTrack (juce::String (audio.path()) + "/b.mp3", "B");
    auto row = libraryRow (a);
    // A row with no artwork and an empty image gives -1, because there is nothing to remove.
    EXPECT_EQ (edits().changeTrackArtwork (row, {}), -1) << "nothing to remove";
    const auto blue = writeJpeg ("blue.jpg", juce::Colours::blue, 1000, 600);
    clearReceivers();
    // The 1000×600 JPEG becomes the row's artwork. The row passed in is updated in place, and the
    // database row matches it.
    ASSERT_EQ (edits().changeTrackArtwork (row, blue), 0);
    ASSERT_TRUE (row.artworkPath.isNotEmpty());
    EXPECT_NE (row.imageId, 0);
    EXPECT_EQ (libraryRow (a).artworkPath, row.artworkPath);
    EXPECT_TRUE (juce::File (row.artworkPath).existsAsFile());
    EXPECT_TRUE (juce::File (db::MediatorEdits::smallArtworkPath (row.artworkPath)).existsAsFile());
    EXPECT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS));

    // refreshTracks removes the artwork of the rows that have some.
    const auto path = row.artworkPath;
    auto rows = libraryRows ({ a, b });
    // Returns 0 when at least one row has artwork to remove. Track b has none and is passed over.
    EXPECT_EQ (edits().refreshTracks (*rows), 0);
    EXPECT_EQ (libraryRow (a).imageId, 0);
    EXPECT_FALSE (juce::File (path).existsAsFile());
    EXPECT_FALSE (juce::File (db::MediatorEdits::smallArtworkPath (path)).existsAsFile());
    auto without = libraryRows ({ b });
    // With no row holding artwork, and likewise with an empty array, the result is -1.
    EXPECT_EQ (edits().refreshTracks (*without), -1) << "no removal tried";
    db::TrackRowArray none;
    EXPECT_EQ (edits().refreshTracks (none), -1);
}

TEST_F (MediatorEdits_Values, MarkAndPublic)
{
    const int32_t a = addLibraryTrack (juce::String (audio.path()) + "/a.mp3", "A");
    const int32_t b = addLibraryTrack (juce::String (audio.path()) + "/b.mp3", "B");
    auto row = libraryRow (a);
    // The mark is status bit 5. It is set on the caller's row and in the database, and cleared
    // again by passing false.
    edits().setTrackMark (row, true);
    EXPECT_TRUE (row.getStatusBit5());
    EXPECT_TRUE (libraryRow (a).getStatusBit5());
    edits().setTrackMark (row, false);
    EXPECT_FALSE (libraryRow (a).getStatusBit5());

    clearReceivers();
    // Works on every library track without being given any ids: both a and b become public. One
    // job records the change.
    EXPECT_EQ (edits().setTracksPublic (true, db::SOURCE_LIBRARY, 0), 0);
    ASSERT_EQ (jobs.size(), 1u);
    EXPECT_EQ (jobs[0].title, "Make Information Public");
    EXPECT_TRUE (libraryRow (a).publicFlag);
    EXPECT_TRUE (libraryRow (b).publicFlag);
    EXPECT_TRUE (waitForUi (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS));
    pump (50);
    // Pumps first so a late deck note would show up. Only the UI receiver hears about the change.
    EXPECT_TRUE (deck.notes (db::notify::DATA_CHANGED, db::notify::LIST_CONTENTS).empty()) << "decks are not told";
    EXPECT_EQ (edits().setTracksPublic (false, db::SOURCE_LIBRARY, 0), 0);
    // jobs still holds the earlier job, so the newest one is read from the back. Its title
    // capitalisation differs from the public case.
    EXPECT_EQ (jobs.back().title, "Make information private");
    EXPECT_FALSE (libraryRow (b).publicFlag);
}
}
