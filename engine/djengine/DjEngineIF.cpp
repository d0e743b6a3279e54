/*
 * Gives the application one process-wide engine facade, created on demand, that owns the audio
 * device and passes calls on to the play engine (decks), the mixer engine and the device route
 * manager. Construction takes both engine singletons, loads the decoder libraries, sets the
 * default terminal map and registers the facade as the audio callback. Each device block is first
 * silenced and then, unless the link monitor is on, rendered: decks first, then the mixer, then
 * the sync update. While the link monitor is on, processLinkMonitorBlock drives the same render
 * path instead. engineLock is shared by the device callback, device preparation and the
 * link-monitor calls, so buffers are never resized during a render. Most other methods are
 * one-line pass-throughs, and the setters add a trace line.
 */
#include "engine/djengine/DjEngineIF.h"

#include "app/core/Logging.h"
#include "engine/djengine/NullAudioDevice.h"
#include "engine/mixerengine/DeviceRouteMngr.h"
#include "engine/mixerengine/MixerEngine.h"
#include "engine/playengine/PlayEngine.h"
#include "engine/reader/DynamicLibraryHandle.h"

#include <cstring>

namespace djengine
{
//==============================================================================
void TunevaultAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // JUCE returns nullptr for a backend it was built without, so ALSA and JACK are each added
    // only when present. The null device type is added in every case, so the list is never empty.
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add (jack);
    types.add (new NullAudioIODeviceType());
}

// The mixer decides which device rates the engine accepts; the device manager only asks.
bool TunevaultAudioDeviceManager::isSupportedRate (double rate) noexcept
{
    return mixerengine::MixerEngine::isSupportedDeviceRate (rate);
}

// Keeps the device's rates in its own order, dropping those the mixer rejects. For example, a
// device offering 44100, 48000 and 96000 yields just the accepted subset, which can be empty.
juce::Array<double> TunevaultAudioDeviceManager::getSupportedSampleRates (juce::AudioIODevice& device)
{
    juce::Array<double> rates;
    for (const auto r : device.getAvailableSampleRates())
        if (isSupportedRate (r))
            rates.add (r);
    return rates;
}

//==============================================================================
namespace
{
// Guards creation and clearing of the singleton pointer; the destructor also takes it.
juce::CriticalSection instanceLock;
DjEngineIF* instance = nullptr;
// juce::CriticalSection is re-entrant, so a getInstance call made on the same thread while the
// constructor runs would pass the lock. This flag makes such a nested call return nullptr instead
// of building a second facade.
bool beingCreated = false;
}

DjEngineIF* DjEngineIF::getInstance()
{
    // Fast path once the facade exists, without taking the lock.
    if (instance != nullptr)
        return instance;
    const juce::ScopedLock sl (instanceLock);
    if (instance == nullptr && ! beingCreated)
    {
        beingCreated = true;
        // The pointer is published only after the constructor returns, so other callers see
        // nullptr or a complete object, never one half built.
        auto* created = new DjEngineIF();
        beingCreated = false;
        instance = created;
    }
    return instance;
}

void DjEngineIF::deleteInstance()
{
    // The pointer is read under the lock but deleted after it is released. With no instance,
    // deleting nullptr does nothing.
    DjEngineIF* facade = nullptr;
    {
        const juce::ScopedLock sl (instanceLock);
        facade = instance;
    }
    delete facade; // the destructor clears the pointer
}

DjEngineIF::DjEngineIF()
{
    // Decoder libraries are acquired before the mixer is created and after the play engine; this
    // order is kept as is.
    playEngine = playengine::PlayEngine::getInstance();
    common::acquireDecoderLibraries();
    mixerEngine = mixerengine::MixerEngine::getInstance();

    auto& terminals = DeviceRouteMngr::getInstance();
    // The route manager is a singleton that can outlive a facade, so it is cleared before the
    // default map is written.
    terminals.reset();
    // Default inputs: both sides of terminal 4 read device channel 0, and both sides of terminal 5
    // read channel 1.
    terminals.setInputDeviceTerminal (4, 0, 0);
    terminals.setInputDeviceTerminal (4, 1, 0);
    terminals.setInputDeviceTerminal (5, 0, 1);
    terminals.setInputDeviceTerminal (5, 1, 1);
    // Default outputs: terminal 0 writes device channels 0 and 1, and terminal 1 writes channels 2
    // and 3.
    terminals.setOutputDeviceTerminal (0, 0, 0);
    terminals.setOutputDeviceTerminal (0, 1, 1);
    terminals.setOutputDeviceTerminal (1, 0, 2);
    terminals.setOutputDeviceTerminal (1, 1, 3);
    // Only registers this object as a callback; the block size is used in the trace and nowhere
    // else.
    initializeAudioDevice (0);
}

