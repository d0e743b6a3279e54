/*
 * Holds one opened file for several ReaderOwners: the decoder picked by the path's ending, an
 * optional SampleRateConverter, and beat grids. A critical section guards open, the grid fields,
 * the path and the owner list. Beat grids change in two steps: setPendingBeatGrid stages a grid
 * and commitPendingBeatGrid installs it. read serves frames through the converter when one exists,
 * otherwise straight from the decoder. Owners are counted, so the last one to leave deletes the
 * record.
 */
#include "engine/reader/SharedFileReader.h"
#include "engine/reader/FileReadAac.h"
#include "engine/reader/FileReadMp4.h"
#include "engine/reader/FileReadCdda.h"
#include "engine/reader/FileReadMp3.h"
#include "engine/reader/FileReadAiff.h"
#include "engine/reader/FileReadWav.h"
#include "engine/reader/SampleRateConverter.h"
#include <algorithm>

namespace common
{
SharedFileReader::SharedFileReader() = default;

SharedFileReader::~SharedFileReader()
{
    const juce::ScopedLock sl (lock);
    // The converter goes before the reader because it holds a raw pointer to the reader and
    // unregisters from it in its destructor; clear keeps the same order.
    converter.reset();
    reader.reset();
    beatGrid = nullptr;
    pendingBeatGrid = nullptr;
    owners.clear();
    path.clear();
}

void SharedFileReader::clear()
{
    path.clear();
    converter.reset();
    reader.reset();
    beatGrid = nullptr;
}

bool SharedFileReader::open (const juce::String& p, int beatCount, const db::BeatGridEntry* beats, int targetRate)
{
    const juce::ScopedLock sl (lock);
    // Opening drops any staged grid, so a grid meant for the previous file is never committed to
    // this one.
    pendingBeatGrid = nullptr;
    std::unique_ptr<AbstractFileReader> r;
    if (p.isEmpty())
    {
        r = std::make_unique<FileReadCdda>();
        beatGrid = nullptr;
    }
    else
    {
        // Upper-casing makes the ending test ignore letter case, so "Song.mp3" picks the MP3
        // reader.
        const auto upper = p.toUpperCase();
        if (upper.endsWith (".WAV"))
            r = std::make_unique<FileReadWav>();
        else if (upper.endsWith (".MP3"))
            r = std::make_unique<FileReadMp3>();
        else if (upper.endsWith (".AAC"))
            r = std::make_unique<FileReadAac>();
        else if (upper.endsWith (".M4A") || upper.endsWith (".MP4"))
            r = std::make_unique<FileReadMp4>();
        else if (upper.endsWith (".AIF") || upper.endsWith (".AIFF"))
            r = std::make_unique<FileReadAiff>();
        // An unknown ending leaves r null and fails like a failed open, with the record emptied.
        if (r == nullptr || ! r->openFile (p))
        {
            clear();
            return false;
        }
        if (beatCount != 0 && beats != nullptr)
            beatGrid = new BeatPositionControl (beatCount, beats);
    }
    reader = std::move (r);
    path = p;
    // A converter is added only for a non-zero target that differs from the file's rate, for
    // example a 44100 file wanted at 48000.
    if (targetRate != 0 && targetRate != reader->getOutputSampleRate())
    {
        converter = std::make_unique<SampleRateConverter>();
        converter->setSource (reader.get(), (unsigned) targetRate);
    }
    else
        converter.reset();
    return true;
}

void SharedFileReader::setPendingBeatGrid (const db::BeatGridEntry* beats, int count)
{
    if (beats == nullptr || count == 0)
        return;
    // The grid is built before the lock is taken, so its construction does not hold the lock.
    BeatPositionControl::Ptr grid (new BeatPositionControl (count, beats));
    const juce::ScopedLock sl (lock);
    pendingBeatGrid = grid;
}

void SharedFileReader::commitPendingBeatGrid()
{
    const juce::ScopedLock sl (lock);
    if (pendingBeatGrid != nullptr)
    {
        if (pendingBeatGrid != beatGrid)
            beatGrid = pendingBeatGrid;
        pendingBeatGrid = nullptr;
    }
}

BeatPositionControl::Ptr SharedFileReader::getBeatGrid() const
{
    const juce::ScopedLock sl (lock);
    return beatGrid;
}

BeatPositionControl::Ptr SharedFileReader::getPendingBeatGrid() const
{
    const juce::ScopedLock sl (lock);
    return pendingBeatGrid;
}

juce::String SharedFileReader::getPath() const
{
    const juce::ScopedLock sl (lock);
    return path;
}

void SharedFileReader::read (int start, EngineFrame* destination, uint32_t count)
{
    if (destination == nullptr)
        return;
    if (converter != nullptr)
    {
        // Pieces of MAX_READ match the converter's largest single read.
        for (uint32_t done = 0; done < count;)
        {
            const uint32_t piece = std::min (count - done, SampleRateConverter::MAX_READ);
            converter->read (start + (int) done, destination + done, piece);
            done += piece;
        }
    }
    else if (reader != nullptr)
    {
        // Without a converter, frames before 0 are silence.
        if (start >= 0)
            reader->read ((uint32_t) start, destination, count);
        else
            clearFrames (destination, count);
    }
    else
        clearFrames (destination, count);
}

void SharedFileReader::addOwner (ReaderOwner* owner)
{
    const juce::ScopedLock sl (lock);
    // A repeated owner is ignored, so one removeOwner call always removes it.
    if (std::find (owners.begin(), owners.end(), owner) == owners.end())
        owners.push_back (owner);
}

bool SharedFileReader::removeOwner (ReaderOwner* owner)
{
    const juce::ScopedLock sl (lock);
    owners.erase (std::remove (owners.begin(), owners.end(), owner), owners.end());
    return owners.empty();
}
}
