/*  library_client_bench: the library-database functions against SQLite on the same work, run by
    hand. Builds a library of 20 000 tracks (200 artists, 400 albums, 20 genres) and a playlist
    of 1 000 entries in a temporary folder, then times, best of several rounds:
      read:  every track through dsqlGetAllContent and resolveTrackSubRows (the cache load),
             against one prepared SELECT over the same rows plus prepared name lookups with the
             same reuse of the previous track's names;
      add:   1 000 tracks appended to the 1 000-entry playlist with dsqlAddMultiTracksToPlaylist,
             against a prepared INSERT in one transaction (the rows removed again between rounds).
      open:  the library controller opening the closed library and loading its caches (status
             bits, My Tags, the path index), against opening the SQLite file, preparing the
             statements and the same read as above.
    Prints each figure and the ratio client / SQLite (below 1: the client is faster).
    Usage: library_client_bench [folder]  */
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/ContentQueries.h"
#include "library/client/DBController.h"
#include "library/client/ListChanges.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Library size; track ids run from 1 to TRACKS.
constexpr int TRACKS = 20000;
// Entries in the playlist at the start, and also the tracks appended in each timed add.
constexpr int ENTRIES = 1000;
// Each figure is the fastest of this many runs.
constexpr int ROUNDS = 7;

// Times work alone, in milliseconds; reset runs after each round outside the timing, so every
// round starts from the same state.
double bestOf (const std::function<void()>& work, const std::function<void()>& reset = {})
{
    // Starts high enough that the first round always replaces it.
    double best = 1e30;
    for (int i = 0; i < ROUNDS; ++i)
    {
        // The steady clock is unaffected by changes to the wall clock.
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double, std::milli> (t1 - t0).count());
        if (reset)
            reset();
    }
    return best;
}

// Deterministic rows, so both stores get identical data: n = 401 lies in folder Artist 1/Album 1,
// with track number 6 and duration 181.
db::RowDataTrack makeTrack (int n)
{
    db::RowDataTrack t;
    t.filePath = "/music/Artist " + juce::String (n % 200) + "/Album " + juce::String (n % 400) + "/";
    t.fileName = "track " + juce::String (n) + ".mp3";
    t.setName ("Title number " + juce::String (n));
    t.comment.setString ("comment " + juce::String (n % 50));
    t.dateAdded = "2026-12-17";
    t.releaseDate = "2020-01-01";
    t.dateCreated = "2026-12-17";
    t.mixName.setString ("Original Mix");
    t.lyricist = "";
    t.duration = uint16_t (180 + n % 200);
    t.trackNumber = n % 12 + 1;
    t.bitrate = 320;
    t.bitDepth = 16;
    t.year = 2020;
    t.fileSize = 8000000 + n;
    t.sampleRate = 44100;
    return t;
}

// Any SQLite result other than OK, DONE or ROW prints the message and ends the program, so no
// figure is taken over a half-built store.
void check (int rc, sqlite3* s, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    {
        std::fprintf (stderr, "sqlite %s: %s\n", what, sqlite3_errmsg (s));
        std::exit (1);
    }
}

// A NULL column yields an empty string; the text is read as UTF-16 and converted with the client's
// own helper.
juce::String text (sqlite3_stmt* st, int column)
{
    const void* p = sqlite3_column_text16 (st, column);
    return p != nullptr ? db::toJuceString (static_cast<const char16_t*> (p)) : juce::String();
}
}

