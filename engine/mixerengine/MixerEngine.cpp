/*
 * Builds and drives the mixer. A process-wide instance owns the input channels, two output
 * channels and two output devices. It wires them so output channel 0 feeds the master output and
 * both output channels feed the headphones. The control-side calls find an input channel by number
 * and forward to it, and process runs each block through the inputs, then the outputs, then the
 * devices. resizeBuffers sizes everything for the larger of the device and link blocks; until it
 * has run, process returns silence.
 */
#include "engine/mixerengine/MixerEngine.h"

#include "app/core/Logging.h"
#include "engine/mixerengine/MixerTables.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace mixerengine
{
namespace
{
// Guards instance and beingCreated across threads.
std::mutex instanceLock;
MixerEngine* instance = nullptr;
bool beingCreated = false;
}

MixerEngine* MixerEngine::getInstance()
{
    const std::lock_guard<std::mutex> guard (instanceLock);
    if (instance == nullptr && ! beingCreated)
    {
        beingCreated = true;
        // The constructor runs under the lock, so a concurrent caller waits and then receives the
        // same engine.
        instance = new MixerEngine (RouteTable::getInstance(), DeviceRouteMngr::getInstance());
        beingCreated = false;
    }
    return instance;
}

void MixerEngine::deleteInstance()
{
    // The pointer is read under the lock but deleted outside it, because the destructor takes the
    // same non-recursive mutex to clear instance.
    MixerEngine* engine = nullptr;
    {
        const std::lock_guard<std::mutex> guard (instanceLock);
        engine = instance;
    }
    delete engine; // the destructor clears the pointer
}

MixerEngine::MixerEngine (RouteTable& routeTable, DeviceRouteMngr& terminalTable) : routes (routeTable), terminals (terminalTable)
{
    std::vector<InputChannel*> list;
    for (int i = 0; i < NUM_INPUT_CHANNELS; ++i)
    {
        // Input channels are numbered 0 to NUM_INPUT_CHANNELS - 1, and every output channel is
        // given the whole list.
        inputChannels.push_back (std::make_unique<InputChannel> (i, routes));
        list.push_back (inputChannels.back().get());
    }
    for (int i = 0; i < 2; ++i)
    {
        outputChannels.push_back (std::make_unique<OutputChannel> (i));
        outputChannels.back()->add (list);
    }
    auto master = std::make_unique<MasterOut> (terminals);
    auto phones = std::make_unique<HeadPhone> (terminals);
    // Raw pointers are kept before ownership moves into outputDevices; the objects themselves stay
    // where the unique_ptrs allocated them.
    masterOut = master.get();
    headPhone = phones.get();
    masterOut->add (outputChannels[0].get());
    headPhone->add (outputChannels[0].get());
    headPhone->add (outputChannels[1].get());
    outputDevices.push_back (std::move (master));
    outputDevices.push_back (std::move (phones));
}

MixerEngine::~MixerEngine()
{
    // Members are torn down first. The lock is taken only to clear instance, and only if it still
    // points to this engine.
    inputChannels.clear();
    outputChannels.clear();
    outputDevices.clear();
    const std::lock_guard<std::mutex> guard (instanceLock);
    if (instance == this)
        instance = nullptr;
}

InputChannel* MixerEngine::getInputChannelObject (int number) const
{
    // A linear search by number. An unknown number is logged and returns null, which each caller
    // turns into a no-op or a neutral value.
    for (const auto& channel : inputChannels)
        if (channel->getNumber() == number)
            return channel.get();
    engineTrace ("[Err] MixerEngine::getInputChannelObject : INVALID NUMBER %d", number);
    return nullptr;
}

OutputChannel* MixerEngine::getOutputChannelObject (int number) const
{
    for (const auto& channel : outputChannels)
        if (channel->getNumber() == number)
            return channel.get();
    engineTrace ("[Err] MixerEngine::getOutputChannelObject : INVALID NUMBER %d", number);
    return nullptr;
}

int MixerEngine::setRoute (int channel, int player)
{
    auto* input = getInputChannelObject (channel);
    // Players 0 to 9 pass. The unsigned cast turns a negative player into a huge value, so it
    // fails the same test.
    if (input == nullptr || (unsigned) player > 9u)
        return -1;
    input->requestRoute (player);
    return 0;
}

int MixerEngine::initRouting()
{
    for (auto& channel : inputChannels)
        channel->initRouting();
    return 0;
}

// The getters answer a neutral value for a missing channel: off, zero, the neutral band.
int MixerEngine::getCrossFaderAssign (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getCrossFader().getAssign() : 0;
}

int MixerEngine::setCrossFaderAssign (int channel, int assign)
{
    // Setters return 0 whether or not the channel exists; only setRoute reports a bad channel.
    if (auto* c = getInputChannelObject (channel))
        c->getCrossFader().setAssign (assign);
    return 0;
}

double MixerEngine::getCrossFader() const
{
    // The crossfader, master volume and balance live on output channel 0, which the constructor
    // always creates.
    return outputChannels[0]->getCrossFader();
}

int MixerEngine::setCrossFader (double position)
{
    outputChannels[0]->setCrossFader (position);
    return 0;
}

int MixerEngine::setCrossFaderCurve (int curve)
{
    outputChannels[0]->setCrossFaderCurve (curve);
    return 0;
}

double MixerEngine::getMasterVolume() const
{
    return outputChannels[0]->getMasterVolume();
}

int MixerEngine::setMasterVolume (double knob)
{
    outputChannels[0]->setMasterVolume (knob);
    return 0;
}

double MixerEngine::getMasterVolumeGain() const
{
    return outputChannels[0]->getMasterVolumeGain();
}

double MixerEngine::getMasterBalance() const
{
    return outputChannels[0]->getMasterBalance();
}

int MixerEngine::setMasterBalance (double knob)
{
    outputChannels[0]->setMasterBalance (knob);
    return 0;
}

int MixerEngine::getHeadphoneCue (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getHeadphoneCue() : 0;
}

int MixerEngine::setHeadphoneCue (int channel, int flag)
{
    if (auto* c = getInputChannelObject (channel))
        c->setHeadphoneCue (flag);
    return 0;
}

double MixerEngine::getDigitalTrim (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getTrim().getPosition() : 0.0;
}

int MixerEngine::setDigitalTrim (int channel, double knob)
{
    if (auto* c = getInputChannelObject (channel))
        c->getTrim().setPosition (knob);
    return 0;
}

double MixerEngine::getChannelFader (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getChannelFader().getPosition() : 0.0;
}

int MixerEngine::setChannelFader (int channel, double position)
{
    if (auto* c = getInputChannelObject (channel))
        c->getChannelFader().setPosition (position);
    return 0;
}

int MixerEngine::getChannelFaderCurveType (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getChannelFader().getCurve() : 0;
}

int MixerEngine::setChannelFaderCurveType (int channel, int curve)
{
    if (auto* c = getInputChannelObject (channel))
        c->getChannelFader().setCurve (curve);
    return 0;
}

int MixerEngine::getIsolatorMode (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getIsolatorMode() : 0;
}

int MixerEngine::setIsolatorMode (int channel, int mode)
{
    if (auto* c = getInputChannelObject (channel))
        c->setIsolatorMode (mode);
    return 0;
}

int MixerEngine::setEqualizerRange (int channel, int flag)
{
    if (auto* c = getInputChannelObject (channel))
        c->setEqualizerRange (flag);
    return 0;
}

double MixerEngine::getEqualizer (int channel, int band) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getEqualizer (band) : 0.5;
}

