/*
 * Implements one deck: a background thread opens tracks into a PcmReader, the audio thread renders
 * from it through a stretcher, and control calls move position, speed, cues and loops. Loads and
 * unloads are numbered commands posted to the deck thread, and a track is published under deckLock
 * only if no later command came while the file opened. render holds deckLock for the whole block,
 * pulls stretched frames in chunks via ReaderSource, adds metronome clicks on beats and stores the
 * new position. Transport, jog, search and sync calls end in applySpeed or handSpeed, which set
 * the stretcher speed; cue and loop calls keep CueTable slots, the active looper and the loop
 * cutter in step.
 */
#include "engine/playengine/Player.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessage.h"
#include "app/core/Logging.h"
#include "engine/playengine/BeatGridLookup.h"
#include "engine/reader/SharedFileReader.h"
#include "platform/ThreadPriority.h"
#include <algorithm>
#include <cmath>

namespace playengine
{
namespace
{
// Jog speeds whose magnitude is at or below this count as not moving.
constexpr float MOVING = 1.1920929e-7f;
constexpr uint32_t NO_POINT = CueSlot::NO_POINT;

std::atomic<int> deckCounter { 0 };

juce::String nextThreadName()
{
    // Hands out numbers 0..1001, then starts over at 0; the compare-exchange loop keeps two decks
    // built at once from getting the same number.
    int n = deckCounter.load();
    while (! deckCounter.compare_exchange_weak (n, n >= 1001 ? 0 : n + 1)) {}
    return "Player:" + juce::String (n);
}

// The three click sounds: 16-bit stereo 44100 Hz WAV data made once per deck (decaying tone
// bursts; the first, shortest one is the high click).
juce::MemoryBlock makeClickWav (int frames, double hz, double decayFrames)
{
    // Writes a standard RIFF header: size field of 36 plus the data bytes, a 16-byte PCM format
    // chunk with 2 channels, 4 bytes per frame for byte rate and block alignment, and 16 bits per
    // sample.
    juce::MemoryOutputStream out;
    const int dataBytes = frames * 4;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < frames; ++i)
    {
        // An exponential decay times a linear ramp that reaches zero at the last frame, so each
        // burst ends silent; the 20000 peak stays inside the 16-bit range, and the same sample
        // goes to both channels.
        const double env = std::exp (-(double) i / decayFrames) * (1.0 - (double) i / frames);
        const auto v = (int16_t) std::lround (20000.0 * env * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0));
        out.writeShort (v);
        out.writeShort (v);
    }
    return out.getMemoryBlock();
}

// Per click: length in frames, tone frequency, and the maximum sample length in seconds handed to
// SamplerSound.
constexpr int CLICK_FRAMES[3] = { 1856, 4411, 4337 };
constexpr double CLICK_HZ[3] = { 2000.0, 1000.0, 1500.0 };
constexpr double CLICK_SECONDS[3] = { 42.0, 100.0, 98.0 };
}

//==============================================================================
/** The deck's reader as the stretcher's source; the deck lock is held whenever it is used. */
class Player::ReaderSource : public dsp::FrameSource
{
public:
    explicit ReaderSource (Player& p) noexcept : player (p) {}

    void readFrames (int first, EngineFrame* dest, int count) override
    {
        // No reader or a negative start frame yields silence for the whole request.
        if (player.reader == nullptr || first < 0)
        {
            clearFrames (dest, (size_t) count);
            return;
        }
        player.reader->read ((uint32_t) first, dest, count);
    }
    int getTotalFrames() override
    {
        const uint32_t total = player.reader == nullptr ? 0 : player.reader->getTotalFrames();
        // Clamped to the int range the stretcher works in.
        return (int) std::min<uint32_t> (total, 0x7FFFFFFFu);
    }
    void setReverse (bool r) override
    {
        if (player.reader != nullptr)
            player.reader->setReverse (r);
    }

private:
    Player& player;
};

/** A load or unload command, numbered; a load carries its own copy of the request. */
class Player::LoadCommand : public common::CommonMessage
{
public:
    LoadCommand (int kind, const LoadRequest& r, uint32_t number)
        : common::CommonMessage (kind, 0, 0, 0), request (r), generation (number) {}
    LoadRequest request;
    uint32_t generation;
};

//==============================================================================
Player::Player (int deckNumber)
    : AbstractInputDevice (deckNumber), juce::Thread (nextThreadName()), loopCutter (*this)
{
    // Everything the deck thread and render use is built before startThread at the end.
    source = std::make_unique<ReaderSource> (*this);
    blockBuffer.reset (allocateFrames (PLAYER_CHUNK_FRAMES));
    autoBeatLoop = std::make_unique<AutoBeatLoop> (*this);
    quantizedAutoBeatLoop = std::make_unique<AutoBeatLoopQuantize> (*this);
    loopCutter.reset();

    juce::WavAudioFormat wav;
    for (int i = 0; i < 3; ++i)
    {
        auto data = makeClickWav (CLICK_FRAMES[i], CLICK_HZ[i], CLICK_FRAMES[i] / 4.0);
        // The stream keeps its own copy of the WAV data and is deleted with the reader, or by
        // createReaderFor if opening fails.
        clickReaders[i].reset (wav.createReaderFor (new juce::MemoryInputStream (data, true), true));
    }
    metronome.addVoice (new juce::SamplerVoice());
    metronome.setCurrentPlaybackSampleRate (sampleRate);
    int type = 0;
    // The click type comes from the settings when they exist, else 0.
    if (auto* settings = ApplicationSettings::getInstance())
        type = settings->getIntValue ("selectMetronome", 0);
    selectMetronome (type);

    startThread (platform::threadPriority (1));
}

Player::~Player()
{
    // loaded is cleared first so render outputs silence, and the thread is stopped before any
    // member it uses is destroyed.
    loaded = false;
    stopDeckThread();
    const juce::ScopedLock sl (deckLock);
    stretcher.setReader (nullptr);
    stretcher.setLooper (nullptr);
    // The readers refer to cue slots; they go first.
    reader.reset();
    spareReader.reset();
}