int main (int argc, char** argv)
{
    // The first argument names the work folder; without one, a folder under the system temp
    // directory is used.
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path (argv[1])
                                                  : std::filesystem::temp_directory_path() / "library_client_bench";
    // Leftovers from an earlier run are removed so both stores start empty.
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);

    // ---- the library through Cellar ----
    if (StartupDB ((folder / "datafile.edb").c_str(), (folder / "ExtData.edb").c_str()) != 0 || MstCreatePCDB_ (7, u"1000") != 0)
    {
        // The library could not be started or created, so nothing is measured.
        std::fprintf (stderr, "cannot start the library\n");
        return 1;
    }
    // The rows go in straight through the row interface (the procedures' find-or-add and
    // id search are not what is measured here).
    juce::Array<int32_t> ids;
    {
        // One section and one transaction cover the whole fill.
        db::CellarSection section;
        db::Transaction fill;
        const int32_t zero = 0;
        const int8_t zero8 = 0;
        const int16_t zero16 = 0;
        // Creates 200 artists, 20 genres and 400 albums, all with ids from 1; names count from 0,
        // so id i carries the name i - 1.
        for (int32_t i = 1; i <= 400; ++i)
        {
            const auto a = db::toDatabaseText ("Artist " + juce::String (i - 1)),
                       g = db::toDatabaseText ("Genre " + juce::String (i - 1)),
                       b = db::toDatabaseText ("Album " + juce::String (i - 1));
            // Album i belongs to artist (i - 1) % 200 + 1, e.g. album 201 to artist 1.
            const int32_t albumArtist = (i - 1) % 200 + 1;
            if (i <= 200)
            {
                // Artist row: id, name and an empty third text column.
                const void* artist[] = { &i, a.c_str(), u"" };
                edb_dyn_Insert_ ("djmdArtist", 3, artist);
            }
            if (i <= 20)
            {
                const void* genre[] = { &i, g.c_str() };
                edb_dyn_Insert_ ("djmdGenre", 2, genre);
            }
            // Album row: id, name, album artist, two zero fields and an empty text.
            const void* album[] = { &i, b.c_str(), &albumArtist, &zero, &zero8, u"" };
            edb_dyn_Insert_ ("djmdAlbum", 6, album);
        }
        for (int32_t n = 0; n < TRACKS; ++n)
        {
            const auto t = makeTrack (n);
            // n = 0 gets id 1, artist 1, album 1, genre 1; n = 401 gets artist 2, album 2, genre
            // 2, matching the folder names from makeTrack.
            const int32_t id = n + 1, artist = n % 200 + 1, album = n % 400 + 1, genre = n % 20 + 1, link = 14;
            // The row takes these three as 16-bit values.
            const int16_t length = int16_t (t.duration), depth = int16_t (t.bitDepth), year = int16_t (t.year);
            // The converted texts must outlive the insert, since the value array holds only
            // pointers to them.
            const auto folder = db::toDatabaseText (t.filePath), file = db::toDatabaseText (t.fileName),
                       title = db::toDatabaseText (t.name), comment = db::toDatabaseText (t.comment),
                       date = db::toDatabaseText (t.dateAdded), mix = db::toDatabaseText (t.mixName),
                       release = db::toDatabaseText (t.releaseDate),
                       created = db::toDatabaseText (t.dateCreated);
            // All 50 columns default to empty text; the assignments below overwrite those that the
            // reads use.
            std::vector<const void*> v (50, u"");
            v[0] = &id; v[1] = folder.c_str(); v[2] = file.c_str(); v[4] = title.c_str();
            v[5] = &artist; v[6] = &album; v[7] = &genre; v[8] = &zero; v[9] = &length; v[10] = &t.trackNumber;
            v[11] = &t.bitrate; v[12] = &depth; v[13] = comment.c_str(); v[14] = &zero8; v[15] = &zero8;
            v[16] = &year; v[17] = &zero; v[18] = &zero; v[19] = &zero; v[20] = &zero; v[21] = date.c_str();
            v[22] = &zero8; v[23] = &zero16; v[24] = &zero; v[25] = &zero; v[26] = &zero; v[29] = &t.fileSize;
            v[30] = &zero16; v[31] = &zero; v[32] = mix.c_str(); v[33] = &t.sampleRate; v[34] = &zero8;
            v[35] = &zero8; v[36] = release.c_str(); v[37] = created.c_str(); v[38] = &link;
            // A failed insert ends the program before anything is timed.
            if (edb_dyn_Insert_ ("djmdContent", 50, v.data()) != 0)
            {
                std::fprintf (stderr, "cannot fill the library\n");
                return 1;
            }
            ids.add (id);
        }
        // Commits the fill with result 0.
        fill.finish (0, "bench");
    }
    const int32_t playlist = MstAddPlaylist_ (0, u"bench", 0, 0, 0);
    // Tracks 1 to 1000 fill the playlist, and tracks 1001 to 2000 are what each timed add appends.
    juce::Array<int32_t> first, second;
    for (int i = 0; i < ENTRIES; ++i)
    {
        first.add (ids[i]);
        second.add (ids[ENTRIES + i]);
    }
    // Entries start at position 1, so the timed add below continues at ENTRIES + 1.
    db::dsqlAddMultiTracksToPlaylist (0, playlist, first, ENTRIES, 1);

    size_t readCount = 0;
    // The client read: every track row, then its names resolved with the previous track passed in
    // for reuse.
    const double cellarRead = bestOf ([&] {
        db::TrackRowArray tracks;
        db::dsqlGetAllContent (0, &tracks);
        const db::RowDataTrack* previous = nullptr;
        for (auto* t : tracks)
        {
            db::resolveTrackSubRows (0, *t, previous);
            previous = t;
        }
        // Kept for the count line at the end, to confirm that every track was read.
        readCount = size_t (tracks.size());
    });
    // Undoes one timed add: deletes the playlist's entries, found through its index, whose column
    // 2 exceeds ENTRIES, leaving the original 1000.
    auto removeSecondHalf = [&] {
        db::CellarSection section;
        struct Ctx { int32_t playlist; };
        Ctx ctx { playlist };
        // The key points into ctx, which lives until the delete returns.
        const void* key = &ctx.playlist;
        edb_dyn_Delete_ ("djmdSongPlaylist", "idxMasSongPlaylist",
                         [] (void*, edb_dyn_Row row) -> uint8_t { return db::internalInt32 (row, 2) > ENTRIES; }, nullptr,
                         "=", 1, &key);
    };
    // Only the add is timed; removeSecondHalf runs between rounds.
    const double cellarAdd = bestOf ([&] { db::dsqlAddMultiTracksToPlaylist (0, playlist, second, ENTRIES, ENTRIES + 1); },
                                     removeSecondHalf);
    // Closed so that the controller below opens the library from disk.
    CloseDB();

    // ---- the controller opening the closed library and loading its caches ----
    const juce::String libraryFolder (folder.string());
    std::unique_ptr<db::tunevaultDBController> controller;
    size_t controllerCount = 0;
    const double controllerOpen = bestOf (
        [&] {
            // Each round builds a new controller over the closed library and loads its caches; the
            // reset between rounds destroys it.
            controller = std::make_unique<db::tunevaultDBController> (0, libraryFolder, libraryFolder + "/VANTORM", false, 0);
            bool analysed = false;
            // A failed open is reported, but its time is still recorded.
            if (controller->isOpenFailed() || controller->loadDatabaseLibrary (analysed, true) != 0)
                std::fprintf (stderr, "the controller did not open the library\n");
            // A null track array counts as 0.
            controllerCount = controller->getAllTracks() != nullptr ? size_t (controller->getAllTracks()->size()) : 0;
        },
        [&] { controller.reset(); });

    // ---- the same rows in SQLite ----
    sqlite3* s = nullptr;
    // The SQLite file sits in the same folder, so the final cleanup removes it too.
    check (sqlite3_open ((folder / "bench.sqlite").c_str(), &s), s, "open");
    // The content table mirrors the 50 columns: ID, then C1 to C49 without types.
    std::string columns = "ID INTEGER PRIMARY KEY";
    for (int c = 1; c < 50; ++c)
        columns += ", C" + std::to_string (c);
    check (sqlite3_exec (s, ("CREATE TABLE content (" + columns + ");"
                             "CREATE TABLE artist (ID INTEGER PRIMARY KEY, NAME TEXT, SEARCHSTR TEXT);"
                             "CREATE TABLE genre (ID INTEGER PRIMARY KEY, NAME TEXT);"
                             "CREATE TABLE album (ID INTEGER PRIMARY KEY, NAME TEXT, ALBUMARTISTID INTEGER, IMAGEID INTEGER,"
                             " COMPILATION INTEGER, SEARCHSTR TEXT);"
                             "CREATE TABLE songplaylist (PLAYLISTID INTEGER, CONTENTID INTEGER, TRACKNO INTEGER);"
                             "CREATE INDEX songplaylist_list ON songplaylist (PLAYLISTID);")
                                .c_str(),
                         nullptr, nullptr, nullptr),
           s, "schema");
    // The whole fill runs in one transaction, as the Cellar fill does.
    check (sqlite3_exec (s, "BEGIN", nullptr, nullptr, nullptr), s, "begin");
    {
        sqlite3_stmt* art = nullptr;
        sqlite3_stmt* gen = nullptr;
        sqlite3_stmt* alb = nullptr;
        // Each insert is prepared once and reset after each step.
        sqlite3_prepare_v2 (s, "INSERT INTO artist VALUES (?, ?, '')", -1, &art, nullptr);
        sqlite3_prepare_v2 (s, "INSERT INTO genre VALUES (?, ?)", -1, &gen, nullptr);
        sqlite3_prepare_v2 (s, "INSERT INTO album VALUES (?, ?, ?, 0, 0, '')", -1, &alb, nullptr);
        // Same ids and names as the Cellar fill.
        for (int i = 1; i <= 400; ++i)
        {
            const std::string a = "Artist " + std::to_string (i - 1), g = "Genre " + std::to_string (i - 1),
                              b = "Album " + std::to_string (i - 1);
            if (i <= 200)
            {
                sqlite3_bind_int (art, 1, i);
                sqlite3_bind_text (art, 2, a.c_str(), -1, SQLITE_TRANSIENT);
                check (sqlite3_step (art), s, "artist");
                sqlite3_reset (art);
            }
            if (i <= 20)
            {
                sqlite3_bind_int (gen, 1, i);
                sqlite3_bind_text (gen, 2, g.c_str(), -1, SQLITE_TRANSIENT);
                check (sqlite3_step (gen), s, "genre");
                sqlite3_reset (gen);
            }
            sqlite3_bind_int (alb, 1, i);
            sqlite3_bind_text (alb, 2, b.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int (alb, 3, (i - 1) % 200 + 1);
            check (sqlite3_step (alb), s, "album");
            sqlite3_reset (alb);
        }
        sqlite3_finalize (art);
        sqlite3_finalize (gen);
        sqlite3_finalize (alb);
        // One placeholder per column, 50 in all.
        std::string q = "INSERT INTO content VALUES (?";
        for (int c = 1; c < 50; ++c)
            q += ",?";
        q += ")";
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2 (s, q.c_str(), -1, &ins, nullptr);
        for (int n = 0; n < TRACKS; ++n)
        {
            const auto t = makeTrack (n);
            // Reset and cleared before each row, so any column left unbound is NULL.
            sqlite3_reset (ins);
            sqlite3_clear_bindings (ins);
            sqlite3_bind_int (ins, 1, n + 1);
            // Parameters count from 1, so column c binds at c + 1; the direct int binds already
            // use that number, e.g. parameter 6 is column 5, the artist.
            auto bindText = [&] (int column, const juce::String& v) {
                sqlite3_bind_text (ins, column + 1, v.toRawUTF8(), -1, SQLITE_TRANSIENT);
            };
            bindText (1, t.filePath);
            bindText (2, t.fileName);
            bindText (4, t.name);
            sqlite3_bind_int (ins, 6, n % 200 + 1);
            sqlite3_bind_int (ins, 7, n % 400 + 1);
            sqlite3_bind_int (ins, 8, n % 20 + 1);
            sqlite3_bind_int (ins, 10, t.duration);
            sqlite3_bind_int (ins, 11, t.trackNumber);
            sqlite3_bind_int (ins, 12, t.bitrate);
            sqlite3_bind_int (ins, 13, t.bitDepth);
            bindText (13, t.comment);
            sqlite3_bind_int (ins, 17, t.year);
            bindText (21, t.dateAdded);
            sqlite3_bind_int (ins, 30, t.fileSize);
            bindText (32, t.mixName);
            sqlite3_bind_int (ins, 34, t.sampleRate);
            bindText (36, t.releaseDate);
            bindText (37, t.dateCreated);
            // Column 38 gets the same value as v[38] in the Cellar rows.
            sqlite3_bind_int (ins, 39, 14);
            check (sqlite3_step (ins), s, "content");
        }
        sqlite3_finalize (ins);
        sqlite3_stmt* add = nullptr;
        // Mirrors the 1000 starting entries: track i at position i of playlist 1.
        sqlite3_prepare_v2 (s, "INSERT INTO songplaylist VALUES (1, ?, ?)", -1, &add, nullptr);
        for (int i = 0; i < ENTRIES; ++i)
        {
            sqlite3_bind_int (add, 1, i + 1);
            sqlite3_bind_int (add, 2, i + 1);
            check (sqlite3_step (add), s, "entry");
            sqlite3_reset (add);
        }
        sqlite3_finalize (add);
    }
    check (sqlite3_exec (s, "COMMIT", nullptr, nullptr, nullptr), s, "commit");

    sqlite3_stmt* all = nullptr;
    sqlite3_stmt* artistById = nullptr;
    sqlite3_stmt* genreById = nullptr;
    sqlite3_stmt* albumById = nullptr;
    // Prepared outside the timed read; their preparation is timed separately below.
    sqlite3_prepare_v2 (s, "SELECT * FROM content ORDER BY ID", -1, &all, nullptr);
    sqlite3_prepare_v2 (s, "SELECT NAME FROM artist WHERE ID = ?", -1, &artistById, nullptr);
    sqlite3_prepare_v2 (s, "SELECT NAME FROM genre WHERE ID = ?", -1, &genreById, nullptr);
    sqlite3_prepare_v2 (s, "SELECT NAME, ALBUMARTISTID, COMPILATION FROM album WHERE ID = ?", -1, &albumById, nullptr);
    // Reuses a prepared statement: reset, bind the id, then return the name, or empty text when no
    // row is found.
    auto lookUp = [&] (sqlite3_stmt* st, int id) {
        sqlite3_reset (st);
        sqlite3_bind_int (st, 1, id);
        return sqlite3_step (st) == SQLITE_ROW ? text (st, 0) : juce::String();
    };
    size_t sqliteCount = 0;
    // Mirrors the client read: every row decoded into a track object, then the names resolved.
    const double sqliteRead = bestOf ([&] {
        db::TrackRowArray tracks;
        sqlite3_reset (all);
        while (sqlite3_step (all) == SQLITE_ROW)
        {
            auto* t = tracks.add (new db::RowDataTrack());
            t->id = sqlite3_column_int (all, 0);
            t->filePath = text (all, 1);
            t->fileName = text (all, 2);
            t->setName (text (all, 4));
            t->artist.id = sqlite3_column_int (all, 5);
            t->album.id = sqlite3_column_int (all, 6);
            t->genre.id = sqlite3_column_int (all, 7);
            t->bpm = sqlite3_column_int (all, 8);
            t->duration = uint16_t (sqlite3_column_int (all, 9));
            t->trackNumber = sqlite3_column_int (all, 10);
            t->bitrate = sqlite3_column_int (all, 11);
            t->bitDepth = uint16_t (sqlite3_column_int (all, 12));
            t->comment.setString (text (all, 13));
            t->year = uint16_t (sqlite3_column_int (all, 16));
            t->dateAdded = text (all, 21);
            t->analysisFilePath = text (all, 27);
            t->fileSize = sqlite3_column_int (all, 29);
            t->mixName.setString (text (all, 32));
            t->sampleRate = sqlite3_column_int (all, 33);
            t->releaseDate = text (all, 36);
            t->dateCreated = text (all, 37);
            t->contentLink = sqlite3_column_int (all, 38);
            // These columns are decoded and discarded, so the read also pays for their text
            // conversion.
            for (int c : { 40, 41, 42, 43, 47, 48 })
                (void) text (all, c);
        }
        const db::RowDataTrack* previous = nullptr;
        for (auto* t : tracks)
        {
            // Same reuse as the client: when the album id repeats from the previous track, the
            // whole album, artist name included, is copied instead of looked up.
            if (previous != nullptr && previous->album.id == t->album.id)
                t->album = previous->album;
            else
            {
                sqlite3_reset (albumById);
                sqlite3_bind_int (albumById, 1, t->album.id);
                if (sqlite3_step (albumById) == SQLITE_ROW)
                {
                    t->album.setName (text (albumById, 0));
                    t->album.albumArtist.id = sqlite3_column_int (albumById, 1);
                    // The album artist's name comes from the artist table, through the same
                    // lookup.
                    t->album.albumArtist.setName (lookUp (artistById, t->album.albumArtist.id));
                }
            }
            if (previous != nullptr && previous->artist.id == t->artist.id)
                t->artist.name = previous->artist.name;
            else
                t->artist.setName (lookUp (artistById, t->artist.id));
            if (previous != nullptr && previous->genre.id == t->genre.id)
                t->genre.name = previous->genre.name;
            else
                t->genre.setName (lookUp (genreById, t->genre.id));
            previous = t;
        }
        // Count for the final check line.
        sqliteCount = size_t (tracks.size());
    });
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2 (s, "INSERT INTO songplaylist VALUES (1, ?, ?)", -1, &add, nullptr);
    // Each round appends tracks 1001 to 2000 at positions 1001 to 2000 in one transaction; between
    // rounds, entries past position 1000 are deleted again.
    const double sqliteAdd = bestOf (
        [&] {
            sqlite3_exec (s, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < ENTRIES; ++i)
            {
                sqlite3_reset (add);
                sqlite3_bind_int (add, 1, ENTRIES + i + 1);
                sqlite3_bind_int (add, 2, ENTRIES + i + 1);
                check (sqlite3_step (add), s, "add");
            }
            check (sqlite3_exec (s, "COMMIT", nullptr, nullptr, nullptr), s, "commit");
        },
        [&] { sqlite3_exec (s, "DELETE FROM songplaylist WHERE TRACKNO > 1000", nullptr, nullptr, nullptr); });
    // Statements are finalized before the connection closes.
    for (auto* st : { all, artistById, genreById, albumById, add })
        sqlite3_finalize (st);
    sqlite3_close (s);
    // Opening the file and preparing the statements, the part the read above does not time.
    const double sqliteOpen = bestOf ([&] {
        // Each round opens a fresh connection, prepares the four read statements and closes it
        // again, without reading rows.
        sqlite3* o = nullptr;
        sqlite3_open ((folder / "bench.sqlite").c_str(), &o);
        sqlite3_stmt* st[4] = {};
        sqlite3_prepare_v2 (o, "SELECT * FROM content ORDER BY ID", -1, &st[0], nullptr);
        sqlite3_prepare_v2 (o, "SELECT NAME FROM artist WHERE ID = ?", -1, &st[1], nullptr);
        sqlite3_prepare_v2 (o, "SELECT NAME FROM genre WHERE ID = ?", -1, &st[2], nullptr);
        sqlite3_prepare_v2 (o, "SELECT NAME, ALBUMARTISTID, COMPILATION FROM album WHERE ID = ?", -1, &st[3], nullptr);
        for (auto* x : st)
            sqlite3_finalize (x);
        sqlite3_close (o);
    });
    // Removes both stores before printing.
    std::filesystem::remove_all (folder);

    std::printf ("library_client_bench: %d tracks, playlist of %d + %d entries, best of %d rounds\n", TRACKS, ENTRIES,
                 ENTRIES, ROUNDS);
    std::printf ("%-44s %10s %10s %8s\n", "work", "client ms", "SQLite ms", "ratio");
    std::printf ("%-44s %10.2f %10.2f %8.2f\n", "read all tracks with their names", cellarRead, sqliteRead,
                 cellarRead / sqliteRead);
    std::printf ("%-44s %10.2f %10.2f %8.2f\n", "add 1000 tracks to a 1000-entry playlist", cellarAdd, sqliteAdd,
                 cellarAdd / sqliteAdd);
    // The SQLite figure for opening is the open time plus the read time, because the controller's
    // open includes loading every track.
    std::printf ("%-44s %10.2f %10.2f %8.2f\n", "open the library and load the caches", controllerOpen,
                 sqliteOpen + sqliteRead, controllerOpen / (sqliteOpen + sqliteRead));
    // Each count equals TRACKS when every read returned all rows.
    std::printf ("tracks read: client %zu, controller %zu, SQLite %zu\n", readCount, controllerCount, sqliteCount);
    return 0;
}
