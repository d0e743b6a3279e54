#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

/** The toolkit's WAV format, except that its writers are WavAudioFormatWriterEx: fixed-size
    headers that can be finished as RF64 in place, the metadata chunks, and the "qzx1" chunk. */
class WavAudioFormatEx : public juce::WavAudioFormat
{
public:
    /** A new writer that owns the stream, or null (the stream then stays the caller's) when the
        bits are not 8, 16, 24 or 32 or the channel count is 0. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadata,
                                              int qualityOptionIndex) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                              const juce::AudioChannelSet& layout, int bitsPerSample,
                                              const juce::StringPairArray& metadata, int qualityOptionIndex) override;
    using juce::WavAudioFormat::createWriterFor;
};
