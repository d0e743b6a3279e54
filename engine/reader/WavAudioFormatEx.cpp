/*
 * Routes both toolkit writer entry points to WavAudioFormatWriterEx. The channel-layout overload
 * turns the layout into a channel count and calls the count overload, which checks the arguments
 * and creates the writer.
 */
#include "engine/reader/WavAudioFormatEx.h"

#include "engine/reader/WavAudioFormatWriterEx.h"

juce::AudioFormatWriter* WavAudioFormatEx::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                            unsigned int numChannels, int bitsPerSample,
                                                            const juce::StringPairArray& metadata, int)
{
    // WAV stores the channel count in 16 bits, hence the 65535 limit; bit depths are checked
    // against the base format's list.
    if (stream == nullptr || numChannels == 0 || numChannels > 65535 || ! getPossibleBitDepths().contains (bitsPerSample))
        return nullptr;
    return new WavAudioFormatWriterEx (stream, sampleRate, numChannels, (unsigned) bitsPerSample, metadata);
}

juce::AudioFormatWriter* WavAudioFormatEx::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                            const juce::AudioChannelSet& layout, int bitsPerSample,
                                                            const juce::StringPairArray& metadata, int quality)
{
    return createWriterFor (stream, sampleRate, (unsigned) layout.size(), bitsPerSample, metadata, quality);
}
