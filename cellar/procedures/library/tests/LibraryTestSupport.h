/*
 * Helpers for the library tests: TrackRefs carries the side-row ids a track refers to, addTrack
 * fills every other MstAddContent_ argument with fixed values, and contentInfo calls
 * MstGetContentInfo_ and turns each returned text into a std::string through take.
 */
#pragma once
// Short forms of the library's long procedures for the tests.
#include <cstdint>

#include "cellar/testing/CellarTestDb.h"

namespace cellartest
{
/** The references of a track (ids of its side rows). */
struct TrackRefs
{
    // Zero means no side row, the same value the modify procedures store for an empty name.
    int32_t artist = 0, album = 0, genre = 0, remixer = 0, label = 0, orgArtist = 0, key = 0, composer = 0,
            image = 0;
    int8_t color = 0;
};

/** A library track with the fields these tests look at. */
inline int32_t addTrack (const char16_t* folder, const char16_t* file, const char16_t* title, TrackRefs r = {})
{
    // Everything but folder, file, title and the references is fixed, so tracks made here differ
    // only in those.
    return MstAddContent_ (folder, file, u"SHORT", title, r.artist, r.album, r.genre, 12600, 301, 4, 256, 24,
                           u"a comment", 2, 3, 1999, r.remixer, r.label, r.orgArtist, r.key, u"2024-05-06",
                           r.color, 12, r.image, 7, 0, u"/anlz/a.dat", u"SEARCH", 654321, 2, r.composer,
                           u"Original Mix", 48000, 1, 64, u"1999-01-01", u"2023-12-31", 5, u"", u"ON", u"",
                           u"comment for the service", u"a", u"b", u"3", u"Writer", u"code");
}

// Tracks made with only a title share folder and file name.
inline int32_t addTrack (const char16_t* title) { return addTrack (u"/music/", u"file.mp3", title); }
}

namespace cellartest
{
/** Every out-parameter of MstGetContentInfo_, texts taken over ("(null)" for null). */
struct ContentInfo
{
    // The 99 defaults make an output that the call did not write stand out.
    int16_t status = 99;
    std::string folderPath, fileNameL, fileNameS, title, artist, album, albumArtist, genre, comment, remixer, label,
        orgArtist, key, stockDate, colorComment, imagePath, analysisDataPath, searchStr, composer, subtitle,
        releaseDate, dateCreated;
    std::string reserved[9];
    int8_t compilation = 99, fileType = 99, rating = 99, disableQuantize = 99, analysed = 99;
    int16_t length = 99, bitDepth = 99, releaseYear = 99, djPlayCount = 99, discNo = 99;
    int32_t bpm = 99, trackNo = 99, bitRate = 99, fileSize = 99, sampleRate = 99, contentLink = 99;
};

inline ContentInfo contentInfo (int32_t id)
{
    ContentInfo i;
    char16_t* t[22];
    char16_t* r[9];
    for (auto*& p : t)
        p = reinterpret_cast<char16_t*> (1);   // must be overwritten
    for (auto*& p : r)
        p = reinterpret_cast<char16_t*> (1);
    // status is the call's return value; a missing id gives -1 with an error text, as the scenario
    // test shows.
    i.status = MstGetContentInfo_ (id, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &i.compilation, &t[7], &i.bpm,
                                   &i.length, &i.trackNo, &i.bitRate, &i.bitDepth, &t[8], &i.fileType, &i.rating,
                                   &i.releaseYear, &t[9], &t[10], &t[11], &t[12], &t[13], &t[14], &i.djPlayCount,
                                   &t[15], &t[16], &t[17], &i.fileSize, &i.discNo, &t[18], &t[19], &i.sampleRate,
                                   &i.disableQuantize, &i.analysed, &t[20], &t[21], &i.contentLink, &r[0], &r[1],
                                   &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8]);
    // Listed in the order of t's slots in the call above, so t[n] is stored in *texts[n].
    std::string* const texts[22] = { &i.folderPath, &i.fileNameL, &i.fileNameS, &i.title, &i.artist, &i.album,
                                     &i.albumArtist, &i.genre, &i.comment, &i.remixer, &i.label, &i.orgArtist, &i.key,
                                     &i.stockDate, &i.colorComment, &i.imagePath, &i.analysisDataPath, &i.searchStr,
                                     &i.composer, &i.subtitle, &i.releaseDate, &i.dateCreated };
    for (int n = 0; n < 22; ++n)
        *texts[n] = take (t[n]);
    for (int n = 0; n < 9; ++n)
        i.reserved[n] = take (r[n]);
    return i;
}
}