DjEngineIF::~DjEngineIF()
{
    // The callback is removed and the device closed before the engines are deleted, so no render
    // can reach a deleted engine.
    shutdownAudioDevice();
    deviceManager.closeAudioDevice();
    playengine::PlayEngine::deleteInstance();
    playEngine = nullptr;
    mixerengine::MixerEngine::deleteInstance();
    mixerEngine = nullptr;
    // The pointer is cleared only if it still names this object, under the same lock getInstance
    // uses.
    const juce::ScopedLock sl (instanceLock);
    if (instance == this)
        instance = nullptr;
}

//==============================================================================
void DjEngineIF::initializeAudioDevice (int blockSize)
{
    engineTrace ("call DjEngineIF::initializeAudioDevice() %d", blockSize);
    deviceManager.addAudioCallback (this);
}

void DjEngineIF::shutdownAudioDevice()
{
    deviceManager.removeAudioCallback (this);
}

void DjEngineIF::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Takes the render lock so buffer sizes cannot change during a block. While the link monitor
    // is on, preparation is skipped here; stopLinkMonitor repeats it afterwards.
    const juce::ScopedLock sl (engineLock);
    if (device == nullptr || mixerEngine->isLinkMonitorOn())
        return;
    // The device block is raised to at least MIN_DEVICE_BLOCK, and a negative reported rate
    // becomes 0.
    const unsigned deviceBlock = (unsigned) juce::jmax (MIN_DEVICE_BLOCK, device->getCurrentBufferSizeSamples());
    const unsigned deviceRate = (unsigned) juce::jmax (0.0, device->getCurrentSampleRate());
    // The mixer picks the engine block that matches the device block when converting between
    // ENGINE_SAMPLE_RATE and the device rate. All later buffer sizes derive from this value.
    const unsigned engineBlock = mixerEngine->prepareOutputDevices (ENGINE_SAMPLE_RATE, deviceRate, deviceBlock);
    mixerEngine->changeBufferSize (engineBlock, deviceBlock);
    // The mixer keeps room for the link monitor's blocks too; the decks' buffers match it.
    const int capacity = (int) juce::jmax (engineBlock, mixerEngine->getEngineBufferFrames());
    // Decks get the larger of the engine block and the mixer's buffer, so that link-monitor blocks
    // also fit.
    playEngine->changeBufferSize (capacity);
    playEngine->setSampleRate (ENGINE_SAMPLE_RATE);
    mixerEngine->prepareInstFx (ENGINE_SAMPLE_RATE, engineBlock);
    mixerEngine->prepareBeatEffects (ENGINE_SAMPLE_RATE, engineBlock);
    mixerEngine->prepareEqualizers (ENGINE_SAMPLE_RATE, engineBlock);
    mixerEngine->initRouting();
    // Set last: renderBlock treats a capacity of 0 as not yet prepared and renders nothing.
    engineBlockCapacity = capacity;
}

void DjEngineIF::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    // The callback context is unused; both callback entry points share one path.
    audioDeviceIOCallback (inputs, numInputs, outputs, numOutputs, numSamples);
}

void DjEngineIF::audioDeviceIOCallback (const float* const* inputs, int numInputs, float* const* outputs,
                                        int numOutputs, int numSamples) noexcept
{
    const juce::ScopedLock sl (engineLock);
    // Every output channel is zeroed first, so any early return below leaves silence rather than
    // stale data. Null channel pointers are skipped.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs != nullptr && outputs[c] != nullptr && numSamples > 0)
            std::memset (outputs[c], 0, sizeof (float) * (size_t) numSamples);
    // With the link monitor on, the device outputs stay silent and processLinkMonitorBlock does
    // the rendering.
    if (! mixerEngine->isLinkMonitorOn())
        renderBlock (inputs, numInputs, outputs, numOutputs, numSamples);
}

