#pragma once
#include "analysis/files/BeatEntry.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/*  AnalyzeTypes.h: what passes between an analysis thread, the analysis front end and the
    front end's listener: the request of one started analysis, its result record, the preview
    entries and the two report interfaces.  */
namespace analyzer
{
/** One started analysis. The front end makes it for every start and deletes it when the
    completion has been reported; the analysis path is filled in by the first stored result
    when it was empty or named no file of the track. */
struct AnalyzeRequest
{
    int32_t trackId = 0;
    juce::String audioPath;
    juce::String analysisPath;
};

/** What an analysis found out about the file besides its beats and previews. */
struct AnalyzeResultInfo
{
    int32_t notSupported = 0;  ///< 1 when the file could not be opened
    int32_t tempo = 0;         ///< BPM x 100 when the beat analysis ran, else 0
    int32_t sampleRate = 0;    ///< the file's own rate, Hz
    int32_t bitRate = 0;       ///< kbit/s
    int16_t bitDepth = 0;      ///< 0 when the decoder does not say
    int16_t length = 0;        ///< whole seconds analysed
};

/** One of the 400 columns of the loud preview as the files and the wave views take it. */
struct LoudHeightEntry
{
    int32_t height = 0;       ///< 2 .. 25
    int32_t colourClass = 0;  ///< 0 .. 5
};

/** One entry of the zoom preview (150 per second). */
struct ZoomEntry
{
    int32_t height = 0;
    int32_t colour = 0;
};

/** The reports of an analysis thread. Every call arrives on the analysis thread that makes it,
    several threads at once, with the request the analysis was started with. The results are
    ignored by the threads. */
class CBeatAnalyzeCallback
{
public:
    virtual ~CBeatAnalyzeCallback() = default;
    virtual int onProgress (AnalyzeRequest* request, int percent) = 0;
    /** code 0 done, -1 failed, -129 paused or stopped; keyName empty unless code is 0. */
    virtual int onComplete (AnalyzeRequest* request, int code, const AnalyzeResultInfo& result, const juce::String& keyName) = 0;
    /** heights holds 400 entries, of which first .. end - 1 are new. */
    virtual int onLoudWave (AnalyzeRequest* request, const LoudHeightEntry* heights, int first, int end, int size) = 0;
    /** heights holds 100 bytes, of which first .. end - 1 are new. */
    virtual int onDotsWave (AnalyzeRequest* request, const uint8_t* heights, int first, int end, int size) = 0;
    virtual int onZoomWave (AnalyzeRequest* request, const ZoomEntry* entries, int count) = 0;
    virtual int onBeatGrid (AnalyzeRequest* request, const BeatEntry* entries, int count) = 0;
    virtual int onFirstBeatNumber (AnalyzeRequest* request, int number) = 0;
};

/** The listener of the front end (the library): progress, the growing loud preview and the end
    of each analysis, called on the analysis threads, several at once. */
class CAnalyzerCB
{
public:
    virtual ~CAnalyzerCB() = default;
    virtual int onAnalyzeProgress (int32_t trackId, int percent) = 0;
    virtual int onAnalyzeWaveform (int32_t trackId, const LoudHeightEntry* heights, int count) = 0;
    virtual int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                                   const AnalyzeResultInfo& result, const juce::String& keyName) = 0;
};
}
