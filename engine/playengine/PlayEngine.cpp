/*
 * Fronts the two decks. Each deck's Player is owned by an InputChannel that publishes its render
 * buffer in the RouteTable under the deck number, while PlayEngine keeps raw Player pointers for
 * deck operations. Callers reach a lazily created singleton. Deck methods check the deck number
 * through getPlayer, convert milliseconds to frames and forward to the Player, and tempo and sync
 * requests go through BpmSync when it exists. The audio side calls changeBufferSize so each
 * channel has a buffer, then render fills the channels and updateSync advances sync.
 */
#include "engine/playengine/PlayEngine.h"

#include "app/core/Logging.h"
#include "engine/mixerengine/RouteTable.h"
#include "engine/playengine/BeatGridLookup.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncComponents.h"
#include "engine/reader/DynamicLibraryHandle.h"

#include <cmath>

namespace playengine
{
//==============================================================================
InputChannel::InputChannel (int i, std::unique_ptr<AbstractInputDevice> s) : index (i), source (std::move (s)) {}

// Withdraws the route table entry only when changeBufferSize had published a buffer, so a channel
// that never got one leaves the table untouched.
InputChannel::~InputChannel()
{
    if (buffer != nullptr)
        RouteTable::getInstance().registerPlayer (nullptr, index);
}

void InputChannel::changeBufferSize (int n)
{
    engineTrace ("call InputChannel::changeBufferSize() %d", n);
    // The old buffer is withdrawn from the route table before it is freed, so the mixer never sees
    // a pointer to freed frames; for n of zero or less the channel stays unpublished with capacity
    // 0.
    RouteTable::getInstance().registerPlayer (nullptr, index);
    buffer.reset();
    capacity = 0;
    if (n <= 0)
        return;
    // The buffer is published only after capacity matches it.
    buffer.reset (allocateFrames ((size_t) n));
    capacity = n;
    RouteTable::getInstance().registerPlayer (buffer.get(), index);
}

void InputChannel::render (int deviceFrames, int engineFrames) noexcept
{
    // Without a buffer (before the first changeBufferSize, or after one with n <= 0) the source is
    // not asked to render.
    if (source == nullptr || buffer == nullptr)
        return;
    // engineFrames is clamped to 0..capacity, so a request of 600 frames into a 512-frame buffer
    // renders 512.
    source->render (buffer.get(), deviceFrames, juce::jlimit (0, capacity, engineFrames));
}

//==============================================================================
namespace
{
// Guards creation and the reset of instance during teardown; juce::CriticalSection is reentrant,
// so the same thread may lock it again.
juce::CriticalSection instanceLock;
PlayEngine* instance = nullptr;
// Set only while the constructor runs: a getInstance call made from inside that construction
// returns nullptr instead of building a second engine.
bool beingCreated = false;
}

PlayEngine* PlayEngine::getInstance()
{
    // Fast path without the lock once the engine exists; the check is repeated under the lock so
    // two threads racing here create one engine.
    if (instance != nullptr)
        return instance;
    const juce::ScopedLock sl (instanceLock);
    if (instance == nullptr && ! beingCreated)
    {
        beingCreated = true;
        auto* created = new PlayEngine();
        beingCreated = false;
        // instance is published only after construction completes.
        instance = created;
    }
    return instance;
}

void PlayEngine::deleteInstance()
{
    // The pointer is read under the lock but deleted outside it, since the destructor takes the
    // lock again; with no engine, deleting nullptr does nothing.
    PlayEngine* engine = nullptr;
    {
        const juce::ScopedLock sl (instanceLock);
        engine = instance;
    }
    delete engine; // the destructor clears the pointer
}

PlayEngine::PlayEngine()
{
    engineTrace ("call PlayEngine::PlayEngine()");
    // Each Player is moved into its InputChannel, which owns it; players keeps only a raw pointer,
    // valid as long as inputChannels holds the channel. Deck d gets channel index d.
    for (int d = 0; d < NUM_DECKS; ++d)
    {
        auto player = std::make_unique<Player> (d);
        players.push_back (player.get());
        engineTrace ("call InputChannel::add() inId[%d]->%d", d, d);
        inputChannels.push_back (std::make_unique<InputChannel> (d, std::move (player)));
    }
    // Order matters: the quantizer needs the players, SyncComponents needs both, and only then can
    // the quantizer be handed the BpmSync that SyncComponents owns.
    quantizer = std::make_unique<QuantizedBpm> (players);
    syncComponents = std::make_unique<SyncComponents> (players, quantizer.get());
    bpmSync = syncComponents->bpmSync.get();
    quantizer->setBpmSync (bpmSync);
}

PlayEngine::~PlayEngine()
{
    engineTrace ("call PlayEngine::~PlayEngine()");
    // The quantizer's link to BpmSync is cut before syncComponents, which owns it, is destroyed,
    // so nothing keeps a dangling BpmSync pointer during teardown.
    bpmSync = nullptr;
    if (quantizer != nullptr)
        quantizer->setBpmSync (nullptr);
    syncComponents.reset();
    quantizer.reset();
    // Clearing the channels destroys the Players; players is cleared afterwards because its
    // pointers are then invalid. Decoder libraries are released only after every Player and its
    // reader are gone.
    inputChannels.clear();
    players.clear();
    common::releaseDecoderLibraries();
    const juce::ScopedLock sl (instanceLock);
    if (instance == this)
        instance = nullptr;
}

Player* PlayEngine::getPlayer (int deck) const
{
    // Casting to unsigned rejects negative deck numbers in the same comparison: -1 becomes a huge
    // value and fails.
    if ((unsigned) deck < (unsigned) players.size())
        return players[(size_t) deck];
    engineTrace ("[Err] PlayEngine::getPlayer : INVALID NUMBER %d", deck);
    return nullptr;
}

const InputChannel* PlayEngine::getInputChannel (int deck) const
{
    return (unsigned) deck < (unsigned) inputChannels.size() ? inputChannels[(size_t) deck].get() : nullptr;
}

int PlayEngine::msToFrames (int ms, uint32_t rate) noexcept
{
    // -1 passes through as no point; otherwise the result is floored, e.g. 1500 ms at 44100 Hz
    // gives 66150 frames.
    return ms == -1 ? -1 : (int) std::floor ((double) ms * rate * 0.001);
}

int PlayEngine::framesToMs (int frames, uint32_t rate) noexcept
{
    // -1 passes through and a zero rate gives 0 instead of dividing by zero. Rounds up: 44100
    // frames at 48000 Hz is 918.75 ms, reported as 919.
    if (frames == -1)
        return -1;
    if (rate == 0)
        return 0;
    return (int) std::ceil ((double) frames * (1000.0 / rate));
}

//==============================================================================
void PlayEngine::render (int deviceFrames, int engineFrames) noexcept
{
    // Channels render in deck order; each does nothing until it has a buffer and a source.
    for (auto& c : inputChannels)
        c->render (deviceFrames, engineFrames);
}

void PlayEngine::updateSync() noexcept
{
    if (bpmSync != nullptr)
        bpmSync->update();
}

void PlayEngine::changeBufferSize (int n)
{
    // Channels get their new buffers first, then each player resizes its stretcher and metronome
    // buffers; capacity records the last requested n, even zero or negative.
    for (auto& c : inputChannels)
        c->changeBufferSize (n);
    for (auto* p : players)
        p->changeBufferSize (n);
    capacity = n;
}

void PlayEngine::setSampleRate (uint32_t rate)
{
    // Player ignores an unchanged rate or one above 192000, and reloads a loaded track at a new
    // rate.
    for (auto* p : players)
        p->setSampleRate (rate);
}

//==============================================================================
void PlayEngine::setMetronomeLevel (int d, int code)
{
    if (auto* p = getPlayer (d))
        p->setMetronomeLevel (code);
}

void PlayEngine::selectMetronome (int d, int type)
{
    if (auto* p = getPlayer (d))
        p->selectMetronome (type);
}

int PlayEngine::loadTrack (int d, const LoadRequest& request)
{
    engineTrace ("call PlayEngine::loadTrack() id:%d", d);
    auto* p = getPlayer (d);
    if (p == nullptr)
        return 0;
    p->load (request);
    // After the load is queued, the tempo is reset to 0% and applied when no deck is sync master
    // or this deck is the master; a deck following another master keeps its tempo. Phase hold is
    // then released. Always returns 0, even for an invalid deck.
    const int master = getSyncMaster();
    if (master == -1 || master == d)
        p->setTempo (0.0f, true);
    if (bpmSync != nullptr)
        bpmSync->setPhaseHold (d, false);
    return 0;
}

int PlayEngine::ejectTrack (int d)
{
    if (auto* p = getPlayer (d))
        p->unload();
    return 0;
}

bool PlayEngine::isLoaded (int d) const
{
    auto* p = getPlayer (d);
    return p != nullptr && p->isLoaded();
}

int PlayEngine::play (int d)
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return -1;
    // play (true) leaves the back-cue flag alone; this method returns -1 only for an invalid deck.
    p->play (true);
    return 0;
}