void DjEngineIF::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                              int numSamples) noexcept
{
    // Rendering needs a prepared capacity, from device start or the link-monitor setup.
    if (numSamples <= 0 || engineBlockCapacity == 0)
        return;
    // The mixer converts the device's sample count into engine frames at the engine rate.
    const unsigned engineFrames = mixerEngine->getEngineFrames ((unsigned) numSamples);
    // Any block larger than the deck, mixer-engine or device buffers were sized for is dropped.
    // For example, 2048 device samples against a device buffer prepared for 1024 leave the zeroed
    // outputs untouched.
    if (engineFrames > (unsigned) playEngine->getBufferCapacity() || engineFrames > mixerEngine->getEngineBufferFrames()
        || (unsigned) numSamples > mixerEngine->getDeviceBufferFrames())
        return; // a block longer than the buffers were prepared for: silence
    auto& terminals = DeviceRouteMngr::getInstance();
    // Null input or output arrays are bound with a count of 0, so the terminals see no channels.
    terminals.bindInputTerminals (inputs, inputs != nullptr ? numInputs : 0);
    terminals.bindOutputTerminals (outputs, outputs != nullptr ? numOutputs : 0);
    // Decks render the engine frames first, the mixer then consumes them and writes the
    // device-rate outputs, and sync state is updated only after the whole block.
    playEngine->render (numSamples, (int) engineFrames);
    mixerEngine->process (engineFrames, (unsigned) numSamples);
    playEngine->updateSync();
}

//==============================================================================
int DjEngineIF::getInputDeviceTerminal (int t, int side) { return DeviceRouteMngr::getInstance().getInputDeviceTerminal (t, side); }
// Terminal get and set calls go straight to the route manager, outside engineLock.
int DjEngineIF::setInputDeviceTerminal (int t, int side, int ch) { return DeviceRouteMngr::getInstance().setInputDeviceTerminal (t, side, ch); }
int DjEngineIF::getOutputDeviceTerminal (int t, int side) { return DeviceRouteMngr::getInstance().getOutputDeviceTerminal (t, side); }
int DjEngineIF::setOutputDeviceTerminal (int t, int side, int ch) { return DeviceRouteMngr::getInstance().setOutputDeviceTerminal (t, side, ch); }

int DjEngineIF::setRoute (int player, int channel)
{
    engineTrace ("call DjEngineIF::setRoute() %d %d", player, channel);
    // The mixer takes the channel first and the player second, the reverse of this method's
    // parameters.
    return mixerEngine->setRoute (channel, player);
}

//==============================================================================
int DjEngineIF::getOutputLevel (int c, int side) { return mixerEngine->getOutputLevel (c, side); }
int DjEngineIF::getInputLevel (int c, int side) { return mixerEngine->getInputLevel (c, side); }
double DjEngineIF::getHeadphoneCueLevel() { return mixerEngine->getHeadphoneCueLevel(); }
int DjEngineIF::setHeadphoneCueLevel (double x) { engineTrace ("call DjEngineIF::setHeadphoneCueLevel()"); return mixerEngine->setHeadphoneCueLevel (x); }
double DjEngineIF::getRateHeadphoneCueMix() { return mixerEngine->getRateHeadphoneCueMix(); }
int DjEngineIF::setRateHeadphoneCueMix (double x) { engineTrace ("call DjEngineIF::setRateHeadphoneCueMix()"); return mixerEngine->setRateHeadphoneCueMix (x); }
// The leading int parameter is ignored in both the getter and the setter.
int DjEngineIF::getOutputChHeadphoneCue (int) { return mixerEngine->getOutputChHeadphoneCue(); }
int DjEngineIF::setOutputChHeadphoneCue (int, uint8_t flag) { engineTrace ("call DjEngineIF::setOutputChHeadphoneCue()"); return mixerEngine->setOutputChHeadphoneCue (flag); }
int DjEngineIF::getHeadphoneCue (int c) { return mixerEngine->getHeadphoneCue (c); }
int DjEngineIF::setHeadphoneCue (int c, int flag) { engineTrace ("call DjEngineIF::setHeadphoneCue() %d", c); return mixerEngine->setHeadphoneCue (c, flag); }
int DjEngineIF::getIsolatorMode (int c) { return mixerEngine->getIsolatorMode (c); }
int DjEngineIF::setIsolatorMode (int c, int mode) { engineTrace ("call DjEngineIF::setIsolatorMode() %d", c); return mixerEngine->setIsolatorMode (c, mode); }