//==============================================================================
void Player::post (int kind)
{
    if (kind == PLAYER_COMMAND_LOAD_FILE)
        engineTrace ("send PLAYER_COMMAND_LOAD_FILE");
    else if (kind == PLAYER_COMMAND_EXIT)
        engineTrace ("send PLAYER_COMMAND_EXIT");
    // EXIT carries no number; UNLOAD takes the next command number, superseding any pending load.
    // LOAD_FILE only traces here, as postLoad posts that command itself.
    if (kind == PLAYER_COMMAND_EXIT)
        postMessage (new common::CommonMessage (kind, 0, 0, 0));
    else if (kind == PLAYER_COMMAND_UNLOAD)
        postMessage (new LoadCommand (kind, {}, ++latestCommand));
}

void Player::postLoad (const LoadRequest& r)
{
    auto command = std::make_unique<LoadCommand> (PLAYER_COMMAND_LOAD_FILE, r, 0);
    post (PLAYER_COMMAND_LOAD_FILE);
    // The number is taken after the command is built; from here on this load is the latest
    // command.
    command->generation = ++latestCommand;
    postMessage (command.release());
}

void Player::load (const LoadRequest& r)
{
    engineTrace ("call Player::load() %d [%s]", deviceId, r.path.toRawUTF8());
    // The copy is swapped into request under the lock; the previous request ends up in copy and is
    // destroyed after the lock is released.
    LoadRequest copy (r);
    // loaded is cleared at once so render goes silent until doLoad publishes the new track.
    loading = true;
    stateChanged = true;
    loaded = false;
    {
        const juce::ScopedLock sl (deckLock);
        std::swap (request, copy);
        exitLoop();
        // A paused deck sits at the back cue of the new track; a playing one does not.
        atBackCue = ! playing;
    }
    postLoad (r);
}

void Player::unload()
{
    loaded = false;
    {
        const juce::ScopedLock sl (deckLock);
        exitLoop();
        atBackCue = false;
    }
    post (PLAYER_COMMAND_UNLOAD);
}

void Player::run()
{
    while (! threadShouldExit())
    {
        // Blocks until a message arrives; EXIT and threadShouldExit are the only ways out.
        auto message = waitForMessage (-1);
        if (message == nullptr)
            continue;
        switch (message->getKind())
        {
            case PLAYER_COMMAND_LOAD_FILE:
                engineTrace ("rcv  PLAYER_COMMAND_LOAD_FILE");
                // The dynamic_cast skips a message of this kind that is not a LoadCommand.
                if (auto* command = dynamic_cast<LoadCommand*> (message.get()))
                    doLoad (command->request, command->generation);
                break;
            case PLAYER_COMMAND_UNLOAD:
                if (auto* command = dynamic_cast<LoadCommand*> (message.get()))
                    doUnload (command->generation);
                break;
            case PLAYER_COMMAND_EXIT:
                engineTrace ("rcv  PLAYER_COMMAND_EXIT");
                return;
            default:
                break;
        }
    }
}

void Player::stopDeckThread()
{
    if (! isThreadRunning())
        return;
    engineTrace ("stop %s", getThreadName().toRawUTF8());
    // Pending loads are dropped, and EXIT is posted to wake the thread from waitForMessage.
    clearMessages();
    signalThreadShouldExit();
    post (PLAYER_COMMAND_EXIT);
    // Up to ten traced waits of 100 ms come before the unbounded wait.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (waitForThreadToExit (100))
            return;
        juce::Thread::sleep (10);
        engineTrace ("%s closing[%d]...", getThreadName().toRawUTF8(), attempt);
    }
    // The members the thread uses are about to go: it is never left running.
    engineTrace ("%s closing TIMEOUT...", getThreadName().toRawUTF8());
    waitForThreadToExit (-1);
}

void Player::doLoad (const LoadRequest& r, uint32_t generation)
{
    // A command older than the latest is dropped before the current track is touched.
    if (generation != latestCommand.load())
        return; // superseded by a later load or unload
    // The current track leaves the deck (render goes silent) and its reader is kept for reuse.
    auto track = takeReader (generation, false);
    uint32_t rate = 0;
    {
        const juce::ScopedLock sl (deckLock);
        rate = sampleRate;
    }
    // The reader is reused (its 24 MiB ring is made once), unless the rate changed. The open
    // may take long: no lock is held until the track is published.
    if (track == nullptr || (uint32_t) track->getTargetSampleRate() != rate)
        track = std::make_unique<common::PcmReader> (juce::String(), (int) rate, 5);
    track->open (r.path, r.getBeatCount(), r.getBeats());

    // Made before the lock so no allocation happens while render may be waiting on it.
    auto emptySlots = CueTable::makeEmptySlots();
    {
        const juce::ScopedLock sl (deckLock);
        if (generation != latestCommand.load())
        {
            // A later command came while the file opened: this track is never shown.
            spareReader = std::move (track);
            return;
        }
        // Cues set while the file opened belong to no track: the slots start empty.
        cues.swapAll (emptySlots);
        currentSlot = 0;
        reader = std::move (track);
        stretcher.setReader (source.get());
        applySpeed (true);
        position = 0;
        // Position and the reader's fetch both start at frame 0.
        reader->requestPosition (0);
        loaded = true;
        stateChanged = true;
        loading = false;
    }
}

void Player::doUnload (uint32_t generation)
{
    // The closed reader is parked in spareReader for the next doLoad to reuse.
    spareReader = takeReader (generation, true);
}

std::unique_ptr<common::PcmReader> Player::takeReader (uint32_t generation, bool unloading)
{
    // Under the lock the render loses the reader and the slots (it is silent from then on);
    // the reader is closed and the slots freed outside it.
    std::unique_ptr<common::PcmReader> taken;
    auto oldSlots = CueTable::makeEmptySlots();
    {
        const juce::ScopedLock sl (deckLock);
        exitLoop();
        std::swap (taken, reader);
        cues.swapAll (oldSlots);
        currentSlot = 0;
        if (activeLooper != nullptr)
            activeLooper->reset();
        activeLooper = nullptr;
        stretcher.setLooper (nullptr);
        stretcher.setReader (nullptr);
        loopCutter.reset();
        // Only an unload that is still the latest command clears loading; a load queued behind it
        // keeps loading set.
        if (unloading && generation == latestCommand.load())
            loading = false;
    }
    if (taken == nullptr)
        taken = std::move (spareReader);
    if (taken != nullptr)
    {
        taken->close();
        // Preloads belonging to the old slots are removed from the reader once it is closed.
        for (auto& slot : oldSlots)
            taken->removePreload (slot.get());
    }
    return taken;
}