int PlayEngine::playThroughSync (int d)
{
    if (bpmSync == nullptr || getPlayer (d) == nullptr)
        return -1;
    // Starting goes through BpmSync so the deck can start in step with sync; unlike play, it fails
    // with -1 when BpmSync is absent.
    bpmSync->syncStart (d, true);
    return 0;
}

int PlayEngine::pause (int d)
{
    engineTrace ("call PlayEngine::pause() id:%d", d);
    if (auto* p = getPlayer (d))
        p->pause();
    return 0;
}

bool PlayEngine::isPlaying (int d) const
{
    auto* p = getPlayer (d);
    return p != nullptr && p->isPlaying();
}

int PlayEngine::getPosition (int d) const
{
    auto* p = getPlayer (d);
    // A zero sample rate reports 0 rather than converting.
    if (p == nullptr || p->getSampleRate() == 0)
        return 0;
    return framesToMs ((int) p->getPosition(), p->getSampleRate());
}

int PlayEngine::setPosition (int d, int ms)
{
    auto* p = getPlayer (d);
    // Negative ms, an invalid deck or a zero rate are ignored; setPositionLocked also clears the
    // back-cue flag.
    if (p != nullptr && p->getSampleRate() != 0 && ms >= 0)
        p->setPositionLocked ((uint32_t) msToFrames (ms, p->getSampleRate()));
    return 0;
}