int DjEngineIF::setEqualizerRange (int c, int range, double extra)
{
    engineTrace ("call DjEngineIF::setEqualizerRange() %d %d %f", c, range, extra);
    // The extra value is only traced; the mixer receives the channel and range alone.
    return mixerEngine->setEqualizerRange (c, range);
}

double DjEngineIF::getEqualizer (int c, int band) { return mixerEngine->getEqualizer (c, band); }
int DjEngineIF::setEqualizer (int c, int band, double g) { engineTrace ("call DjEngineIF::setEqualizer() %d", c); return mixerEngine->setEqualizer (c, band, g); }
int DjEngineIF::setCrossFaderCurve (int curve) { engineTrace ("call DjEngineIF::setCrossFaderCurve() %d", curve); return mixerEngine->setCrossFaderCurve (curve); }
double DjEngineIF::getCrossFader() { return mixerEngine->getCrossFader(); }
int DjEngineIF::setCrossFader (double x) { engineTrace ("call DjEngineIF::setCrossFader()"); return mixerEngine->setCrossFader (x); }
int DjEngineIF::getCrossFaderAssign (int c) { return mixerEngine->getCrossFaderAssign (c); }
int DjEngineIF::setCrossFaderAssign (int c, int a) { engineTrace ("call DjEngineIF::setCrossFaderAssign() %d", c); return mixerEngine->setCrossFaderAssign (c, a); }
double DjEngineIF::getMasterVolumeGain() { return mixerEngine->getMasterVolumeGain(); }
double DjEngineIF::getMasterVolume() { return mixerEngine->getMasterVolume(); }
int DjEngineIF::setMasterVolume (double x) { engineTrace ("call DjEngineIF::setMasterVolume()"); return mixerEngine->setMasterVolume (x); }
double DjEngineIF::getMasterBalance() { return mixerEngine->getMasterBalance(); }
int DjEngineIF::setMasterBalance (double x) { engineTrace ("call DjEngineIF::setMasterBalance()"); return mixerEngine->setMasterBalance (x); }
double DjEngineIF::getDigitalTrim (int c) { return mixerEngine->getDigitalTrim (c); }
int DjEngineIF::setDigitalTrim (int c, double x) { engineTrace ("call DjEngineIF::setDigitalTrim() %d", c); return mixerEngine->setDigitalTrim (c, x); }
int DjEngineIF::getChannelFaderCurveType (int c) { return mixerEngine->getChannelFaderCurveType (c); }
int DjEngineIF::setChannelFaderCurveType (int c, int curve) { engineTrace ("call DjEngineIF::setChannelFaderCurveType() %d", c); return mixerEngine->setChannelFaderCurveType (c, curve); }
double DjEngineIF::getChannelFader (int c) { return mixerEngine->getChannelFader (c); }
int DjEngineIF::setChannelFader (int c, double x) { engineTrace ("call DjEngineIF::setChannelFader() %d", c); return mixerEngine->setChannelFader (c, x); }
double DjEngineIF::getInstFxParamA (int c) { return mixerEngine->getInstFxParamA (c); }
int DjEngineIF::setInstFxParamA (int c, double x) { engineTrace ("call DjEngineIF::setInstFxParamA() %d", c); return mixerEngine->setInstFxParamA (c, x); }
double DjEngineIF::getInstFxParamB (int c) { return mixerEngine->getInstFxParamB (c); }
int DjEngineIF::setInstFxParamB (int c, double x) { engineTrace ("call DjEngineIF::setInstFxParamB() %d", c); return mixerEngine->setInstFxParamB (c, x); }
int DjEngineIF::getInstFxType (int c) { return mixerEngine->getInstFxType (c); }
int DjEngineIF::setInstFxType (int c, int kind) { engineTrace ("call DjEngineIF::setInstFxType() %d", c); return mixerEngine->setInstFxType (c, kind); }

//==============================================================================
void DjEngineIF::startLinkMonitor()
{
    const juce::ScopedLock sl (engineLock);
    // Held under the render lock, so the monitor switches on between device blocks.
    mixerEngine->startLinkMonitor();
}

void DjEngineIF::stopLinkMonitor()
{
    {
        // The lock is dropped before re-preparing, because audioDeviceAboutToStart takes it
        // itself.
        const juce::ScopedLock sl (engineLock);
        mixerEngine->stopLinkMonitor();
    }
    // Once the monitor is off, buffers are prepared again for the current device's own rate and
    // block; with no device open, nothing is prepared.
    if (auto* device = deviceManager.getCurrentAudioDevice())
        audioDeviceAboutToStart (device);
}