//==============================================================================
void Player::setSampleRate (uint32_t rate)
{
    // Unchanged rates and rates above 192000 are ignored. A zero rate is stored but leaves
    // secondsPerFrame at its previous value.
    if (rate == sampleRate || rate > 192000)
        return;
    bool reload = false;
    LoadRequest stored;
    {
        const juce::ScopedLock sl (deckLock);
        sampleRate = rate;
        if (rate != 0)
            secondsPerFrame = 1.0f / (float) rate;
        // A loaded track is reloaded from the stored request; doLoad builds a new reader when the
        // old one's target rate differs.
        if (reader != nullptr && loaded)
        {
            loaded = false;
            exitLoop();
            reload = true;
            stored = request;
        }
        metronome.setCurrentPlaybackSampleRate (rate);
    }
    if (reload)
        postLoad (stored);
}

void Player::changeBufferSize (int n)
{
    n = std::max (n, 1);
    // Buffers are allocated before the lock and the old ones freed after it is released, since sl
    // is destroyed before left and right. n below 1 becomes 1.
    std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
    const juce::ScopedLock sl (deckLock);
    stretcher.setMaxBlock (n);
    std::swap (metronomeLeft, left);
    std::swap (metronomeRight, right);
}

uint32_t Player::lastFrame() const
{
    const uint32_t total = getTotalFrames();
    // NO_POINT when nothing is loaded, otherwise the index of the final frame.
    return total == 0 ? NO_POINT : total - 1;
}

void Player::render (EngineFrame* out, int deviceFrames, int n)
{
    const juce::ScopedLock sl (deckLock);
    // A beat grid set by setTrackBeatInfo is committed here, on the audio thread, at the start of
    // a block.
    if (beatGridChanged.exchange (false) && reader != nullptr && reader->getSharedFile() != nullptr)
        reader->getSharedFile()->commitPendingBeatGrid();

    // Silence until the track is published and the reader has data at the position.
    if (! (loaded && reader != nullptr && reader->isDataReady (position)))
    {
        clearFrames (out, (size_t) std::max (n, 0));
        return;
    }
    // Search jumps and quantized auto-beat loop checks happen once per block, before any audio is
    // produced.
    searchBlock();
    if (playing && activeLooper != nullptr && activeLooper == quantizedAutoBeatLoop.get())
        activeLooper->checkBlock();

    stretcher.setBlockFrames (n);
    const int64_t oldPosition = position;
    int64_t pos = position;
    // The stretcher runs in pieces of at most PLAYER_CHUNK_FRAMES through blockBuffer, each
    // continuing from the position the previous one returned: 1000 frames with a chunk size of 256
    // would take passes of 256, 256, 256 and 232.
    for (int done = 0; done < n;)
    {
        const int chunk = std::min (PLAYER_CHUNK_FRAMES, n - done);
        pos = stretcher.process (chunk, blockBuffer.get(), (int) pos);
        std::copy (blockBuffer.get(), blockBuffer.get() + chunk, out + done);
        done += chunk;
    }
    renderMetronome (out, n, oldPosition, pos);
    // The new position is clamped to 0..lastFrame; a negative stretcher position, as in reverse
    // past the start, becomes 0.
    position = pos < 0 ? 0 : (uint32_t) std::min<int64_t> (pos, (int64_t) lastFrame());
}

void Player::renderMetronome (EngineFrame* out, int n, int64_t oldPosition, int64_t newPosition)
{
    // No clicks while the metronome is off or before changeBufferSize has sized the buffers for n
    // frames.
    if (! metronomeOn || (int) metronomeLeft.size() < n || (int) metronomeRight.size() < n)
        return;
    int offset = 0;
    // A touched jog in any mode other than 1 counts as scratching, and no click is triggered then.
    const bool scratching = jogTouched && jogMode != 1;
    if (playing && ! scratching)
    {
        const int64_t end = std::min<int64_t> (newPosition, (int64_t) lastFrame());
        int64_t start = oldPosition;
        const auto& slot = cues[currentSlot];
        // A loop wrap during the block leaves end below start; the beat is then looked for from
        // the loop's in point.
        if (slot.loopActive && end < start && slot.hasInPoint())
            start = slot.inPoint;
        if (newPosition >= 0 && start < end)
        {
            // The block's start frame is turned into ms, the first beat at or after it is found,
            // and that beat is turned back into a frame to test against the block.
            const auto ms = (uint32_t) ((float) start * secondsPerFrame * 1000.0f);
            const uint32_t beat = findBeatTime (ms, true);
            const auto beatFrame = (int64_t) ((double) sampleRate * beat * 0.001);
            if (start <= beatFrame && beatFrame < end)
            {
                metronome.noteOn (1, 74, metronomeLevel);
                // The click is placed at its beat inside the block: with n 512 and the beat 100
                // frames before end, offset is 412 and the synth's 100 rendered frames are added
                // to out[412..511].
                if (end - beatFrame < n)
                    offset = (int) (n - (end - beatFrame));
            }
        }
    }
    // The synth still renders when no beat fell in the block, so a click begun earlier plays out.
    std::fill (metronomeLeft.begin(), metronomeLeft.begin() + n, 0.0f);
    std::fill (metronomeRight.begin(), metronomeRight.begin() + n, 0.0f);
    float* channels[2] = { metronomeLeft.data(), metronomeRight.data() };
    juce::AudioBuffer<float> buffer (channels, 2, n - offset);
    metronome.renderNextBlock (buffer, noMidi, 0, n - offset);
    for (int i = offset; i < n; ++i)
    {
        out[i].v[0] += metronomeLeft[(size_t) (i - offset)];
        out[i].v[1] += metronomeRight[(size_t) (i - offset)];
    }
}