int PlayEngine::getTrackLength (int d) const
{
    auto* p = getPlayer (d);
    if (p == nullptr || p->getSampleRate() == 0)
        return 0;
    return framesToMs ((int) p->getTotalFrames(), p->getSampleRate());
}

bool PlayEngine::isTrackEnd (int d) const
{
    auto* p = getPlayer (d);
    // The last frame counts as the end: with 1000 frames, positions 999 and above report true.
    return p != nullptr && p->isLoaded() && p->getPosition() >= p->getTotalFrames() - 1u;
}

int PlayEngine::requestReadAtPosition (int d)
{
    if (auto* p = getPlayer (d))
        p->requestReadAtPosition();
    return 0;
}

void PlayEngine::getReadBufferInfo (int d, int& aheadMs, int& behindMs, int& positionMs) const
{
    // All outputs start at 0 so an invalid deck or zero rate still leaves them defined.
    aheadMs = behindMs = positionMs = 0;
    auto* p = getPlayer (d);
    if (p == nullptr || p->getSampleRate() == 0)
        return;
    int ahead = 0, behind = 0;
    uint32_t position = 0;
    p->getBufferInfo (ahead, behind, position);
    const double rate = p->getSampleRate();
    // Each frame count is rounded to the nearest ms, e.g. 22050 frames ahead at 44100 Hz gives
    // 500.
    aheadMs = (int) std::lround (ahead / rate * 1000.0);
    behindMs = (int) std::lround (behind / rate * 1000.0);
    positionMs = (int) std::lround (position / rate * 1000.0);
}

juce::String PlayEngine::getLoadedFilePath (int d) const
{
    auto* p = getPlayer (d);
    return p != nullptr ? p->getFilePath() : juce::String();
}

void PlayEngine::setTrackBeatInfo (int d, int count, const db::BeatGridEntry* entries)
{
    if (auto* p = getPlayer (d))
        p->setTrackBeatInfo (count, entries);
}

float PlayEngine::getBpm (int d, bool flag) const
{
    auto* p = getPlayer (d);
    // 0 unless the deck has a non-empty beat grid and the quantizer exists; flag passes through to
    // QuantizedBpm::getDisplayBpm.
    if (p == nullptr || ! p->hasBeatGrid() || quantizer == nullptr)
        return 0.0f;
    return quantizer->getDisplayBpm (d, flag);
}