void DjEngineIF::resetLinkMonitor() { mixerEngine->resetLinkMonitor(); }

void DjEngineIF::configureLinkMonitor (int sampleRate, int blockSize)
{
    const juce::ScopedLock sl (engineLock);
    // Negative rate or block values are clamped to 0 before the mixer sees them.
    mixerEngine->configureLinkMonitor ((unsigned) juce::jmax (0, sampleRate), (unsigned) juce::jmax (0, blockSize));
    // Decks follow whatever size the mixer chose for the link's blocks.
    growDeckBuffers();
}

void DjEngineIF::growDeckBuffers()
{
    // The mixer grows for the link's blocks; the decks must hold as many frames.
    const int needed = (int) mixerEngine->getEngineBufferFrames();
    // Grows only: a smaller need leaves deck buffers and engineBlockCapacity unchanged.
    if (needed > playEngine->getBufferCapacity())
    {
        playEngine->changeBufferSize (needed);
        engineBlockCapacity = needed;
    }
}

bool DjEngineIF::isLinkMonitorOn() const noexcept { return mixerEngine->isLinkMonitorOn(); }

void DjEngineIF::processLinkMonitorBlock (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    const juce::ScopedLock sl (engineLock);
    // Does nothing unless the monitor is on; the device callback covers the other case.
    if (! mixerEngine->isLinkMonitorOn())
        return;
    // Exactly two output channels are cleared and rendered here.
    for (int c = 0; c < 2; ++c)
        if (outputs != nullptr && outputs[c] != nullptr && numSamples > 0)
            std::memset (outputs[c], 0, sizeof (float) * (size_t) numSamples);
    // If no device was ever prepared, capacity comes from the deck buffers grown by
    // configureLinkMonitor. Without this, renderBlock would return at once.
    if (engineBlockCapacity == 0 && mixerEngine->getEngineBufferFrames() > 0)
        engineBlockCapacity = playEngine->getBufferCapacity();
    // Reuses the device render path with two inputs and two outputs, so all the size checks there
    // apply.
    renderBlock (inputs, 2, outputs, 2, numSamples);
}

//==============================================================================
int DjEngineIF::setMetronomeLevel (int d, int level) { playEngine->setMetronomeLevel (d, level); return 0; }
int DjEngineIF::selectMetronome (int d, int type) { playEngine->selectMetronome (d, type); return 0; }
int DjEngineIF::getAutoBeatLoopOutTime (int d) { return playEngine->getAutoBeatLoopOutTime (d); }
playengine::AutoBeatLength DjEngineIF::getAutoBeatLoop (int d) { return playEngine->getAutoBeatLoop (d); }
bool DjEngineIF::isAutoBeatLooping (int d, bool flag) { return playEngine->isAutoBeatLooping (d, flag); }
int DjEngineIF::setAutoBeatLoop (int d, playengine::AutoBeatLength l) { return playEngine->setAutoBeatLoop (d, l); }
bool DjEngineIF::doLoopDouble (int d) { return playEngine->doLoopDouble (d); }
bool DjEngineIF::doLoopCutter (int d) { return playEngine->doLoopCutter (d); }
bool DjEngineIF::isAtBackCue (int d) { return playEngine->isAtBackCue (d); }
int DjEngineIF::getLoopingCueType (int d) { return playEngine->getLoopingCueType (d); }
int DjEngineIF::setLoopOutTime (int d, int ms) { return playEngine->setLoopOutTime (d, ms); }
bool DjEngineIF::hasValidLoop (int d) { return playEngine->hasValidLoop (d); }
bool DjEngineIF::isLooping (int d, bool includeAuto) { return playEngine->isLooping (d, includeAuto); }
int DjEngineIF::exitLoop (int d) { return playEngine->exitLoop (d); }
int DjEngineIF::callCue (int d, int slot, bool loop) { return playEngine->callCue (d, slot, loop); }
int DjEngineIF::registerHotCue (int d, int slot) { return playEngine->registerHotCue (d, slot); }
playengine::CueDescriptor DjEngineIF::getCuePoint (int d, int slot) { return playEngine->getCuePoint (d, slot); }

