/*
 * Stands in for sound hardware: a device whose own thread calls the installed audio callback once
 * per block, paced to the block rate, and can copy the first two outputs into a capture buffer.
 * open sizes the output buffers and starts the thread, start installs a callback after its
 * audioDeviceAboutToStart, and stop removes it. The thread and the control calls share
 * callbackLock, so a callback is never swapped or the capture resized while a block is running.
 * NullAudioIODeviceType exposes the single output-only device to the device manager.
 */
#include "engine/djengine/NullAudioDevice.h"

#include <chrono>
#include <thread>

namespace djengine
{
NullAudioIODevice::NullAudioIODevice()
    : juce::AudioIODevice (DEVICE_NAME, TYPE_NAME), juce::Thread ("Null audio device")
{
}

NullAudioIODevice::~NullAudioIODevice() { close(); }

juce::String NullAudioIODevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                      double rate, int block)
{
    close();
    // A rate outside the two offered ones falls back to 44100 rather than failing the open.
    sampleRate = getAvailableSampleRates().contains (rate) ? rate : 44100.0;
    // A block of 0 or less takes the default of 512; any other value is clamped to 16..8192.
    bufferSize = juce::jlimit (16, 8192, block > 0 ? block : getDefaultBufferSize());
    activeOutputs = outputChannels;
    // Clears every requested output from bit 2 upwards, since the device has only two. Example:
    // outputs 0..3 give highest bit 3, so setRange (2, 2, false) clears bits 2 and 3. An empty set
    // gives jmax (0, -1) = 0 and changes nothing.
    activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() + 1 - 2), false);
    left.assign ((size_t) bufferSize, 0.0f);
    right.assign ((size_t) bufferSize, 0.0f);
    blocks = 0;
    opened = true;
    startThread (juce::Thread::Priority::high);
    return {};
}

void NullAudioIODevice::close()
{
    // Stopping first makes the callback get audioDeviceStopped before the thread is told to exit;
    // the thread gets 2000 ms to finish its current block.
    stop();
    if (isThreadRunning())
        stopThread (2000);
    opened = false;
}

void NullAudioIODevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! opened || callback == nullptr)
        return;
    stop();
    // The callback sizes its buffers here, outside the lock and before it is installed, so its
    // first block already sees them.
    callback->audioDeviceAboutToStart (this);
    const juce::ScopedLock sl (callbackLock);
    current = callback;
}

void NullAudioIODevice::stop()
{
    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        // Clearing under the lock waits for any block in progress. audioDeviceStopped is then
        // called outside the lock, so a callback that stops the device cannot deadlock.
        previous = current.exchange (nullptr);
    }
    if (previous != nullptr)
        previous->audioDeviceStopped();
}

void NullAudioIODevice::startCapture (int maxFrames)
{
    const juce::ScopedLock sl (callbackLock);
    // Holding the lock keeps the thread from appending while the buffer is replaced. A negative
    // maxFrames gives an empty capture.
    captureLimit = 0;
    captured = 0;
    capture.assign ((size_t) juce::jmax (0, maxFrames) * 2, 0.0f);
    captureLimit = juce::jmax (0, maxFrames);
}

bool NullAudioIODevice::waitForCapture (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Polls every 2 ms. A limit of 0 returns true at once.
    while (captured.load() < captureLimit.load())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void NullAudioIODevice::run()
{
    using clock = std::chrono::steady_clock;
    // One block's duration, e.g. 512 / 44100 s, which is about 11.6 ms.
    const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (bufferSize / sampleRate));
    auto next = clock::now();
    float* outs[2] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context;
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (callbackLock);
            if (auto* cb = current.load())
            {
                // Passes at most two channels. With fewer than two active, the missing sides are
                // written to the capture as zeros.
                const int channels = activeOutputs.countNumberOfSetBits() >= 2 ? 2 : juce::jmax (0, activeOutputs.countNumberOfSetBits());
                cb->audioDeviceIOCallbackWithContext (nullptr, 0, outs, channels, bufferSize, context);
                int have = captured.load();
                const int limit = captureLimit.load();
                // Appends until the limit; frames past it are dropped.
                for (int i = 0; i < bufferSize && have < limit; ++i, ++have)
                {
                    capture[(size_t) have * 2] = channels > 0 ? left[(size_t) i] : 0.0f;
                    capture[(size_t) have * 2 + 1] = channels > 1 ? right[(size_t) i] : 0.0f;
                }
                captured = have;
                ++blocks;
            }
        }
        // Advancing the deadline by whole periods, instead of sleeping a period after each block,
        // keeps the average rate exact even though the callback time varies.
        next += period;
        const auto now = clock::now();
        if (next < now - period * 4)
            next = now; // fell far behind: do not try to catch up in a burst
        else
            std::this_thread::sleep_until (next);
    }
}

juce::StringArray NullAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { NullAudioIODevice::DEVICE_NAME };
}

int NullAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Only the output side knows the device, at index 0.
    return device != nullptr && ! asInput && device->getName() == NullAudioIODevice::DEVICE_NAME ? 0 : -1;
}

juce::AudioIODevice* NullAudioIODeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // An empty name selects the one device, as the default.
    if (outputName.isEmpty() || outputName == NullAudioIODevice::DEVICE_NAME)
        return new NullAudioIODevice();
    return nullptr;
}
}