int PlayEngine::setTempo (int d, float percent, bool flag)
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return 0;
    // The fader applies directly when there is no BpmSync or BpmSync reports the deck settled;
    // otherwise BpmSync takes the fader value so it can keep the deck in sync.
    if (bpmSync == nullptr || bpmSync->isSyncSettled (d))
        p->setTempo (percent, true);
    else
        bpmSync->setFaderWhileSynced (d, percent, flag);
    return 0;
}

float PlayEngine::getTempo (int d) const
{
    auto* p = getPlayer (d);
    return p != nullptr ? p->getTempo() : 0.0f;
}

int PlayEngine::setMasterTempoMode (int d, bool on)
{
    engineTrace ("call PlayEngine::setMasterTempoMode() id:%d %d", d, (int) on);
    if (auto* p = getPlayer (d))
        p->setMasterTempo (on);
    return 0;
}

bool PlayEngine::isMasterTempo (int d) const { auto* p = getPlayer (d); return p != nullptr && p->isMasterTempo(); }
bool PlayEngine::isReverse (int d) const { auto* p = getPlayer (d); return p != nullptr && p->isReverse(); }
bool PlayEngine::isJogTouched (int d) const { auto* p = getPlayer (d); return p != nullptr && p->isJogTouched(); }
bool PlayEngine::isQuantize (int d) const { auto* p = getPlayer (d); return p != nullptr && p->isQuantize(); }
bool PlayEngine::isAtBackCue (int d) const { auto* p = getPlayer (d); return p != nullptr && p->isAtBackCue(); }
int PlayEngine::getJogMode (int d) const { auto* p = getPlayer (d); return p != nullptr ? (int) p->getJogMode() : 0; }

int PlayEngine::setReverse (int d, bool on)
{
    if (auto* p = getPlayer (d))
        p->setReverse (on);
    return 0;
}

int PlayEngine::setQuantize (int d, bool on)
{
    if (auto* p = getPlayer (d))
        p->setQuantize (on);
    return 0;
}

int PlayEngine::setJogMode (int d, int mode)
{
    if (auto* p = getPlayer (d))
        p->setJogMode ((uint32_t) mode);
    return 0;
}

int PlayEngine::touchJog (int d, bool touched)
{
    engineTrace ("call PlayEngine::touchJog() id:%d %d", d, (int) touched);
    if (auto* p = getPlayer (d))
        p->touchJog (touched);
    return 0;
}

int PlayEngine::setJogSpeed (int d, float speed)
{
    engineTrace ("call PlayEngine::setJogSpeed() id:%d", d);
    if (auto* p = getPlayer (d))
        p->setJogSpeed (speed);
    return 0;
}

int PlayEngine::setJogRingSpeed (int d, float speed)
{
    engineTrace ("call PlayEngine::setJogRingSpeed() id:%d", d);
    // The ring speed goes only to BpmSync, never straight to the Player; with no BpmSync it is
    // dropped.
    if (getPlayer (d) != nullptr && bpmSync != nullptr)
        bpmSync->jogRingInSync (d, speed);
    return 0;
}

int PlayEngine::startSearch (int d, int direction, int row)
{
    // Any row outside 0, 1, 2, 4, 5 and 6 becomes 3, so the Player always receives a row in 0..6.
    if (! (row == 0 || row == 1 || row == 2 || row == 4 || row == 5 || row == 6))
        row = 3;
    if (auto* p = getPlayer (d))
        p->startSearch (direction, row);
    return 0;
}

int PlayEngine::stopSearch (int d)
{
    if (auto* p = getPlayer (d))
    {
        p->stopSearch();
        // After the search stops, BpmSync is notified through syncStart with false.
        if (bpmSync != nullptr)
            bpmSync->syncStart (d, false);
    }
    return 0;
}

bool PlayEngine::setSync (int d, bool on)
{
    if (getPlayer (d) == nullptr || bpmSync == nullptr)
        return false;
    return bpmSync->setSync (d, on);
}

bool PlayEngine::isSyncEnabled (int d) const
{
    return getPlayer (d) != nullptr && bpmSync != nullptr && bpmSync->isSyncOn (d);
}

bool PlayEngine::isSyncStateSettled (int d) const
{
    // Without a deck or BpmSync this answers true, not false.
    if (getPlayer (d) == nullptr || bpmSync == nullptr)
        return true;
    return bpmSync->isSyncSettled (d);
}

