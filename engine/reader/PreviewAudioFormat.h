#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace common
{
class AbstractFileReader;

/*  PreviewAudioFormat: the browser's preview player reads compressed files through the
    toolkit's format manager; this format hands it our own MP3, AAC and MP4 readers (and, for a
    stream handed in without a name, the WAV and AIFF ones) behind a juce::AudioFormatReader.
    The decks never use it: they go through SharedFileReader.  */
class PreviewAudioFormat : public juce::AudioFormat
{
public:
    PreviewAudioFormat();
    ~PreviewAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return false; }
    juce::StringArray getQualityOptions() override { return {}; }

    /** Chooses our reader by the stream's first bytes and opens it; none when no reader takes
        the stream (the stream is then deleted only when deleteStreamIfOpeningFails is set). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override { return nullptr; }
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream*) override { return nullptr; }
    /** The format cannot write. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    /** Which of our readers the first bytes of a file call for: "wav", "aiff", "mp4", "aac",
        "mp3", or empty when none of them. */
    static juce::String sniff (const void* head, size_t size);
};

/** Sets up the preview player's format manager: the toolkit's WAV format (the default) and
    AIFF format unless the manager has them already, then PreviewAudioFormat, which it chooses for
    ".mp3", ".mp4", ".m4a" and ".aac" files. */
void registerPreviewFormats (juce::AudioFormatManager& manager);
}