int MixerEngine::setEqualizer (int channel, int band, double value)
{
    if (auto* c = getInputChannelObject (channel))
        c->setEqualizer (band, value);
    return 0;
}

int MixerEngine::getInstFxType (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getInstFxType() : 0;
}

int MixerEngine::setInstFxType (int channel, int kind)
{
    if (auto* c = getInputChannelObject (channel))
        c->setInstFxType (kind);
    return 0;
}

double MixerEngine::getInstFxParamA (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getInstFxParamA() : 0.0;
}

int MixerEngine::setInstFxParamA (int channel, double x)
{
    if (auto* c = getInputChannelObject (channel))
        c->setInstFxParamA (x);
    return 0;
}

double MixerEngine::getInstFxParamB (int channel) const
{
    auto* c = getInputChannelObject (channel);
    return c != nullptr ? c->getInstFxParamB() : 0.0;
}

int MixerEngine::setInstFxParamB (int channel, double x)
{
    if (auto* c = getInputChannelObject (channel))
        c->setInstFxParamB (x);
    return 0;
}

int MixerEngine::getOutputLevel (int outputChannel, int side)
{
    auto* c = getOutputChannelObject (outputChannel);
    // The minimum int marks a missing channel, so it cannot be mistaken for a real level.
    if (c == nullptr)
        return std::numeric_limits<int>::min();
    return readPeakLevel (side, c->getPeaks());
}