//==============================================================================
void Player::play (bool keepBackCue)
{
    const juce::ScopedLock sl (deckLock);
    // play (false) also clears the back-cue flag; deckLock is reentrant, so setPlaying can take it
    // again.
    setPlaying (true);
    if (! keepBackCue)
        setToBackCue (false);
}

void Player::pause()
{
    const juce::ScopedLock sl (deckLock);
    setPlaying (false);
}

void Player::setPlaying (bool on)
{
    const juce::ScopedLock sl (deckLock);
    playing = on;
    applySpeed (true);
    // With a cue loop active, pausing disarms both loop directions and resuming arms the one
    // matching the transport.
    if (cues[currentSlot].loopActive)
    {
        if (! playing)
            stretcher.setBothLoops (false);
        else
            followTransportLoop();
    }
}

void Player::followTransportLoop()
{
    // Looping is disarmed while paused or while the jog is held; otherwise only the direction of
    // play is armed.
    if (! playing || jogTouched)
        stretcher.setBothLoops (false);
    else if (reverse)
        stretcher.setReverseLoop (true);
    else
        stretcher.setForwardLoop (true);
}

void Player::setReverse (bool on)
{
    const juce::ScopedLock sl (deckLock);
    reverse = on;
    applySpeed (false);
    if (cues[currentSlot].loopActive)
        followTransportLoop();
}

void Player::setToBackCue (bool on)
{
    // The flag can only be true while paused; each change is traced.
    const bool value = on && ! playing;
    if (value != atBackCue)
        engineTrace ("Player::setToBackCue %d", (int) value);
    atBackCue = value;
}

void Player::setTempo (float percent, bool apply)
{
    const juce::ScopedLock sl (deckLock);
    // Clamped to ±100 %: 8 gives a speed of 1.08 once applied.
    tempo = juce::jlimit (-100.0f, 100.0f, percent);
    if (apply)
        applySpeed (false);
}

void Player::setMasterTempo (bool on)
{
    const juce::ScopedLock sl (deckLock);
    masterTempo = on;
    updateStretchMode();
}

void Player::setQuantize (bool on)
{
    const juce::ScopedLock sl (deckLock);
    quantize = on;
}

void Player::setPosition (uint32_t frames)
{
    const juce::ScopedLock sl (deckLock);
    const uint32_t total = getTotalFrames();
    // Frames past the end land on the last frame; the reader is asked to fetch at the new
    // position.
    position = frames < total ? frames : lastFrame();
    if (reader != nullptr)
        reader->requestPosition (position);
}

void Player::setPositionLocked (uint32_t frames)
{
    const juce::ScopedLock sl (deckLock);
    setPosition (frames);
    setToBackCue (false);
}

void Player::requestReadAtPosition()
{
    const juce::ScopedLock sl (deckLock);
    // A fetch is requested only when data at the position is not already buffered.
    if (reader != nullptr && ! reader->isDataReady (position))
        reader->requestPosition (position);
}

bool Player::canSeek (uint32_t frame)
{
    const juce::ScopedLock sl (deckLock);
    return reader != nullptr && frame < reader->getTotalFrames() && reader->isDataReady (frame);
}

//==============================================================================
void Player::handSpeed (double speed, bool immediate)
{
    stretcher.setSpeed (speed, immediate);
}

void Player::applySpeed (bool immediate)
{
    const juce::ScopedLock sl (deckLock);
    // Search overrides the transport speed until stopSearch.
    if (search.on)
    {
        handSpeed (searchSpeed(), false);
        return;
    }
    // Paused gives base 0. Unless jogMode is 1, a held jog or a jog speed larger in magnitude than
    // base keeps the jog's speed: with tempo -50 (base 0.5) a jog speed of 0.8 wins and nothing
    // changes here.
    const float base = playing ? 1.0f + tempo / 100.0f : 0.0f;
    if (jogMode != 1 && (jogTouched || std::abs (base) < std::abs (jogSpeed)))
        return;
    handSpeed (base * (reverse ? -1.0f : 1.0f), immediate);
}

bool Player::inCueScratch() const noexcept
{
    // Back-cue scratch: paused at the back cue, jogMode not 1, and the jog held or moving.
    return atBackCue && ! playing && jogMode != 1 && (jogTouched || std::abs (jogSpeed) > MOVING);
}

bool Player::parkedAtCue() const noexcept
{
    // Parked: paused at the back cue, and either jogMode 1 or the jog released and still.
    return atBackCue && ! playing && (jogMode == 1 || (! jogTouched && std::abs (jogSpeed) <= MOVING));
}

void Player::jogSpeedUpdate()
{
    // The faster of transport and jog drives the deck: while playing with the jog free, a
    // transport speed larger than the jog speed is kept, otherwise the jog speed is applied
    // directly.
    if (playing && ! jogTouched && std::abs (1.0f + tempo / 100.0f) > std::abs (jogSpeed))
        applySpeed (false);
    else
        handSpeed (jogSpeed, false);
    // At the back cue, once the jog stops scratching, the deck returns to cue slot 0.
    if (atBackCue && ! inCueScratch())
        callCue (0, isLooping (false), true);
}

void Player::applyBend()
{
    const float sign = reverse ? -1.0f : 1.0f;
    // Bend is six times the ring speed, capped at ±42 % and signed by direction: ring 2 at tempo 0
    // forward gives bend 12 and speed 1.12.
    bend = juce::jlimit (-42.0f, 42.0f, jogRingSpeed * 6.0f) * sign;
    handSpeed (((tempo + bend) / 100.0f + 1.0f) * sign, false);
}

void Player::updateStretchMode()
{
    // Key lock applies only with masterTempo on, and then only when the jog is free and still, the
    // ring is turning, or jogMode is 1.
    const bool keyLock = masterTempo
                         && ((! jogTouched && std::abs (jogSpeed) < MOVING) || std::abs (jogRingSpeed) > MOVING || jogMode == 1);
    stretchMode = keyLock ? 1 : 0;
    stretcher.setMode (stretchMode);
}

