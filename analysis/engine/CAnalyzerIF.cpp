/*
 * Runs track analyses on a pool of CBeatAnalyzeThread objects and stores what they report.
 * startAnalysis scans the thread list under frontEndLock: it reaps finished threads, refuses when
 * the running count reaches the settings' limit, and hands the request to a paused thread that
 * holds the same one. Each started thread owns its AnalyzeRequest until onComplete deletes it. The
 * threads call the on* reports on their own threads. Those reports open the track's .DAT or .EXT
 * through CMusicAnalyzeFile under the analysis-file lock, set one section, write and close it, and
 * pass progress, waveform and completion to the atomic listener.
 */
#include "analysis/engine/CAnalyzerIF.h"

#include "analysis/engine/CBeatAnalyzeThread.h"
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/files/VbrIndex.h"
#include "app/core/ApplicationSettings.h"
#include "engine/reader/DynamicLibraryHandle.h"

#include <algorithm>
#include <new>

namespace analyzer
{
JUCE_IMPLEMENT_SINGLETON (CAnalyzerIF)

namespace
{
// Flags are compared only where they matter. The track and full must always match. gridKept counts
// only when full is false, key only when the caller's gridKept is false, and extended only when
// both are false. For example, full=true and gridKept=true match on the track alone.
bool sameRequest (const CBeatAnalyzeThread& t, int32_t trackId, bool full, bool gridKept, bool key, bool extended)
{
    if (t.getTrackId() != trackId || t.isFullRequested() != full)
        return false;
    if (! full && t.isGridKeptRequested() != gridKept)
        return false;
    if (! gridKept && t.isKeyRequested() != key)
        return false;
    if (! full && ! gridKept && t.isExtendedRequested() != extended)
        return false;
    return true;
}

// Paused means stopped but still holding its request, so a later identical start can continue it.
bool isPaused (const CBeatAnalyzeThread& t) { return ! t.isThreadRunning() && t.isActive(); }

WavePoint toWavePoint (int32_t height, int32_t colour)
{
    // Clamps to the WavePoint ranges: height 40 becomes 31 and colour -2 becomes 0.
    return { (uint8_t) juce::jlimit (0, 31, (int) height), (uint8_t) juce::jlimit (0, 7, (int) colour) };
}
}

// The analysis threads decode with the engine's readers: the decoder libraries stay loaded for
// the front end's life.
CAnalyzerIF::CAnalyzerIF() { common::acquireDecoderLibraries(); }

CAnalyzerIF::~CAnalyzerIF()
{
    // Threads are stopped before the decoder libraries are released, because they decode with
    // them.
    shutdownAnalyses();
    {
        const juce::ScopedLock sl (frontEndLock);
        threads.clear();
    }
    common::releaseDecoderLibraries();
    clearSingletonInstance();
}

int CAnalyzerIF::analysisThreadLimit (int processMode, int processors) noexcept
{
    // Example: mode 0 on 8 CPUs gives 4 threads, and on 1 CPU gives max(1, 0) = 1.
    return processMode == 1 ? processors : std::max (1, processors / 2);
}

int CAnalyzerIF::getMaxAnalysisThreads()
{
    // A missing setting reads as mode 0, the halved limit.
    const int mode = ApplicationSettings::getInstance()->getIntValue ("trackAnalysisProcessMode", 0);
    return analysisThreadLimit (mode, juce::SystemStats::getNumCpus());
}

juce::String CAnalyzerIF::analysisRoot()
{
    // Falls back to the application data folder when the setting is absent.
    return ApplicationSettings::getInstance()->getStringValue ("vantormDirectory", getApplicationDataFolder().getFullPathName());
}

bool CAnalyzerIF::reapIfDead (int index)
{
    auto* t = threads[index];
    // Removing from the OwnedArray deletes the thread. Callers walk from the end, so removing
    // index i does not shift the entries still to be visited.
    if (t->isThreadRunning() || t->isActive())
        return false;
    threads.remove (index);
    return true;
}

int CAnalyzerIF::startAnalysis (int32_t trackId, const juce::String& audioPath, const juce::String& analysisPath,
                                bool variableTempo, bool full, bool gridKept, bool key, bool extended, CAnalyzerCB* newListener)
{
    const juce::ScopedLock sl (frontEndLock);
    int busy = 0;
    CBeatAnalyzeThread* reuse = nullptr;
    // Walks from the end so that removing a dead thread mid-scan skips nothing.
    for (int i = threads.size(); --i >= 0;)
    {
        auto* t = threads[i];
        if (t->isThreadRunning())
        {
            if (sameRequest (*t, trackId, full, gridKept, key, extended))
                return 0;
            ++busy;
        }
        else if (t->isActive())
        {
            if (sameRequest (*t, trackId, full, gridKept, key, extended))
            {
                // The scan ends at this match, so threads at lower indices are neither counted nor
                // reaped.
                reuse = t;
                break;
            }
        }
        else
        {
            threads.remove (i);
        }
    }
    // Only running threads count against the limit; paused ones do not.
    if (busy >= std::max (getMaxAnalysisThreads(), 1))
        return -11;
    // The listener is replaced before the start can still fail.
    listener = newListener;

    CBeatAnalyzeThread* thread = reuse;
    AnalyzeRequest* request = nullptr;
    int result = 0;
    try
    {
        if (thread == nullptr)
            thread = new CBeatAnalyzeThread();
        // The request is created for every attempt; on success the thread owns it until onComplete
        // deletes it.
        request = new AnalyzeRequest { trackId, audioPath, analysisPath };
    }
    catch (const std::bad_alloc&)
    {
        result = -7;
    }
    // A held thread is first asked to continue. Only when that is refused is a fresh start tried,
    // and -1 is returned when both fail.
    if (result == 0
        && ! thread->restartAnalysis (trackId, audioPath, variableTempo, full, gridKept, key, extended, this, request)
        && ! thread->startAnalysis (trackId, audioPath, variableTempo, full, gridKept, key, extended, this, request))
        result = -1;

    if (result != 0)
    {
        if (thread != nullptr && threads.contains (thread))
            threads.removeObject (thread, false);
        delete thread;
        delete request;
        return result;
    }
    // A reused thread is already in the list; only a new one is added.
    if (! threads.contains (thread))
        threads.add (thread);
    return 0;
}

bool CAnalyzerIF::canStartAnalysis()
{
    const juce::ScopedLock sl (frontEndLock);
    int running = 0;
    for (int i = threads.size(); --i >= 0;)
        if (! reapIfDead (i) && threads[i]->isThreadRunning())
            ++running;
    return running < std::max (getMaxAnalysisThreads(), 1);
}

bool CAnalyzerIF::isQueuedOrAnalyzing (int32_t trackId)
{
    const juce::ScopedLock sl (frontEndLock);
    for (int i = threads.size(); --i >= 0;)
        if (! reapIfDead (i) && threads[i]->isThreadRunning() && threads[i]->getTrackId() == trackId)
            return true;
    return false;
}

bool CAnalyzerIF::isAnalyzing (int32_t trackId)
{
    const juce::ScopedLock sl (frontEndLock);
    for (int i = threads.size(); --i >= 0;)
        if (! reapIfDead (i) && isPaused (*threads[i]) && threads[i]->getTrackId() == trackId)
            return true;
    return false;
}

int CAnalyzerIF::cancelAnalysis (int32_t trackId)
{
    const juce::ScopedLock sl (frontEndLock);
    for (int i = threads.size(); --i >= 0;)
        if (threads[i]->stopIfTrack (trackId))
        {
            threads.remove (i);
            return 0;
        }
    return -132;
}

int CAnalyzerIF::stopAllAnalyses()
{
    const juce::ScopedLock sl (frontEndLock);
    for (int i = threads.size(); --i >= 0;)
        threads[i]->pauseAnalysis();
    return 0;
}

int CAnalyzerIF::shutdownAnalyses()
{
    const juce::ScopedLock sl (frontEndLock);
    for (int i = threads.size(); --i >= 0;)
    {
        threads[i]->stopAnalysis();
        threads.remove (i);
    }
    // With the listener cleared, later reports from threads still finishing reach no one.
    listener = nullptr;
    return 0;
}

int CAnalyzerIF::onProgress (AnalyzeRequest* request, int percent)
{
    // Runs on an analysis thread without frontEndLock. The atomic load reads the listener once, so
    // a concurrent shutdown cannot clear it between the check and the call.
    if (auto* l = listener.load(); l != nullptr && request != nullptr)
        l->onAnalyzeProgress (request->trackId, percent);
    return 0;
}

int CAnalyzerIF::onComplete (AnalyzeRequest* request, int code, const AnalyzeResultInfo& result, const juce::String& keyName)
{
    if (request == nullptr)
        return 0;
    if (auto* l = listener.load())
        l->onAnalyzeComplete (request->trackId, request->analysisPath, code, result, keyName);
    // This ends the request's ownership, so the thread must not use it after completion.
    delete request;
    return 0;
}

int32_t CAnalyzerIF::findOrCreateDat (AnalyzeRequest& request)
{
    const MusicAnalyzeFileScopedLock fileLock;
    // The search checks that the file belongs to the audio path.
    auto handle = findAnalysisFile (request.audioPath, request.analysisPath, false, true);
    if (handle == 0)
    {
        juce::String path = request.analysisPath;
        const bool made = ensureAnalysisFiles (request.audioPath, path, false);
        // ensureAnalysisFiles may choose a new path. Storing it in the request makes later reports
        // of the same analysis open that file.
        request.analysisPath = path;
        if (made)
            handle = findAnalysisFile (request.audioPath, request.analysisPath, false, true);
    }
    return handle;
}

int CAnalyzerIF::onLoudWave (AnalyzeRequest* request, const LoudHeightEntry* heights, int first, int end, int size)
{
    if (request == nullptr || heights == nullptr)
        return 0;
    int32_t result = 0;
    // Nothing is stored until all 400 preview points have arrived, that is when end reaches 400.
    if (end > 399)
    {
        const MusicAnalyzeFileScopedLock fileLock;
        auto& store = *CMusicAnalyzeFile::getInstance();
        const auto handle = findOrCreateDat (*request);
        if (handle == 0)
        {
            result = -1;
        }
        else
        {
            WavePoint points[400];
            for (int i = 0; i < 400; ++i)
                points[i] = toWavePoint (heights[i].height, heights[i].colourClass);
            result = store.setWavePreview (handle, points, 0, std::min (end, 400));
            // The seek index is built only when the store reports the audio file exists. A zero
            // from buildVbrIndex leaves the index unwritten without failing the call.
            if (result == 0 && store.exists (request->audioPath))
            {
                uint32_t index[400] = {};
                uint32_t total = 0;
                if (buildVbrIndex (request->audioPath, index, total) != 0)
                {
                    result = store.setVbrIndex (handle, index);
                    if (result == 0)
                        result = store.setVbrTotal (handle, total);
                }
            }
            if (result == 0)
                result = store.write (handle, false);
            store.close (handle);
        }
    }
    // The listener gets the waveform even when nothing was stored or the write failed.
    if (auto* l = listener.load())
        l->onAnalyzeWaveform (request->trackId, heights, end);
    return result;
}

int CAnalyzerIF::onDotsWave (AnalyzeRequest* request, const uint8_t* heights, int first, int end, int size)
{
    // The tiny preview is stored only once its 100 heights are complete.
    if (request == nullptr || heights == nullptr || end < 100)
        return 0;
    const MusicAnalyzeFileScopedLock fileLock;
    auto& store = *CMusicAnalyzeFile::getInstance();
    const auto handle = findOrCreateDat (*request);
    if (handle == 0)
        return -1;
    auto result = store.setTinyPreview (handle, heights, 0, std::min (end, 100));
    if (result == 0)
        result = store.write (handle, false);
    store.close (handle);
    return result;
}

int CAnalyzerIF::onBeatGrid (AnalyzeRequest* request, const BeatEntry* entries, int count)
{
    if (request == nullptr || entries == nullptr || count <= 0)
        return 0;
    const MusicAnalyzeFileScopedLock fileLock;
    auto& store = *CMusicAnalyzeFile::getInstance();
    const auto handle = findOrCreateDat (*request);
    if (handle == 0)
        return -1;
    auto result = store.setBeatGrid (handle, entries, count, 0);
    if (result == 0)
        result = store.write (handle, false);
    store.close (handle);
    return result;
}

int CAnalyzerIF::onFirstBeatNumber (AnalyzeRequest* request, int number)
{
    if (request == nullptr || number < 1 || number > 4)
        return 0;
    const MusicAnalyzeFileScopedLock fileLock;
    auto& store = *CMusicAnalyzeFile::getInstance();
    // Tries the existing file without the path check before falling back to find-or-create.
    auto handle = findAnalysisFile (request->audioPath, request->analysisPath, false, false);
    if (handle == 0)
        handle = findOrCreateDat (*request);
    if (handle == 0)
        return -1;
    int32_t count = 0;
    auto result = store.getBeatCount (handle, count);
    std::vector<BeatEntry> beats;
    if (result == 0 && count > 0)
    {
        try
        {
            beats.resize ((size_t) count);
        }
        catch (const std::bad_alloc&)
        {
            result = -7;
        }
        // Reading stops at the first failure, and also skips every read after a failed allocation.
        for (int32_t i = 0; result == 0 && i < count; ++i)
            result = store.getBeat (handle, i, beats[(size_t) i]);
        if (result == 0)
        {
            for (int32_t i = 0; i < count; ++i)
                beats[(size_t) i].beatNumber = (uint16_t) ((number - 1 + i) % 4 + 1);
            result = store.setBeatGrid (handle, beats.data(), count, 0);
        }
    }
    // The file is written even when it holds no beats.
    if (result == 0)
        result = store.write (handle, false);
    store.close (handle);
    return result;
}

int CAnalyzerIF::onZoomWave (AnalyzeRequest* request, const ZoomEntry* entries, int count)
{
    if (request == nullptr || entries == nullptr || count <= 0)
        return 0;
    const MusicAnalyzeFileScopedLock fileLock;
    auto& store = *CMusicAnalyzeFile::getInstance();
    // The .EXT sits beside the .DAT under the same stem: "X.DAT" becomes "X.EXT".
    const auto extPath = request->analysisPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
    auto handle = findAnalysisFile (request->audioPath, extPath, true, false);
    if (handle == 0 && createExtFile (request->audioPath, request->analysisPath))
        handle = findAnalysisFile (request->audioPath, extPath, true, true);
    if (handle == 0)
        return -1;
    // The handle only proves the .EXT exists. replaceWv3Section then writes it by path.
    store.close (handle);
    std::vector<WavePoint> points ((size_t) count);
    for (int i = 0; i < count; ++i)
        points[(size_t) i] = toWavePoint (entries[i].height, entries[i].colour);
    return replaceWv3Section (extPath, points.data(), count);
}

int CAnalyzerIF::readTrackTags (const juce::String& audioPath, TrackTagInfo* record, bool useFileNameAsTitle)
{
    // Forwards to the free function, which takes a std::string path.
    return analyzer::readTrackTags (audioPath.toStdString(), record, useFileNameAsTitle);
}
}