int MixerEngine::getInputLevel (int channel, int side)
{
    auto* c = getInputChannelObject (channel);
    if (c == nullptr)
        return std::numeric_limits<int>::min();
    return readPeakLevel (side, c->getPeaks());
}

void MixerEngine::configureLinkMonitor (unsigned linkRate, unsigned block)
{
    // The master output reports how many engine frames a link block needs; both numbers feed the
    // maxima in resizeBuffers.
    linkEngineBlock = masterOut->configureLinkMonitor (linkRate, block);
    linkBlock = block;
    // The link may ask for longer blocks than the device: grow, never shrink, under the lock.
    if (engineFrames != 0 && (linkEngineBlock > engineFrames || linkBlock > deviceFrames))
        resizeBuffers();
}

unsigned MixerEngine::prepareOutputDevices (unsigned engineRate, unsigned deviceRate, unsigned block)
{
    // A rate the converter cannot serve gets no engine block: the device start then sizes
    // nothing and every block is silent.
    if (! isSupportedDeviceRate (deviceRate))
        return 0;
    // Every device is prepared, but only the last device's answer is returned: that of the
    // headphone output, which is added second.
    unsigned answer = 0;
    for (auto& device : outputDevices)
        answer = device->prepare (engineRate, deviceRate, block);
    return answer;
}

void MixerEngine::prepareEqualizers (unsigned rate, unsigned block)
{
    for (auto& channel : inputChannels)
        channel->prepareEqualizer (rate, (int) block);
}

void MixerEngine::prepareBeatEffects (unsigned rate, unsigned block)
{
    for (auto& channel : inputChannels)
        channel->prepareBeatEffect (rate, (int) block);
}

void MixerEngine::prepareInstFx (unsigned rate, unsigned block)
{
    for (auto& channel : inputChannels)
        channel->prepareInstFx (rate, (int) block);
}

void MixerEngine::changeBufferSize (unsigned engineBlock, unsigned newDeviceBlock)
{
    // The device sizes are stored so a later link configuration can recompute the maxima.
    deviceEngineBlock = engineBlock;
    deviceBlock = newDeviceBlock;
    resizeBuffers();
}

void MixerEngine::resizeBuffers()
{
    // Taking the larger value of each pair lets one set of buffers serve both paths. For example,
    // a device engine block of 512 and a link engine block of 1024 gives 1024.
    engineFrames = std::max (deviceEngineBlock, linkEngineBlock);
    deviceFrames = std::max (deviceBlock, linkBlock);
    // Sized in the same order process runs: inputs, outputs, devices.
    for (auto& channel : inputChannels)
        channel->changeBufferSize (engineFrames);
    for (auto& channel : outputChannels)
        channel->changeBufferSize (engineFrames);
    for (auto& device : outputDevices)
        device->changeBufferSize (engineFrames, deviceFrames);
}

int MixerEngine::process (unsigned n, unsigned m) noexcept
{
    if (engineFrames == 0 || n > engineFrames || m > deviceFrames)
        return 0; // not started, or a block the buffers were not sized for: silence
    // Inputs run before the output channels that were given them, and those run before the devices
    // that were given the output channels.
    for (auto& channel : inputChannels)
        channel->process (n);
    for (auto& channel : outputChannels)
        channel->process (n);
    for (auto& device : outputDevices)
        device->process (n, m);
    // Returns 0 whether the block was rendered or skipped.
    return 0;
}
}