void Player::setJogRingSpeed (float s)
{
    const juce::ScopedLock sl (deckLock);
    // Ignored while parked at the back cue; input is clamped to ±4.
    if (parkedAtCue())
        return;
    s = juce::jlimit (-4.0f, 4.0f, s);
    // While playing, in jogMode 1 or in cue play, the ring bends the speed (applied only while
    // playing); otherwise the ring input drives the deck as a jog speed.
    if (playing || jogMode == 1 || inCuePlay())
    {
        jogSpeed = 0.0f;
        jogRingSpeed = s;
        updateStretchMode();
        if (playing)
            applyBend();
    }
    else
    {
        jogSpeed = s;
        jogRingSpeed = 0.0f;
        updateStretchMode();
        jogSpeedUpdate();
    }
}

void Player::setJogSpeed (float s)
{
    const juce::ScopedLock sl (deckLock);
    // In jogMode 1 a parked deck ignores the jog. Input is clamped to ±16.
    if (jogMode == 1 && parkedAtCue())
        return;
    s = juce::jlimit (-16.0f, 16.0f, s);
    // jogMode 2, or jogMode 0 outside cue play, makes the input a jog speed; otherwise a playing
    // deck takes it as a bend and a paused one ignores it. A bend from 16 would be 96 % before the
    // ±42 cap.
    if ((jogMode == 0 && ! inCuePlay()) || jogMode == 2)
    {
        jogSpeed = s;
        jogRingSpeed = 0.0f;
        updateStretchMode();
        jogSpeedUpdate();
    }
    else if (playing)
    {
        jogSpeed = 0.0f;
        jogRingSpeed = s;
        updateStretchMode();
        applyBend();
    }
}

void Player::touchJog (bool t)
{
    const juce::ScopedLock sl (deckLock);
    jogTouched = t;
    updateStretchMode();
    // Outside jogMode 0, or in cue play, the transport speed is recomputed; in jogMode 0 the jog
    // rules decide.
    if (jogMode != 0 || inCuePlay())
        applySpeed (false);
    else
        jogSpeedUpdate();
    // On release the jog speed is cleared and the transport speed, reversed if needed, is set
    // directly.
    if (! t)
    {
        jogSpeed = 0.0f;
        handSpeed ((playing ? 1.0f + tempo / 100.0f : 0.0f) * (reverse ? -1.0f : 1.0f), false);
    }
    if (cues[currentSlot].loopActive)
        followTransportLoop();
}

void Player::setJogMode (uint32_t m)
{
    const juce::ScopedLock sl (deckLock);
    if (m == jogMode)
        return;
    // Switching to jogMode 1 during a back-cue scratch returns the deck to cue slot 0 first.
    if (m == 1 && inCueScratch())
        callCue (0, isLooping (false), true);
    jogMode = m;
    if (m != 0 || inCuePlay())
        applySpeed (false);
    else
        jogSpeedUpdate();
}

void Player::setSyncRatio (float r)
{
    const juce::ScopedLock sl (deckLock);
    syncRatio = r;
    // tempo follows the ratio: 1.05 gives 5 %.
    tempo = (r - 1.0f) * 100.0f;
    // A paused deck keeps its speed (0, or the jog's): a ratio must not set it moving.
    if (playing)
        handSpeed ((r + bend / 100.0f) * (reverse ? -1.0f : 1.0f), false);
}

void Player::jogRingInSync (float s, float r)
{
    const juce::ScopedLock sl (deckLock);
    if (! playing)
        return;
    updateStretchMode();
    jogRingSpeed = s;
    jogSpeed = 0.0f;
    const float sign = reverse ? -1.0f : 1.0f;
    bend = juce::jlimit (-42.0f, 42.0f, s * 6.0f) * sign;
    // Like applyBend but based on the sync ratio: r 1.02 and ring 1 give bend 6 and speed (2 + 6)
    // / 100 + 1 = 1.08 forward.
    handSpeed ((((r - 1.0f) * 100.0f + bend) / 100.0f + 1.0f) * sign, false);
}

void Player::setTempoFromFader (bool on)
{
    const juce::ScopedLock sl (deckLock);
    tempoFromFader = on;
}

float Player::getSpeedRatio (bool includeBend) const
{
    const juce::ScopedLock sl (deckLock);
    // A fader-driven deck reports 1 + tempo / 100, a synced one syncRatio; bend is added on
    // request.
    return (tempoFromFader ? 1.0f + tempo / 100.0f : syncRatio) + (includeBend ? bend / 100.0f : 0.0f);
}

bool Player::notifyJump (int frames)
{
    const juce::ScopedLock sl (deckLock);
    return stretcher.notifyJump (frames);
}

//==============================================================================
double Player::searchSpeed() const noexcept
{
    // Row 0 plays at transport speed; other rows play forward at 1.0 between jumps and stop at the
    // track edge in the search direction.
    if (search.row == 0)
        return playing ? (reverse ? -1.0 : 1.0) : 0.0;
    if (search.backward && position == 0)
        return 0.0;
    if (! search.backward && position >= lastFrame())
        return 0.0;
    return 1.0;
}

void Player::startSearch (int direction, int row)
{
    const juce::ScopedLock sl (deckLock);
    setToBackCue (false);
    // An active cue loop stays armed only for row 0.
    if (cues[currentSlot].loopActive)
        stretcher.setBothLoops (row == 0);
    if (row < 0 || row > 6)
        return;
    const bool backward = direction != 0;
    // Repeating the running search changes nothing.
    if (search.on && search.backward == backward && search.row == row)
        return;
    search.on = true;
    search.backward = backward;
    search.row = row;
    handSpeed (searchSpeed(), true);
    if (row != 0)
    {
        const float rate = (float) sampleRate;
        // Step and play length are SEARCH_TABLE seconds times the rate: column 0 is the play
        // length, column 1 the forward step and column 2 the backward step.
        search.step = (int) (rate * SEARCH_TABLE[row][backward ? 2 : 1]);
        search.playLength = (int) (rate * SEARCH_TABLE[row][0]);
        // The first jump happens now only when none is pending.
        if (search.nextJump == -1)
            searchJump (position);
    }
    else
    {
        search.nextJump = -1;
    }
}

