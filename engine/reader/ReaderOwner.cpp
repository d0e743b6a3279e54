/*
 * Ties one user to a SharedFileReader record. openFile builds and opens a new record and registers
 * this owner on it; detach unregisters and deletes the record when this was its last owner. The
 * getters answer from the record's converter or decoder, with 0 or empty values when nothing is
 * open. A target rate of 0 is replaced after opening by the rate the frames actually come in.
 */
#include "engine/reader/ReaderOwner.h"
#include "engine/reader/SampleRateConverter.h"
#include "engine/reader/SharedFileReader.h"

namespace common
{
ReaderOwner::ReaderOwner (int targetRate) : targetSampleRate (targetRate) {}

ReaderOwner::~ReaderOwner()
{
    detach();
}

int ReaderOwner::read (uint32_t, EngineFrame*, int)
{
    return 0;
}

int ReaderOwner::reserved()
{
    return 0;
}

void ReaderOwner::detach()
{
    if (shared == nullptr)
        return;
    // shared is cleared before removeOwner, so this owner never keeps a pointer to a record that
    // may be deleted here.
    auto* s = shared;
    shared = nullptr;
    if (s->removeOwner (this))
        delete s;
}

bool ReaderOwner::openFile (const juce::String& path, int beatCount, const db::BeatGridEntry* beats)
{
    // Detaching first means a failed open leaves this owner closed rather than on the old file.
    detach();
    if (path.isNotEmpty())
    {
        const juce::File f (path);
        // The size check runs before any decoder is built; the empty path (CD audio) skips it.
        if (f.existsAsFile() && f.getSize() >= (juce::int64) 2147483648LL)
            return false;
    }
    // Held in a unique_ptr, so a failed open deletes the record before anything points at it.
    auto record = std::make_unique<SharedFileReader>();
    if (! record->open (path, beatCount, beats, targetSampleRate))
        return false;
    shared = record.release();
    shared->addOwner (this);
    // With a converter, frames come at its output rate; otherwise they come at the decoder's
    // output rate.
    if (targetSampleRate == 0)
    {
        if (auto* c = shared->getConverter())
            targetSampleRate = (int) c->getOutputRate();
        else if (auto* r = shared->getReader())
            targetSampleRate = r->getOutputSampleRate(); // the rate its frames come in
    }
    return true;
}

uint32_t ReaderOwner::getTotalFrames() const
{
    if (shared == nullptr)
        return 0;
    if (auto* c = shared->getConverter())
        return c->getOutputLength();
    if (auto* r = shared->getReader())
        return r->getTotalFrames();
    return 0;
}

int ReaderOwner::getSampleRate() const
{
    // Answers the decoder's own rate, which can differ from the target rate frames are delivered
    // in.
    if (shared != nullptr)
        if (auto* r = shared->getReader())
            return r->getSampleRate();
    return targetSampleRate;
}

int ReaderOwner::getBitsPerSample() const
{
    auto* r = getDecoder();
    return r != nullptr ? r->getBitsPerSample() : 0;
}

int ReaderOwner::getBitRate() const
{
    auto* r = getDecoder();
    return r != nullptr ? r->getBitRate() : 0;
}

AbstractFileReader* ReaderOwner::getDecoder() const
{
    return shared != nullptr ? shared->getReader() : nullptr;
}

juce::String ReaderOwner::getFilePath() const
{
    return shared != nullptr ? shared->getPath() : juce::String();
}

BeatPositionControl::Ptr ReaderOwner::getBeatGrid() const
{
    return shared != nullptr ? shared->getBeatGrid() : nullptr;
}
}
