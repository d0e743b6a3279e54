#pragma once
#include <juce_core/juce_core.h>
#include <cstdio>

namespace common
{
/** A plain unbuffered stream over a local file. The length is taken once at construction.
    One thread at a time. */
class LocalInputStream : public juce::InputStream
{
public:
    explicit LocalInputStream (const juce::String& path);
    ~LocalInputStream() override;

    /** Opens the file for binary reading without the C library's own buffering. */
    bool open();

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    int read (void* destination, int n) override;
    juce::int64 getPosition() override { return position; }
    /** Clamps to 0..length; moving to the current position causes no seek. Always true. */
    bool setPosition (juce::int64 p) override;

    /** Number of seeks made on the file (tests). */
    int getSeekCount() const noexcept { return seekCount; }

private:
    juce::String path;
    FILE* file = nullptr;
    juce::int64 position = 0;
    juce::int64 totalLength = 0;
    bool needsSeek = true;
    int seekCount = 0;
};

/** A stream of the same interface that opens nothing and delivers no data. */
class RemoteInputStream : public juce::InputStream
{
public:
    explicit RemoteInputStream (const juce::String& p) : path (p) {}
    bool open() { return false; }
    juce::int64 getTotalLength() override { return 0; }
    bool isExhausted() override { return true; }
    int read (void*, int) override { return 0; }
    juce::int64 getPosition() override { return 0; }
    bool setPosition (juce::int64) override { return true; }

private:
    juce::String path;
};
}