void Player::searchJump (int64_t from)
{
    // A jump before the start parks at frame 0 and one past the end at the last frame, both
    // stopping the deck and ending the jumps; otherwise the next jump is due playLength frames
    // later, no later than the last frame.
    const int64_t t = from + search.step;
    const int64_t last = (int64_t) lastFrame();
    if (t < 0)
    {
        setPosition (0);
        handSpeed (0.0, true);
        search.nextJump = -1;
    }
    else if (t <= last)
    {
        setPosition ((uint32_t) t);
        search.nextJump = (int) std::min<int64_t> (t + search.playLength, last);
    }
    else
    {
        setPosition ((uint32_t) last);
        handSpeed (0.0, true);
        search.nextJump = -1;
    }
}

void Player::searchBlock()
{
    // Called from render once per block: a jump is due once the position reaches nextJump.
    if (search.on && search.nextJump != -1 && (int64_t) position >= (int64_t) search.nextJump)
        searchJump (position);
}

void Player::stopSearch()
{
    const juce::ScopedLock sl (deckLock);
    search.on = false;
    search.nextJump = -1;
    if (cues[currentSlot].loopActive && playing && ! jogTouched)
        followTransportLoop();
    // The skip-play speed would otherwise stay on a paused deck.
    applySpeed (false);
}

//==============================================================================
void Player::setTrackBeatInfo (int count, const db::BeatGridEntry* entries)
{
    const juce::ScopedLock sl (deckLock);
    // The grid is stored as pending and committed by the next render; with no reader only the flag
    // is set.
    if (reader != nullptr && reader->getSharedFile() != nullptr)
        reader->getSharedFile()->setPendingBeatGrid (entries, count);
    beatGridChanged = true;
}

void Player::getBufferInfo (int& aheadFrames, int& behindFrames, uint32_t& positionFrame) const
{
    const juce::ScopedLock sl (deckLock);
    // Outputs start at 0 so a deck with no reader still reports defined values.
    aheadFrames = behindFrames = 0;
    positionFrame = 0;
    if (reader != nullptr)
        reader->getBufferInfo (aheadFrames, behindFrames, positionFrame);
}

juce::String Player::getFilePath() const
{
    const juce::ScopedLock sl (deckLock);
    return loaded && reader != nullptr ? reader->getFilePath() : juce::String();
}

uint32_t Player::getTotalFrames() const
{
    const juce::ScopedLock sl (deckLock);
    return reader == nullptr ? 0 : reader->getTotalFrames();
}

common::BeatPositionControl::Ptr Player::getBeatGrid() const
{
    const juce::ScopedLock sl (deckLock);
    // Only a loaded deck reports a grid.
    return loaded && reader != nullptr ? reader->getBeatGrid() : nullptr;
}

bool Player::hasBeatGrid() const
{
    auto grid = getBeatGrid();
    return grid != nullptr && grid->getCount() > 0;
}

uint32_t Player::findBeatTime (uint32_t ms, bool next) const
{
    auto grid = getBeatGrid();
    if (grid == nullptr)
        return 0;
    const int i = next ? BeatGridLookup::atOrAfter (*grid, ms) : BeatGridLookup::nearest (*grid, ms);
    // Returns 0 both without a grid and for a beat at time 0; next picks the first beat at or
    // after ms, otherwise the nearest.
    return i < 0 ? 0 : grid->getEntries()[i].time;
}

int Player::beatBpmNearest (uint32_t ms) const
{
    auto grid = getBeatGrid();
    const int i = grid == nullptr ? -1 : BeatGridLookup::nearest (*grid, ms);
    return i < 0 ? 0 : grid->getEntries()[i].tempo;
}

int Player::beatBpmBefore (uint32_t ms) const
{
    auto grid = getBeatGrid();
    const int i = grid == nullptr ? -1 : BeatGridLookup::before (*grid, ms);
    return i < 0 ? 0 : grid->getEntries()[i].tempo;
}

uint32_t Player::positionMs() const
{
    const juce::ScopedLock sl (deckLock);
    if (sampleRate == 0)
        return 0;
    // Uses secondsPerFrame, which setSampleRate updates with the rate.
    return (uint32_t) ((double) position * 1000.0 * secondsPerFrame);
}

bool Player::isQuantizeActive() const
{
    // Quantize needs both the switch and a non-empty beat grid.
    return quantize && hasBeatGrid();
}

//==============================================================================
CueDescriptor Player::getCue (int slot) const
{
    const juce::ScopedLock sl (deckLock);
    const auto& c = cues[slot];
    return { c.path, (int) c.inPoint, (int) c.outPoint };
}

void Player::setCueIn (int s, uint32_t p)
{
    const juce::ScopedLock sl (deckLock);
    // Nothing happens if the point is unchanged.
    if (p == cues[s].inPoint)
        return;
    const bool looping = cues[currentSlot].loopActive;
    // During a loop, a new in point only moves the slot's in point; the slot object is kept.
    if (looping && p != NO_POINT)
    {
        cues[s].inPoint = p;
        return;
    }
    if (p == NO_POINT)
    {
        // Clearing while on a hot cue first copies that cue's points and loop state into slot 0
        // and makes slot 0 current; clearing slot 0 during its loop ends the loop. Slot s is then
        // emptied and the back-cue flag cleared.
        if (currentSlot != 0)
        {
            auto& current = cues[currentSlot];
            auto main = current.hasInPoint() ? CueTable::makeWithIn (0, current.inPoint, current.path) : CueTable::makeEmpty (0);
            main->outPoint = current.outPoint;
            main->loopActive = current.loopActive;
            current.loopActive = false;
            cues.set (std::move (main), reader.get());
            currentSlot = 0;
        }
        else if (s == 0 && looping)
        {
            exitLoop();
        }
        cues.set (CueTable::makeEmpty (s), reader.get());
        setToBackCue (false);
        return;
    }
    // The new slot carries the loaded file's path; setting slot 0 while paused puts the deck at
    // its back cue.
    cues.set (CueTable::makeWithIn (s, p, reader != nullptr ? reader->getFilePath() : juce::String()), reader.get());
    if (s == 0)
        setToBackCue (true);
}

void Player::setCueOutPosition (int s, uint32_t out)
{
    const juce::ScopedLock sl (deckLock);
    auto& c = cues[s];
    if (out == c.outPoint)
        return;
    // An out point needs an in point; otherwise the call is traced and ignored.
    if (! c.hasInPoint())
    {
        engineTrace ("[Err] setCueOutPosition: NO_INPOINT");
        return;
    }
    c.outPoint = out;
}

