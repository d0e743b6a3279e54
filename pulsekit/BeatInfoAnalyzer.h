#pragma once
#include <cstdio>
#include <vector>

#include "pulsekit/BeatRecord.h"

/*  BeatInfoAnalyzer.h: turns the beat sensor's list of accepted peaks into the track's beat grid.
    Peaks whose tempo does not persist are dropped, the track is cut into tempo sections (one in
    constant-tempo analysis, found in 8-second windows in varied-tempo analysis), each section's
    tempo is fixed to a tenth of a BPM, its phase and tempo are fitted to the peaks with a comb,
    beats are laid along the peaks and the grid is repaired (varied) or made uniform (constant),
    numbered 1 to 4 and clipped to the track. Stateless between calls.  */
class BeatInfoAnalyzer
{
public:
    struct Config
    {
        int unused = 1024;
        int sampleRate = 44100;
        std::FILE* dump = nullptr;   // not used: no dump file in this system
    };

    /** Analyses the peak list (position-sorted, edited in place) and replaces output by the grid.
        Returns the representative tempo in BPM, 0 when no grid could be made. */
    float analyze (const Config& config, int channelCount, BeatList peaks, BeatList& output,
                   int totalFrames, int p1, int p2, bool varied);

    /** Band latency offsets in ms, per sensor channel. */
    static constexpr double BAND_OFFSETS_MS[6] = { -30.0, -20.0, -3.0, -3.0, -20.0, -3.0 };

    // Record-list searches, exposed for tests.
    /** Last record at or before pos; -1 when none. */
    static int lastAtOrBefore (const BeatList& l, double pos);
    /** Nearest record to pos within window (inclusive); ties go to the earlier one; -1 when none. */
    static int nearestWithin (const BeatList& l, double pos, double window);

    // Stages, exposed for tests; they work on the members below.
    void adjustSections();
    void buildGrid (int p1, int p2);
    void repairGrid();
    float makeUniformGrid();
    void numberBeats();
    void clipGrid();
    /** Of two records closer than an eighth of their section's beat, keeps the one whose report
        is more confident (the earlier one on a tie). */
    void removeCloseValues();

    int rate = 44100;
    int total = 0;
    bool variedMode = false;
    BeatList peaks, sections, grid;
    double numberingAnchor = 0.0;
    int firstTagged = -1, lastTagged = -1;

private:
    bool constantSections();
    bool variedSections();
    void removeReportRuns();
    void removeRecordRuns();
    void findSections();
    void refineSections();
    float representativeTempo() const;
    /** Notes the first and the last grid beat snapped to a band. */
    void rememberTagged();
    void print (const char* text) const;
};