bool PlayEngine::isSyncLocked (int d) const
{
    if (getPlayer (d) == nullptr || bpmSync == nullptr)
        return true;
    // Locked means BpmSync does not report the deck clamped; an absent deck or BpmSync answers
    // true.
    return ! bpmSync->isSyncClamped (d);
}

int PlayEngine::getSyncBpm (int d) const
{
    if (getPlayer (d) == nullptr || bpmSync == nullptr)
        return 0;
    return bpmSync->getFaderBpm (d);
}

int PlayEngine::getSyncMaster() const
{
    // -1 means no master, which loadTrack tests for.
    return bpmSync != nullptr ? bpmSync->getSyncMaster() : -1;
}

//==============================================================================
CueDescriptor PlayEngine::getCuePoint (int d, int slot) const
{
    auto* p = getPlayer (d);
    // Invalid deck, zero rate or out-of-range slot gives empty text with both points -1.
    if (p == nullptr || p->getSampleRate() == 0 || ! validSlot (slot))
        return { {}, -1, -1 };
    const auto cue = p->getCue (slot);
    // Frames become ms at a fixed 44100 frames per second, rounded up (44100 frames gives 1000),
    // matching the 44.1 factor setCueTime uses in the other direction.
    const auto toMs = [] (int frames) { return (int) std::ceil ((double) (uint32_t) frames * 1000.0 / 44100.0); };
    CueDescriptor r;
    r.text = cue.text;
    // The in point is reported as -1 when it is not below the out point; the comparison is
    // unsigned, so an out of -1 compares as the largest value and an in point without an out point
    // is still reported.
    r.in = cue.in != -1 && (uint32_t) cue.in < (uint32_t) cue.out ? toMs (cue.in) : -1;
    r.out = cue.out == -1 ? -1 : toMs (cue.out);
    return r;
}

int PlayEngine::quantizedOut (const Player& p, int inQ, int out) const
{
    // -1 if either point is missing or nothing is loaded; with no beats the out point comes back
    // unchanged.
    if (inQ == -1 || out == -1 || ! p.isLoaded())
        return -1;
    auto grid = p.getBeatGrid();
    if (grid == nullptr || grid->getCount() == 0)
        return out;
    // Snaps to the beat nearest out: if in lies before that beat the out point becomes it,
    // otherwise the following beat. With beats at 0, 500 and 1000 ms and out 480, in 400 gives 500
    // and in 600 gives 1000.
    const int b = BeatGridLookup::nearest (*grid, out);
    if (b < 0)
        return out;
    const auto* e = grid->getEntries();
    if ((int64_t) inQ < (int64_t) e[b].time)
        return (int) e[b].time;
    if (b + 1 < grid->getCount())
        return (int) e[b + 1].time;
    // Past the last beat the out point is the track length in ms minus 1.
    return (int) ((double) p.getTotalFrames() * p.getSecondsPerFrame() * 1000.0) - 1;
}

int PlayEngine::setCueTime (int d, int slot, const CueDescriptor& cue, AutoBeatLength)
{
    engineTrace ("call PlayEngine::setCueTime() id:%d type:%d in:%d, out:%d", d, slot, cue.in, cue.out);
    auto* p = getPlayer (d);
    if (p == nullptr || p->getSampleRate() == 0 || ! validSlot (slot))
        return 0;
    // With quantize and a beat grid, the in point moves to the nearest beat and the out point
    // follows quantizedOut from that snapped in point.
    const bool q = p->isQuantizeActive();
    int inQ = cue.in;
    if (q && inQ != -1 && inQ >= 0)
        inQ = (int) p->findBeatTime ((uint32_t) inQ, false);
    const int outQ = q ? quantizedOut (*p, inQ, cue.out) : cue.out;
    // A quantized cue whose requested out is not after the snapped in point is rejected with -1;
    // an out of -1 or 0 means no out point and passes.
    if (q && cue.out != -1 && cue.out != 0 && (uint32_t) cue.out <= (uint32_t) inQ)
        return -1;
    // ms to frames at 44.1 per ms, floored: 1000 ms gives 44100; -1 stays -1.
    const auto toFrames = [] (int ms) { return ms == -1 ? -1 : (int) std::floor (ms * 44.1); };
    p->setCuePosition (slot, { {}, toFrames (inQ), toFrames (outQ) }, AUTO_BEAT_NONE);
    return 0;
}