bool Player::setCuePosition (int s, const CueDescriptor& cue, AutoBeatLength length)
{
    const juce::ScopedLock sl (deckLock);
    int in = cue.in, out = cue.out;
    // An out point of 0 is treated as none.
    if (out == 0)
    {
        debugPrintf ("Player::setCuePosition - Anyone set 0 for LOOP OUT point!");
        out = -1;
    }
    if (s == 0 && out != -1)
    {
        // A slot 0 loop must meet the minimum length; one that cannot be adjusted makes the call
        // fail.
        out = checkAndAdjustLoopOut (in, out, true);
        if (out == -1)
            return false;
    }
    // An unchanged slot 0 reports false.
    if (s == 0 && (int) cues[0].inPoint == in && (int) cues[0].outPoint == out)
        return false;
    setCueIn (s, (uint32_t) in);
    setCueOutPosition (s, (uint32_t) out);
    if (s == 0)
    {
        if (out != -1)
        {
            // A slot 0 loop makes the plain auto-beat looper active, resetting a running one, with
            // length 8/1 when none is given; clearing the out point stops a running looper.
            if (activeLooper != nullptr && activeLooper->isRunning (true))
                activeLooper->reset();
            activeLooper = autoBeatLoop.get();
            stretcher.setLooper (activeLooper);
            const auto len = length == AUTO_BEAT_NONE ? AutoBeatLength { 8, 1 } : length;
            autoBeatLoop->setLoop (in, out, len.numerator, len.denominator);
        }
        else if (activeLooper != nullptr && activeLooper->isRunning (false))
        {
            activeLooper->reset();
        }
    }
    // Lets the reader fetch at the position if it does not hold it.
    requestReadAtPosition();
    return true;
}

void Player::callCue (int s, bool e, bool r)
{
    const juce::ScopedLock sl (deckLock);
    // Moving to another slot ends the old slot's loop and resets a running looper.
    if (s != currentSlot)
    {
        cues[currentSlot].loopActive = false;
        currentSlot = s;
        if (activeLooper != nullptr && activeLooper->isRunning (true))
            activeLooper->reset();
    }
    auto& slot = cues[s];
    if (reader != nullptr)
        reader->setCurrentCue (&slot);
    // A slot without an in point cues to frame 0.
    const int d = slot.hasInPoint() ? (int) slot.inPoint : 0;
    stretcher.setBothLoops (false);
    stretcher.setLoopIn (d);
    // A stored out point is kept only if it passes the minimum loop length; otherwise the slot's
    // loop is off.
    int o = slot.hasOutPoint() ? checkAndAdjustLoopOut (d, (int) slot.outPoint, false) : -1;
    if (o == -1)
    {
        slot.loopActive = false;
    }
    else
    {
        slot.loopActive = e;
        stretcher.setLoopOut (o);
        // e arms the loop in the transport direction; r then copies a hot cue's loop into slot 0
        // and, for any slot, resets the loop cutter to it.
        if (e)
        {
            stretcher.setBothLoops (true);
            followTransportLoop();
            if (r)
            {
                if (s > 0)
                    setCuePosition (0, { slot.path, d, o }, AUTO_BEAT_NONE);
                loopCutter.setLoop (d, o, 0, true);
            }
        }
    }
    // The deck then jumps to the cue; the back-cue flag sets only if paused.
    setPosition ((uint32_t) d);
    setToBackCue (true);
}

void Player::registerHotCue (int s)
{
    const juce::ScopedLock sl (deckLock);
    // Copies the current slot's points into slot s; a current slot without an in point, or s equal
    // to it, is traced and ignored.
    const auto current = getCue (currentSlot);
    if (current.in == -1)
        engineTrace ("[Err] registerHotCue: NO_RESISTERED_CUE");
    else if (s == currentSlot)
        engineTrace ("[Err] registerHotCue: SAME_CUE");
    else
        setCuePosition (s, current, AUTO_BEAT_NONE);
}

//==============================================================================
bool Player::isLooping (bool includeAuto) const
{
    const juce::ScopedLock sl (deckLock);
    // includeAuto also counts a running looper; otherwise only the current slot's cue loop counts.
    if (includeAuto && activeLooper != nullptr && activeLooper->isRunning (true))
        return true;
    return cues[currentSlot].loopActive;
}

bool Player::hasValidLoop() const
{
    const juce::ScopedLock sl (deckLock);
    const auto& c = cues[currentSlot];
    return c.hasInPoint() && c.hasOutPoint() && c.inPoint < c.outPoint;
}

void Player::startLoop()
{
    const juce::ScopedLock sl (deckLock);
    // The loop moves to slot 0, which becomes current and is handed to the reader.
    cues[currentSlot].loopActive = false;
    cues[0].loopActive = true;
    currentSlot = 0;
    stretcher.setBothLoops (true);
    followTransportLoop();
    if (reader != nullptr)
        reader->setCurrentCue (&cues[0]);
}

void Player::exitLoop()
{
    const juce::ScopedLock sl (deckLock);
    cues[currentSlot].loopActive = false;
    if (activeLooper != nullptr)
        activeLooper->reset();
    stretcher.setBothLoops (false);
}

bool Player::setLoopIn (uint32_t in)
{
    const juce::ScopedLock sl (deckLock);
    cues.set (CueTable::makeWithIn (0, in, reader != nullptr ? reader->getFilePath() : juce::String()), reader.get());
    return stretcher.setLoopIn ((int) in);
}

bool Player::setLoopOut (uint32_t out)
{
    const juce::ScopedLock sl (deckLock);
    cues[0].outPoint = out;
    stretcher.setLoopOut ((int) out);
    // Fade is on only when the auto-beat length is at least one beat: 1/2 gives no fade, 2/1 does.
    const bool fade = autoBeatLength.numerator >= autoBeatLength.denominator;
    stretcher.setLoopFade (fade);
    return fade;
}

