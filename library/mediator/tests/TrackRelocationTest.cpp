/*
 * Exercises relocateTrackFiles, rewriteAnalysisAudioPath and rebaseOntoRoot. The first two tests
 * pass in a RelocationServices whose callbacks only record their arguments. Each expectation
 * therefore checks which moves, stored-path updates and analysis-file rewrites relocateTrackFiles
 * asks for, and in what order. The later tests run rewriteAnalysisAudioPath on real analysis files
 * written through the CMusicAnalyzeFile store and read them back. rebaseOntoRoot is checked
 * directly on plain strings.
 */
#include "library/mediator/TrackRelocation.h"

#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace db;

namespace
{
// One string per callback invocation, kept in call order, so a test can compare a whole sequence,
// counts included, with a single EXPECT_EQ.
struct Calls
{
    std::vector<juce::String> moved, analysis, images, rewrites;
};

// The lambdas capture calls by reference, so calls must outlive every use of the returned
// services. modifyFolderPath also stores the new path in the track, so the track's filePath
// reflects the move for any later step.
RelocationServices recording (Calls& calls)
{
    RelocationServices s;
    s.modifyFolderPath = [&calls] (RowDataTrack& t, const juce::String& p) { calls.moved.push_back (p); t.filePath = p; };
    // Id and path are joined with a space so one string records both arguments; for example, id 7
    // and path /x become "7 /x".
    s.setAnalysisFilePath = [&calls] (int32_t id, const juce::String& p) { calls.analysis.push_back (juce::String (id) + " " + p); };
    s.modifyImagePath = [&calls] (int32_t id, const juce::String& p) { calls.images.push_back (juce::String (id) + " " + p); };
    // Only the DAT/EXT flag, the bare file name and the new audio path are logged. The two unnamed
    // string arguments are ignored, and dropping the folder keeps the entry independent of the
    // temporary directory.
    s.rewriteAudioPath = [&calls] (const juce::String& f, bool ext, const juce::String&, const juce::String&, const juce::String& audio) {
        calls.rewrites.push_back ((ext ? "EXT " : "DAT ") + juce::File (f).getFileName() + " " + audio);
    };
    return s;
}

// Stored analysis and artwork paths from other machines, one written with backslashes and one
// under a home folder, are moved under the library root from the marker folder onward. Both
// rebased files are created first, because the second test shows that nothing is restored when the
// file is absent.
TEST (TrackRelocation, AnalysisAndArtworkFollowTheRoot)
{
    tvtest::TempFolder dir;
    const juce::String root = dir.path();
    const auto dat = juce::File (root + "/VANTORM/USBANLZ/T001/00000001/ANLZ0000.DAT");
    // File::create also makes the missing parent folders; the assertion stops the test if the
    // temporary tree cannot be built.
    ASSERT_TRUE (dat.create());
    const auto art = juce::File (root + "/VANTORM/Artwork/00001/a1.jpg");
    ASSERT_TRUE (art.create());

    RowDataTrack track;
    track.id = 7;
    track.imageId = 9;
    track.filePath = "/old/Music/a.mp3";
    // Backslash separators: the rebase must still find the marker segments in this string, as the
    // expected "7 <root>/..." entry shows.
    track.analysisFilePath = "C:\\Users\\a\\AppData\\Roaming\\Vantorm\\tunevault\\VANTORM\\USBANLZ\\T001\\00000001\\ANLZ0000.DAT";
    track.artworkPath = "/home/a/.config/Vantorm/tunevault/VANTORM/Artwork/00001/a1.jpg";
    Calls calls;
    // Old and new paths differ, so exactly one move is requested, and the new path is what the
    // analysis rewrite receives as its audio path.
    relocateTrackFiles (track, "/old/Music/a.mp3", "/new/Music/a.mp3", root, recording (calls));
    EXPECT_EQ (calls.moved, std::vector<juce::String> { "/new/Music/a.mp3" });
    EXPECT_EQ (calls.analysis, std::vector<juce::String> { "7 " + dat.getFullPathName() });
    EXPECT_EQ (calls.images, std::vector<juce::String> { "9 " + art.getFullPathName() });
    // The main file is rewritten with the track's new path; no ".EXT" beside it, none rewritten.
    EXPECT_EQ (calls.rewrites, std::vector<juce::String> { "DAT ANLZ0000.DAT /new/Music/a.mp3" });

    // With the extension file present it is rewritten too; an unchanged path is not moved, and
    // paths already on the root are not stored again.
    ASSERT_TRUE (dat.getSiblingFile ("ANLZ0000.EXT").create());
    // These are the already rebased paths, so the second run sees them as being on the root and
    // requests no further updates.
    track.analysisFilePath = dat.getFullPathName();
    track.artworkPath = art.getFullPathName();
    Calls again;
    // With identical old and new paths no move is requested. The analysis files are still
    // rewritten with the track's path, the main file first and the extension file second.
    relocateTrackFiles (track, "/new/Music/a.mp3", "/new/Music/a.mp3", root, recording (again));
    EXPECT_TRUE (again.moved.empty());
    EXPECT_TRUE (again.analysis.empty());
    EXPECT_TRUE (again.images.empty());
    EXPECT_EQ (again.rewrites, (std::vector<juce::String> { "DAT ANLZ0000.DAT /new/Music/a.mp3", "EXT ANLZ0000.EXT /new/Music/a.mp3" }));
}

// When the rebased files do not exist under the root, the stored analysis and artwork paths are
// left alone and no analysis file is rewritten. A relative destination is not moved to at all.
TEST (TrackRelocation, MissingFilesAndRelativePaths)
{
    tvtest::TempFolder dir;
    RowDataTrack track;
    track.id = 3;
    track.filePath = "/old/b.mp3";
    track.analysisFilePath = "/elsewhere/VANTORM/USBANLZ/T2/ANLZ0000.DAT";   // not restored
    track.artworkPath = "/elsewhere/VANTORM/Artwork/b.jpg";
    Calls calls;
    relocateTrackFiles (track, "/old/b.mp3", "/new/b.mp3", dir.path(), recording (calls));
    // The audio move is still requested even though nothing else can be relocated.
    EXPECT_EQ (calls.moved.size(), 1u);
    EXPECT_TRUE (calls.analysis.empty());
    EXPECT_TRUE (calls.images.empty());
    EXPECT_TRUE (calls.rewrites.empty());

    Calls none;
    // A relative new path: no move is requested, and the track keeps the absolute path set by the
    // previous call.
    relocateTrackFiles (track, "/new/b.mp3", "Music/b.mp3", dir.path(), recording (none));
    EXPECT_TRUE (none.moved.empty());
    EXPECT_EQ (track.filePath, "/new/b.mp3");
}

// The store-backed rewrite on real analysis files: only a file that still names the old path
// is rewritten.
TEST (TrackRelocation, AnalysisFileAudioPathIsRewrittenOnlyFromTheOldPath)
{
    tvtest::TempFolder dir;
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    // Writes a fresh analysis file that holds only an audio path, closes it and returns its path.
    // Each store call returns 0 on success.
    const auto makeDat = [&] (const juce::String& name, const juce::String& audio) {
        const auto path = juce::String (dir.file (name.toStdString()));
        int32_t h = 0;
        EXPECT_EQ (store->create (path, h), 0);
        EXPECT_EQ (store->setAudioPath (h, audio), 0);
        EXPECT_EQ (store->write (h, false), 0);
        store->close (h);
        return path;
    };
    // Returns the stored audio path, or an empty string when the file cannot be opened, so an
    // unreadable file fails the comparison instead of passing silently.
    const auto readAudio = [&] (const juce::String& path) {
        int32_t h = 0;
        juce::String audio;
        if (store->open (path, h, false) == 0)
        {
            store->getAudioPath (h, audio);
            store->close (h);
        }
        return audio;
    };
    struct Case { const char* stored; const char* expected; };
    // Only the first case stores the old path, which is given as the second argument below, so it
    // is the only file expected to change.
    const Case cases[] = { { "/old/a.mp3", "/new/a.mp3" },      // names the old location
                           { "/new/a.mp3", "/new/a.mp3" },      // already the new one
                           { "/other/a.mp3", "/other/a.mp3" } };  // neither: left alone
    int n = 0;
    for (const auto& c : cases)
    {
        const auto path = makeDat ("ANLZ" + juce::String (n++) + ".DAT", c.stored);
        const auto before = juce::File (path).getLastModificationTime();
        // The last two arguments are both the new path; the false flag marks a main analysis file
        // rather than an extension file.
        rewriteAnalysisAudioPath (path, false, "/old/a.mp3", "/new/a.mp3", "/new/a.mp3");
        EXPECT_EQ (readAudio (path), juce::String (c.expected)) << c.stored;
        // When nothing should change, the modification time must also be unchanged. This shows the
        // file was not written at all, not merely rewritten with the same content.
        if (juce::String (c.stored) == c.expected)
            EXPECT_EQ (juce::File (path).getLastModificationTime(), before) << c.stored;
        tvtest::saveArtifact (path.toStdString());
    }
}

// An extension file carries waveform and key sections beside its audio path; rewriting the path
// must keep both sections exactly as they were.
TEST (TrackRelocation, ExtensionFileKeepsItsWaveformAndKeySections)
{
    tvtest::TempFolder dir;
    const auto ext = juce::File (dir.path()).getChildFile ("VANTORM/USBANLZ/P01/0001/ANLZ0000.EXT");
    ASSERT_TRUE (ext.getParentDirectory().createDirectory());
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    ASSERT_EQ (store->create (ext.getFullPathName(), h), 0);
    ASSERT_EQ (store->setAudioPath (h, "/old/a.mp3"), 0);
    // The flag is true here, as in every later store call on this file, to match the extension
    // file passed to rewriteAnalysisAudioPath.
    ASSERT_EQ (store->write (h, true), 0);
    store->close (h);
    // 150 points whose two fields cycle with different periods (32 and 8), so a shifted, reordered
    // or truncated section would not compare equal.
    std::vector<analyzer::WavePoint> wave (150);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = { (uint8_t) (i % 32), (uint8_t) (i % 8) };
    ASSERT_EQ (analyzer::replaceWv3Section (ext.getFullPathName(), wave.data(), (int32_t) wave.size()), 0);
    // Only first, carried[2] and last are set, and only these three fields are compared after the
    // rewrite.
    analyzer::KeyEntry key;
    key.first = 11;
    key.carried[2] = 7;
    key.last = 99;
    ASSERT_EQ (analyzer::replaceKeySection (ext.getFullPathName(), &key, 1), 0);

    rewriteAnalysisAudioPath (ext.getFullPathName(), true, "/old/a.mp3", "/new/a.mp3", "/new/a.mp3");
    tvtest::saveArtifact (ext.getFullPathName().toStdString());

    juce::String audio;
    ASSERT_EQ (store->open (ext.getFullPathName(), h, true), 0);
    store->getAudioPath (h, audio);
    store->close (h);
    EXPECT_EQ (audio, "/new/a.mp3");
    // Room for 200 points, so the reported count of 150 reflects the section itself rather than
    // the buffer size.
    std::vector<analyzer::WavePoint> waveAfter (200);
    uint32_t points = 0;
    ASSERT_EQ (analyzer::readWv3Section (ext.getFullPathName(), waveAfter.data(), 200, points), 0);
    ASSERT_EQ (points, 150u);
    for (size_t i = 0; i < wave.size(); ++i)
        EXPECT_TRUE (waveAfter[i].height == wave[i].height && waveAfter[i].colour == wave[i].colour) << i;
    analyzer::KeyEntry keyAfter;
    uint16_t keys = 0;
    ASSERT_EQ (analyzer::readKeySection (ext.getFullPathName(), &keyAfter, 1, keys), 0);
    ASSERT_EQ (keys, 1);
    EXPECT_EQ (keyAfter.first, 11u);
    EXPECT_EQ (keyAfter.carried[2], 7);
    EXPECT_EQ (keyAfter.last, 99u);
}

// rebaseOntoRoot keeps the path from the marker onward and puts the root in front, drive prefix
// and all discarded. A marker at position 0, or one that differs only in letter case, leaves the
// path unchanged.
TEST (TrackRelocation, RebaseOntoRoot)
{
    EXPECT_EQ (rebaseOntoRoot ("C:/Users/a/Vantorm/tunevault/VANTORM/USBANLZ/T/ANLZ0000.DAT", "VANTORM/USBANLZ", "/lib"),
               "/lib/VANTORM/USBANLZ/T/ANLZ0000.DAT");
    EXPECT_EQ (rebaseOntoRoot ("/VANTORM/USBANLZ/x", "VANTORM/USBANLZ", "/lib"), "/VANTORM/USBANLZ/x");   // marker at 0
    EXPECT_EQ (rebaseOntoRoot ("/a/vantorm/usbanlz/x", "VANTORM/USBANLZ", "/lib"), "/a/vantorm/usbanlz/x"); // case counts
}
}
