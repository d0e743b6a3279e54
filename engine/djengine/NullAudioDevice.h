#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace djengine
{
/*  The "Null" device type: one device, "Null Output", with two outputs and no inputs, whose
    thread calls the audio callback once per block at the block rate, so the engine runs on a
    machine without sound hardware. The output goes nowhere, or into a capture buffer sized
    beforehand (startCapture), which the callback thread fills without allocating. */
class NullAudioIODevice : public juce::AudioIODevice, private juce::Thread
{
public:
    static constexpr const char* TYPE_NAME = "Null";
    static constexpr const char* DEVICE_NAME = "Null Output";

    NullAudioIODevice();
    ~NullAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override { return { "Output 1", "Output 2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 336, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return current.load() != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Message thread: from the next block on, keeps up to maxFrames frames of outputs 0 and 1
        (interleaved left, right); earlier captured frames are dropped. */
    void startCapture (int maxFrames);
    /** Frames captured so far (the callback thread appends; read after waitForCapture). */
    int getCapturedFrames() const noexcept { return captured.load(); }
    /** Waits until the capture buffer is full or timeoutMs passed; true when full. */
    bool waitForCapture (int timeoutMs) const;
    /** Interleaved stereo samples of the capture (2 x getCapturedFrames values). */
    const std::vector<float>& getCapture() const noexcept { return capture; }
    /** Blocks rendered since the device opened. */
    int64_t getBlockCount() const noexcept { return blocks.load(); }

private:
    void run() override;

    bool opened = false;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    juce::BigInteger activeOutputs;
    std::vector<float> left, right;
    std::atomic<juce::AudioIODeviceCallback*> current { nullptr };
    juce::CriticalSection callbackLock;

    std::vector<float> capture;
    std::atomic<int> captureLimit { 0 };
    std::atomic<int> captured { 0 };
    std::atomic<int64_t> blocks { 0 };
};

/** The device type that offers the one Null device. */
class NullAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    NullAudioIODeviceType() : juce::AudioIODeviceType (NullAudioIODevice::TYPE_NAME) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;
};
}