int Player::checkAndAdjustLoopOut (int in, int out, bool trace)
{
    // Loops of at least MIN_CUE_LOOP_FRAMES pass. A shorter one fails under quantize; otherwise it
    // is stretched to exactly MIN_CUE_LOOP_FRAMES if that still ends before the track end, else
    // -1.
    if (out - in >= MIN_CUE_LOOP_FRAMES)
        return out;
    if (quantize)
    {
        if (trace)
            debugPrintf ("%s - %d", "playengine::Player::checkAndAdjustLoopOut", 1);
        return -1;
    }
    if ((int64_t) in + MIN_CUE_LOOP_FRAMES < (int64_t) getTotalFrames())
    {
        if (trace)
            debugPrintf ("%s - %d", "playengine::Player::checkAndAdjustLoopOut", 1);
        return in + MIN_CUE_LOOP_FRAMES;
    }
    debugPrintf ("%s - %d", "playengine::Player::checkAndAdjustLoopOut", 100);
    return -1;
}

void Player::moveLoopOut (uint32_t out)
{
    const juce::ScopedLock sl (deckLock);
    // Only moves a running cue loop's out point, and only to a new frame after the in point.
    if (! isLooping (false) || out == NO_POINT)
        return;
    auto& c = cues[currentSlot];
    if (out == c.outPoint || out <= c.inPoint)
        return;
    const int adjusted = checkAndAdjustLoopOut ((int) c.inPoint, (int) out, true);
    if (adjusted == -1)
        return;
    // A running looper is reset before the cue takes the new out point, and the loop cutter is
    // reset to slot 0's in point and the new out.
    if (activeLooper != nullptr && activeLooper->isRunning (false))
        activeLooper->reset();
    c.outPoint = (uint32_t) adjusted;
    stretcher.setLoopOut (adjusted);
    loopCutter.setLoop ((int) cues[0].inPoint, adjusted, 0, true);
}

bool Player::setAutoBeatLoop (AutoBeatLength length)
{
    const juce::ScopedLock sl (deckLock);
    // A zero numerator or denominator is rejected.
    if (length.numerator * length.denominator == 0)
        return false;
    autoBeatLength = length;
    // Denominator 255 stores the length without starting a loop and reports false.
    if (length.denominator == 255)
        return false;
    bool ok = false;
    if (isLooping (false))
    {
        // During a cue loop with an idle looper, the deck jumps to the loop's in point so the
        // looper starts there, then returns to where it was; the width then follows the new
        // length.
        if (activeLooper != nullptr && ! activeLooper->isRunning (false))
        {
            const uint32_t saved = position;
            setPositionLocked (cues[currentSlot].inPoint);
            stretcher.setLooper (activeLooper);
            activeLooper->start (length.numerator, length.denominator);
            setPositionLocked (saved);
        }
        ok = activeLooper != nullptr && activeLooper->changeWidth (length.numerator, length.denominator);
    }
    else
    {
        // Without a loop, the quantized looper is used when quantize is active, otherwise the
        // plain one.
        activeLooper = isQuantizeActive() ? static_cast<AutoBeatLoop*> (quantizedAutoBeatLoop.get()) : autoBeatLoop.get();
        stretcher.setLooper (activeLooper);
        ok = activeLooper->start (length.numerator, length.denominator);
    }
    if (ok)
        loopCutter.setLoop ((int) cues[0].inPoint, activeLooper->getCurrentOut(), 0, true);
    return ok;
}

bool Player::doLoopDouble()
{
    const juce::ScopedLock sl (deckLock);
    // Doubling and cutting act only on a running cue loop.
    return isLooping (false) && loopCutter.doDouble();
}

bool Player::doLoopCutter()
{
    const juce::ScopedLock sl (deckLock);
    return isLooping (false) && loopCutter.doCutter();
}

bool Player::setCutAppliedLoop (int in, int out, int s)
{
    const juce::ScopedLock sl (deckLock);
    const uint32_t totalFrames = getTotalFrames();
    if (totalFrames > 0x7FFFFFFFu)
        debugPrintf ("CastERR at %s: value=0x%x", "playengine::Player::setCutAppliedLoop", (unsigned) totalFrames);
    const int64_t total = totalFrames;
    // Rejects an in point outside the track, within two frames of its end, or not before out; out
    // is then clamped to the last frame and length-checked.
    if (in < 0 || in >= total - 2 || in >= out)
    {
        debugPrintf ("%s - %d", "playengine::Player::setCutAppliedLoop", 100);
        return false;
    }
    if (out >= total)
        out = (int) (total - 1);
    out = checkAndAdjustLoopOut (in, out, false);
    const auto& slot = cues[s];
    // An unchanged loop or one that fails the length check gives false.
    if (out == -1 || ((int) slot.inPoint == in && (int) slot.outPoint == out))
        return false;
    if (activeLooper != nullptr)
        activeLooper->reset();
    setCuePosition (s, { slot.path, in, out }, AUTO_BEAT_NONE);
    // With r false, slot 0 and the loop cutter are not rewritten.
    callCue (s, true, false);
    return true;
}

//==============================================================================
void Player::setMetronomeLevel (int code)
{
    const juce::ScopedLock sl (deckLock);
    // Codes 2, 1 and 0 switch the metronome on at full, three-quarter and half level; any other
    // code switches it off.
    switch (code)
    {
        case 2: metronomeLevel = 1.0f; metronomeOn = true; break;
        case 1: metronomeLevel = 0.75f; metronomeOn = true; break;
        case 0: metronomeLevel = 0.5f; metronomeOn = true; break;
        default: metronomeLevel = 0.0f; metronomeOn = false; break;
    }
}

void Player::selectMetronome (int type)
{
    // Any type other than 1 or 2 selects click 0.
    const int i = type == 2 ? 2 : type == 1 ? 1 : 0;
    if (clickReaders[i] == nullptr)
        return;
    juce::BigInteger notes;
    notes.setRange (0, 128, true);
    // Root note 74 matches the note render plays, so the click sounds at its recorded pitch; the
    // sound is built before the lock and swapped in under it.
    auto* sound = new juce::SamplerSound ("metronome", *clickReaders[i], notes, 74, 0.0, 0.0, CLICK_SECONDS[i]);
    const juce::ScopedLock sl (deckLock);
    metronome.clearSounds();
    metronome.addSound (sound);
}
}