int DjEngineIF::setCueTime (int d, int slot, const playengine::CueDescriptor& cue, playengine::AutoBeatLength length)
{
    return playEngine->setCueTime (d, slot, cue, length);
}

bool DjEngineIF::setSync (int d, bool on) { return playEngine->setSync (d, on); }
int DjEngineIF::getSyncBpm (int d) { return playEngine->getSyncBpm (d); }
bool DjEngineIF::isSyncStateSettled (int d) { return playEngine->isSyncStateSettled (d); }
bool DjEngineIF::isSyncLocked (int d) { return playEngine->isSyncLocked (d); }
bool DjEngineIF::isSyncEnabled (int d) { return playEngine->isSyncEnabled (d); }
int DjEngineIF::getSyncMaster() { return playEngine->getSyncMaster(); }
bool DjEngineIF::isQuantize (int d) { return playEngine->isQuantize (d); }
int DjEngineIF::setQuantize (int d, bool on) { return playEngine->setQuantize (d, on); }
int DjEngineIF::setTrackBeatInfo (int d, int count, const db::BeatGridEntry* e) { playEngine->setTrackBeatInfo (d, count, e); return 0; }
float DjEngineIF::getBpm (int d, bool flag) { return playEngine->getBpm (d, flag); }
int DjEngineIF::stopSearch (int d) { return playEngine->stopSearch (d); }
int DjEngineIF::startSearch (int d, int direction, int row) { return playEngine->startSearch (d, direction, row); }
bool DjEngineIF::isReverse (int d) { return playEngine->isReverse (d); }
int DjEngineIF::setReverse (int d, bool on) { return playEngine->setReverse (d, on); }
bool DjEngineIF::isMasterTempo (int d) { return playEngine->isMasterTempo (d); }
int DjEngineIF::setMasterTempoMode (int d, bool on) { return playEngine->setMasterTempoMode (d, on); }
int DjEngineIF::getJogMode (int d) { return playEngine->getJogMode (d); }
int DjEngineIF::setJogMode (int d, int mode) { return playEngine->setJogMode (d, mode); }
bool DjEngineIF::isJogTouched (int d) { return playEngine->isJogTouched (d); }
int DjEngineIF::touchJog (int d, bool touched) { return playEngine->touchJog (d, touched); }
int DjEngineIF::setJogRingSpeed (int d, float speed) { return playEngine->setJogRingSpeed (d, speed); }
int DjEngineIF::setJogSpeed (int d, float speed) { return playEngine->setJogSpeed (d, speed); }
float DjEngineIF::getTempo (int d) { return playEngine->getTempo (d); }
int DjEngineIF::setTempo (int d, float percent, bool flag) { return playEngine->setTempo (d, percent, flag); }
void DjEngineIF::getReadBufferInfo (int d, int& a, int& b, int& p) { playEngine->getReadBufferInfo (d, a, b, p); }
int DjEngineIF::getTrackLength (int d) { return playEngine->getTrackLength (d); }
int DjEngineIF::requestReadAtPosition (int d) { return playEngine->requestReadAtPosition (d); }
int DjEngineIF::getPosition (int d) { return playEngine->getPosition (d); }
int DjEngineIF::setPosition (int d, int ms) { return playEngine->setPosition (d, ms); }
bool DjEngineIF::isTrackEnd (int d) { return playEngine->isTrackEnd (d); }
bool DjEngineIF::isPlaying (int d) { return playEngine->isPlaying (d); }
// direct starts the deck at once; otherwise play goes through the sync path.
int DjEngineIF::play (int d, bool direct) { return direct ? playEngine->play (d) : playEngine->playThroughSync (d); }
int DjEngineIF::pause (int d) { return playEngine->pause (d); }
bool DjEngineIF::isLoaded (int d) { return playEngine->isLoaded (d); }
int DjEngineIF::ejectTrack (int d) { return playEngine->ejectTrack (d); }

int DjEngineIF::loadTrack (int d, const playengine::LoadRequest& request)
{
    // The play engine's result is not passed on; this method returns 0 in every case.
    playEngine->loadTrack (d, request);
    return 0;
}

juce::String DjEngineIF::getLoadedFilePath (int d)
{
    // Backslashes become forward slashes, so "C:\music\a.mp3" is returned as "C:/music/a.mp3".
    return playEngine->getLoadedFilePath (d).replaceCharacter ('\\', '/');
}
}