int PlayEngine::callCue (int d, int slot, bool enableLoop)
{
    engineTrace ("call PlayEngine::callCue() id:%d type:%d", d, slot);
    auto* p = getPlayer (d);
    if (p != nullptr && validSlot (slot))
        p->callCue (slot, enableLoop, true);
    return 0;
}

int PlayEngine::registerHotCue (int d, int slot)
{
    engineTrace ("call PlayEngine::registerHotCue() id:%d type:%d", d, slot);
    auto* p = getPlayer (d);
    if (p != nullptr && validSlot (slot))
        p->registerHotCue (slot);
    return 0;
}

//==============================================================================
int PlayEngine::exitLoop (int d)
{
    engineTrace ("call PlayEngine::exitLoop() id:%d", d);
    if (auto* p = getPlayer (d))
        p->exitLoop();
    return 0;
}

bool PlayEngine::isLooping (int d, bool includeAuto) const
{
    auto* p = getPlayer (d);
    return p != nullptr && p->isLooping (includeAuto);
}

bool PlayEngine::hasValidLoop (int d) const
{
    auto* p = getPlayer (d);
    return p != nullptr && p->hasValidLoop();
}

int PlayEngine::getLoopingCueType (int d) const
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return NO_CUE;
    // Only a cue loop counts here, not an auto-beat loop; the answer is the current slot number.
    if (p->isLooping (false))
        return p->getCurrentSlot();
    engineTrace ("[Err] PlayEngine::getLoopingCueType() NOT_LOOPING");
    return NO_CUE;
}

int PlayEngine::setLoopOutTime (int d, int ms)
{
    auto* p = getPlayer (d);
    if (p == nullptr || p->getSampleRate() == 0)
        return 0;
    // With quantize active, the new out point must not precede slot 0's in point (unsigned
    // compare, so an in point of -1 drops every request) and is then snapped like a cue's out
    // point.
    if (p->isQuantizeActive() && ms != -1)
    {
        const int inMs = getCuePoint (d, 0).in;
        if ((uint32_t) ms < (uint32_t) inMs)
            return 0;
        ms = quantizedOut (*p, inMs, ms);
    }
    // -1 converts to -1 frames and, like any negative result, is ignored.
    const int frames = msToFrames (ms, p->getSampleRate());
    if (frames >= 0)
        p->moveLoopOut ((uint32_t) frames);
    return 0;
}

bool PlayEngine::doLoopDouble (int d)
{
    auto* p = getPlayer (d);
    if (p == nullptr)
    {
        debugPrintf ("%s - %d", "playengine::PlayEngine::doLoopDouble", 1);
        return false;
    }
    return p->doLoopDouble();
}

bool PlayEngine::doLoopCutter (int d)
{
    auto* p = getPlayer (d);
    if (p == nullptr)
    {
        debugPrintf ("%s - %d", "playengine::PlayEngine::doLoopCutter", 1);
        return false;
    }
    return p->doLoopCutter();
}

int PlayEngine::setAutoBeatLoop (int d, AutoBeatLength length)
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return -1;
    return p->setAutoBeatLoop (length) ? 0 : -1;
}

AutoBeatLength PlayEngine::getAutoBeatLoop (int d) const
{
    auto* p = getPlayer (d);
    // An invalid deck reports length 1/1.
    return p != nullptr ? p->getAutoBeatLength() : AutoBeatLength { 1, 1 };
}

bool PlayEngine::isAutoBeatLooping (int d, bool) const
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return false;
    // The deck lock keeps the active looper from being replaced between fetching and querying it.
    const juce::ScopedLock sl (p->getLock());
    auto* looper = p->getActiveLooper();
    return looper != nullptr && looper->isRunning (false);
}

int PlayEngine::getAutoBeatLoopOutTime (int d) const
{
    auto* p = getPlayer (d);
    if (p == nullptr)
        return -1;
    const juce::ScopedLock sl (p->getLock());
    auto* looper = p->getActiveLooper();
    if (looper == nullptr)
        return -1;
    // The looper's out point, in frames, is converted with the deck's current rate.
    return framesToMs (looper->getCurrentOut(), p->getSampleRate());
}
}
