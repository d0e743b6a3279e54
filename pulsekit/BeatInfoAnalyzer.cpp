/*
 * Turns a list of detected peaks into a beat grid and a tempo. Each peak carries a sample
 * position, a period in ms, a tag packing a report number and a confidence, and a band in its
 * channel field. analyze resets the shared members and then runs the steps in order: find sections
 * of steady tempo, refine each section's period from period histograms, thin out close peaks, fit
 * each section's phase with a comb, and lay beats with SectionLayer. It then evens the grid out
 * (repair in varied mode, a uniform grid otherwise), numbers the beats 1 to 4 and clips them to
 * the track. The peaks, sections, grid, numbering anchor and tagged-beat indices live in members,
 * and each step reads what the previous one left there.
 */
#include "pulsekit/BeatInfoAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "pulsekit/BpmCountTbl.h"

// Namespace-scope definition of the static constexpr member. Under pre-C++17 rules, BandOffsets
// indexes it with a runtime band number, which needs storage to refer to.
constexpr double BeatInfoAnalyzer::BAND_OFFSETS_MS[6];

namespace
{
// The tag keeps the report number above the low 8 bits and the confidence in them. For example,
// tag 0x0305 gives report 3 and confidence 5.
int reportOf (const BeatRecord& r) { return r.tag / 256; }
int confidenceOf (const BeatRecord& r) { return r.tag & 0xFF; }

// Long loops below call this now and then to give other threads a turn.
void yieldNow() { std::this_thread::yield(); }

/** A stretch's tempo as a fine-table bin, -1 when there is none: the fine mode within one BPM of
    the coarse mode. A tempo on a whole-BPM bin edge (x.5) splits its records between two coarse
    bins, and above about 140 BPM its half tempo can then outnumber either; so when the table of
    bins offset by half a BPM has a peak holding strictly more records than the coarse mode, the
    fine search is made around that peak instead. */
int stretchTempo (const peakss::BpmCountTbl& coarse, const peakss::BpmCountTbl& offset, const peakss::BpmCountTbl& fine)
{
    // A negative coarse mode means the stretch yields no tempo at all.
    const int k = coarse.mode();
    if (k < 0)
        return -1;
    const int j = offset.mode();
    if (j >= 0 && offset.count (j) > coarse.count (k))
        return fine.modeNear (j + 0.5);
    return fine.modeNear (k);
}
} // namespace

void BeatInfoAnalyzer::print (const char* text) const
{
    std::fputs (text, stdout);
}

// Binary search over a list sorted by position: the index of the last record at or before pos, or
// -1 when pos precedes every record. For example, with positions 100, 200 and 300 and pos 250,
// upper_bound lands on index 2, so this returns 1.
int BeatInfoAnalyzer::lastAtOrBefore (const BeatList& l, double pos)
{
    auto it = std::upper_bound (l.begin(), l.end(), pos,
                                [] (double p, const BeatRecord& r) { return p < static_cast<double> (r.position); });
    return static_cast<int> (it - l.begin()) - 1;
}

// Only the two records around pos are candidates. A tie in distance keeps the one at or before
// pos, because the test is a strict <. Returns -1 when neither lies within window. For example,
// with positions 100 and 200, pos 160 and window 50: index 0 is 60 away and is refused, and index
// 1 at 40 wins.
int BeatInfoAnalyzer::nearestWithin (const BeatList& l, double pos, double window)
{
    const int a = lastAtOrBefore (l, pos);
    int best = -1;
    double bestDist = 0.0;
    for (int i : { a, a + 1 })
    {
        if (i < 0 || i >= static_cast<int> (l.size()))
            continue;
        const double d = std::fabs (static_cast<double> (l[static_cast<size_t> (i)].position) - pos);
        if (d <= window && (best < 0 || d < bestDist))
        {
            best = i;
            bestDist = d;
        }
    }
    // Several records may share a position: the earliest of them wins.
    while (best > 0 && l[static_cast<size_t> (best - 1)].position == l[static_cast<size_t> (best)].position)
        --best;
    return best;
}

//==============================================================================
float BeatInfoAnalyzer::analyze (const Config& config, int, BeatList list, BeatList& output, int totalFrames,
                                 int p1, int p2, bool varied)
{
    print ("BeatInfoAnalyzer::analyze() 拍情報の解析開始\n");
    // Every member the steps share is reset here, so analyze can be called again on the same
    // object; output is cleared even when no grid results.
    rate = config.sampleRate;
    total = totalFrames;
    variedMode = varied;
    peaks = std::move (list);
    sections.clear();
    grid.clear();
    output.clear();
    numberingAnchor = 0.0;
    firstTagged = lastTagged = -1;
    if (peaks.empty() || rate <= 0)
        return 0.0f;

    // Varied mode looks for several tempo sections; constant mode makes one section spanning the
    // whole track.
    if (! (varied ? variedSections() : constantSections()))
        return 0.0f;
    refineSections();
    if (sections.empty())
        return 0.0f;
    removeCloseValues();
    // Taken from the refined sections before the comb fit. In constant mode it is replaced by the
    // uniform grid's tempo.
    float tempo = representativeTempo();

    adjustSections();
    buildGrid (p1, p2);
    if (varied)
        repairGrid();
    else if (! grid.empty())
        tempo = makeUniformGrid();
    // Numbering runs before clipping, so beats dropped at the track's edges do not shift the
    // numbers of the remaining beats.
    numberBeats();
    clipGrid();

    print ("区間情報\n");
    for (const auto& s : sections)
        std::printf ("%d\t%f\t%f\t%d\t%d\n", s.tag, s.period > 0.0f ? 60000.0 / s.period : 0.0,
                     static_cast<double> (s.ratio), s.position, s.channel);
    print ("BeatInfoAnalyzer::analyze() 拍情報の解析終了\n");
    // A tempo is returned only together with a non-empty grid.
    if (grid.empty())
        return 0.0f;
    output = grid;
    return tempo;
}

//==============================================================================
bool BeatInfoAnalyzer::constantSections()
{
    // Period histograms over the whole track: a coarse table, one with bins offset by half a bin,
    // and a 4000-bin fine table. The fine mode is read as tenths of a BPM below; for example, f =
    // 1200 gives 120.0 BPM and p = 500 ms.
    peakss::BpmCountTbl coarse, offset, fine;
    coarse.init (400, 0);
    offset.init (400, 0, true);
    fine.init (4000, 1);
    coarse.fill (peaks, 0, total);
    offset.fill (peaks, 0, total);
    fine.fill (peaks, 0, total);
    const int f = stretchTempo (coarse, offset, fine);
    if (f < 0)
        return false;
    const double p = 60000.0 / (f / 10.0);

    print ("BPMの一致しない値を消去します\n");
    BeatList kept;
    kept.reserve (peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const double period = peaks[i].period;
        // A peak stays when its period matches the track period, or when it matches the previous
        // peak in the unfiltered list. So a run of off-tempo peaks that agree with each other
        // loses only its first member.
        if (beats::compatible (period, p) || (i > 0 && beats::compatible (period, peaks[i - 1].period)))
            kept.push_back (peaks[i]);
    }
    peaks.swap (kept);
    if (peaks.empty())
        return false;
    // The one section starts at the first kept peak and carries the track period.
    BeatRecord s = peaks.front();
    s.period = static_cast<float> (p);
    sections.push_back (s);
    return true;
}

bool BeatInfoAnalyzer::variedSections()
{
    // Whole reports are filtered first, then single records; each filter can empty the list.
    removeReportRuns();
    if (peaks.empty())
        return false;
    print ("8個以上連続しない値を消去します\n");
    removeRecordRuns();
    if (peaks.empty())
        return false;
    findSections();
    return ! sections.empty();
}

void BeatInfoAnalyzer::removeReportRuns()
{
    // Period of every report: set by its first record; a report first seen with a zero entry
    // takes a later record's period only when a later report agrees with it.
    std::vector<float> period;
    std::vector<char> seen;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const int g = reportOf (peaks[i]);
        if (g < 0)
            continue;
        // A report number past the end of the table grows it and takes this record's period;
        // report numbers skipped over get 0 for the moment.
        if (g >= static_cast<int> (period.size()))
        {
            period.resize (static_cast<size_t> (g) + 1, 0.0f);
            period[static_cast<size_t> (g)] = peaks[i].period;
            continue;
        }
        // A report still at 0 adopts this record's period only when it agrees with the first
        // non-zero period of a higher report.
        if (period[static_cast<size_t> (g)] == 0.0f)
        {
            float later = 0.0f;
            for (size_t h = static_cast<size_t> (g) + 1; h < period.size(); ++h)
                if (period[h] != 0.0f)
                {
                    later = period[h];
                    break;
                }
            if (later != 0.0f && beats::compatible (peaks[i].period, later))
                period[static_cast<size_t> (g)] = peaks[i].period;
        }
    }
    if (peaks.empty())
        return;

    std::vector<char> removed (period.size(), 0);
    // Reports without a period go, leading ones included.
    for (size_t g = 0; g < period.size(); ++g)
        if (period[g] == 0.0f)
            removed[g] = 1;

    // Consecutive reports with a period form runs of neighbours that agree, and a run's length is
    // counted in steps (members minus one). A run of more than 7 steps becomes the reference. A
    // run of 2 to 7 steps is dropped when the report that breaks it agrees with the reference, and
    // otherwise becomes the reference. A run of 0 or 1 step is always dropped. For example, with a
    // 500 ms reference, four reports at 400 ms followed by one at 500 ms make 3 steps and are
    // dropped.
    std::vector<int> run;
    bool haveRef = false;
    float refPeriod = 0.0f;
    auto dropRun = [&] { for (int g : run) removed[static_cast<size_t> (g)] = 1; };
    for (size_t g = 0; g < period.size(); ++g)
    {
        if (period[g] == 0.0f)
            continue;
        if (run.empty())
        {
            run.push_back (static_cast<int> (g));
            continue;
        }
        if (beats::compatible (period[g], period[static_cast<size_t> (run.back())]))
        {
            run.push_back (static_cast<int> (g));
            continue;
        }
        const int steps = static_cast<int> (run.size()) - 1;
        if (steps > 7)
        {
            haveRef = true;
            refPeriod = period[static_cast<size_t> (run.back())];
        }
        else if (steps >= 2)
        {
            if (haveRef && beats::compatible (period[g], refPeriod))
                dropRun();
            else
            {
                haveRef = true;
                refPeriod = period[static_cast<size_t> (run.back())];
            }
        }
        else
            dropRun();
        run.assign (1, static_cast<int> (g));
    }
    // The trailing run has no breaking report; it goes when short and a reference exists.
    if (! run.empty() && static_cast<int> (run.size()) - 1 <= 7 && haveRef)
        dropRun();

    BeatList kept;
    kept.reserve (peaks.size());
    // Records with a negative report number are dropped along with the removed reports.
    for (const auto& r : peaks)
    {
        const int g = reportOf (r);
        if (g >= 0 && g < static_cast<int> (removed.size()) && ! removed[static_cast<size_t> (g)])
            kept.push_back (r);
    }
    peaks.swap (kept);
}

void BeatInfoAnalyzer::removeRecordRuns()
{
    // The same run scheme as removeReportRuns, applied to single records with thresholds of 8 and
    // 31 steps. The loop runs one index past the end to close the final run. For example, 10
    // agreeing records make 9 steps and become the reference unless the breaking record agrees
    // with an existing one.
    std::vector<char> removed (peaks.size(), 0);
    size_t runStart = 0;
    bool haveRef = false;
    double refPeriod = 0.0;
    for (size_t i = 1; i <= peaks.size(); ++i)
    {
        if (i < peaks.size() && beats::compatible (peaks[i].period, peaks[i - 1].period))
            continue;
        const size_t steps = i - 1 - runStart;
        const bool atEnd = i == peaks.size();
        if (atEnd)
        {
            // The final run is removed only when a reference exists, so a list made of one short
            // run survives.
            if (steps < 8 && haveRef)
                std::fill (removed.begin() + static_cast<long> (runStart), removed.begin() + static_cast<long> (i), 1);
            break;
        }
        if (steps > 31)
        {
            haveRef = true;
            refPeriod = peaks[i - 1].period;
        }
        else if (steps >= 8)
        {
            if (haveRef && beats::compatible (peaks[i].period, refPeriod))
                std::fill (removed.begin() + static_cast<long> (runStart), removed.begin() + static_cast<long> (i), 1);
            else
            {
                haveRef = true;
                refPeriod = peaks[i - 1].period;
            }
        }
        else
            std::fill (removed.begin() + static_cast<long> (runStart), removed.begin() + static_cast<long> (i), 1);
        runStart = i;
    }
    BeatList kept;
    kept.reserve (peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        if (! removed[i])
            kept.push_back (peaks[i]);
    peaks.swap (kept);
}

void BeatInfoAnalyzer::findSections()
{
    peakss::BpmCountTbl coarse;
    coarse.init (400, 0);
    const int n = static_cast<int> (peaks.size());
    double current = 0.0;
    // Slides over the peaks one start index at a time. Each step takes the period histogram of the
    // next 8 seconds (8 * rate samples) and treats the mode bin as BPM. A mode that agrees with
    // the current section's period is skipped.
    for (int l = 0; l < n;)
    {
        // Yields once every 256 start indices.
        if ((l & 255) == 0)
            yieldNow();
        coarse.fill (peaks, l, 8.0 * rate);
        const int b = coarse.mode();
        if (b <= 0 || (current > 0.0 && beats::compatible (60000.0 / b, current)))
        {
            ++l;
            continue;
        }
        const double fresh = 60000.0 / b;
        int start = -1, exact = -1;
        // The new section starts at the first peak whose own bin agrees with the new tempo. Its
        // period is taken from the first peak that falls exactly in the mode bin.
        for (int i = l; i < n && (start < 0 || exact < 0); ++i)
        {
            const int bin = coarse.binOf (peaks[static_cast<size_t> (i)].period);
            if (start < 0 && bin > 0 && beats::compatible (60000.0 / bin, fresh))
                start = i;
            if (exact < 0 && bin == b)
                exact = i;
        }
        // When no peak qualifies, l itself serves as the start and as the period source.
        if (start < 0)
            start = l;
        if (exact < 0)
            exact = l;
        BeatRecord s = peaks[static_cast<size_t> (start)];
        s.period = peaks[static_cast<size_t> (exact)].period;
        sections.push_back (s);
        current = s.period;
        // Scanning resumes just past the new start; the updated current period makes the following
        // windows of the same tempo skip ahead.
        l = start + 1;
    }
}

void BeatInfoAnalyzer::refineSections()
{
    peakss::BpmCountTbl coarse, offset, fine;
    coarse.init (400, 0);
    offset.init (400, 0, true);
    fine.init (4000, 1);
    // Index of the first peak at or after a sample position, for a list sorted by position.
    auto startIndex = [this] (int pos) {
        auto it = std::lower_bound (peaks.begin(), peaks.end(), pos,
                                    [] (const BeatRecord& r, int p) { return r.position < p; });
        return static_cast<int> (it - peaks.begin());
    };
    for (size_t i = 0; i < sections.size();)
    {
        yieldNow();
        auto& s = sections[i];
        // The window in samples runs from the section's start to the next section's start, or to
        // the total for the last section.
        const double window = (i + 1 < sections.size() ? sections[i + 1].position : total) - s.position;
        const int first = startIndex (s.position);
        coarse.fill (peaks, first, window);
        offset.fill (peaks, first, window);
        fine.fill (peaks, first, window);
        const int f = stretchTempo (coarse, offset, fine);
        // A section with no tempo in its window keeps its period and tag unchanged.
        if (f >= 0)
        {
            s.period = static_cast<float> (60000.0 / (f / 10.0));
            s.ratio = 0.0f;
            s.tag = 4;
            // A section that now agrees with its predecessor is merged into it. Index i is stepped
            // back without the increment, so the predecessor is refined again over the longer
            // window that reaches the following section.
            if (i > 0 && beats::compatible (s.period, sections[i - 1].period))
            {
                sections.erase (sections.begin() + static_cast<long> (i));
                --i;
                continue;
            }
        }
        ++i;
    }
}

void BeatInfoAnalyzer::removeCloseValues()
{
    // emplace keeps the first entry, so a report's confidence comes from its first record.
    std::unordered_map<int, int> confidence;
    for (const auto& r : peaks)
        confidence.emplace (reportOf (r), confidenceOf (r));

    BeatList kept;
    kept.reserve (peaks.size());
    size_t sec = 0;
    bool haveLast = false;
    for (const auto& r : peaks)
    {
        // On entering a new section the last kept peak is forgotten, so peaks never merge across a
        // section boundary.
        while (sec + 1 < sections.size() && r.position >= sections[sec + 1].position)
        {
            ++sec;
            haveLast = false;
        }
        // An eighth of the section's beat, in samples. For example, 500 ms at 44100 Hz gives
        // 2756.25.
        const double limit = sections[sec].period * rate / 1000.0 / 8.0;
        if (haveLast && static_cast<double> (r.position - kept.back().position) < limit)
        {
            // The record with the higher confidence of its report stays; on a tie the earlier
            // record is kept.
            if (confidence[reportOf (r)] > confidence[reportOf (kept.back())])
                kept.back() = r;
            continue;
        }
        kept.push_back (r);
        haveLast = true;
    }
    peaks.swap (kept);
}

float BeatInfoAnalyzer::representativeTempo() const
{
    int best = 0;
    long longest = -1;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const long end = i + 1 < sections.size() ? sections[i + 1].position : total;
        const long span = end - sections[i].position;
        // Strict > means the earliest section wins among spans of equal length.
        if (span > longest)
        {
            longest = span;
            best = static_cast<int> (i);
        }
    }
    const float p = sections[static_cast<size_t> (best)].period;
    return p > 0.0f ? static_cast<float> (60000.0 / p) : 0.0f;
}

//==============================================================================
void BeatInfoAnalyzer::adjustSections()
{
    if (peaks.empty())
        return;
    const double first = peaks.front().position;
    // v limited to [lo, hi], then to at least 0; a bound pair that crossed keeps the upper one.
    auto limit = [] (double v, double lo, double hi) { return std::max (0.0, std::min (std::max (v, lo), hi)); };
    for (size_t si = 0; si < sections.size(); ++si)
    {
        yieldNow();
        auto& sec = sections[si];
        const double p = sec.period, s0 = sec.position;
        const bool last = si + 1 == sections.size();
        const double nextStart = last ? total : sections[si + 1].position;
        const double prevStart = si > 0 ? sections[si - 1].position : 0.0;

        // The best score carries over across every correction and comb step of the section.
        double best = 0.0, phase = 0.0, recPeriod = p;
        // recTag holds the comb stride in quarters (16, 8 or 4 for strides of 4, 2 or 1 beats);
        // SectionLayer snaps at that spacing.
        int recTag = 16, recI = 0;
        bool found = false, accepted = false;
        // The nominal period is tried first, then 1 and 2 ms either side.
        for (int delta : { 0, 1, -1, 2, -2 })
        {
            // t is the beat in samples, eighth is an eighth of it truncated, and w is the snap
            // window of at least rate / 20 samples. For example, 120 BPM at 44100 Hz gives t =
            // 22050, eighth = 2756 and w = 2756.
            const double t = (p + delta) * rate / 1000.0;
            const double eighth = std::trunc (t / 8.0);
            const double w = std::max (static_cast<double> (rate / 20), eighth);
            // A comb must move forward by more than a snap can pull it back.
            if (! (t > 2.0 * w))
                continue;
            // The position of the peak before the last one at or before at, plus an eighth. With
            // fewer than two such peaks, it is the first peak's position minus an eighth.
            auto bound = [&] (double at) {
                const int k = lastAtOrBefore (peaks, at);
                return k >= 1 ? peaks[static_cast<size_t> (k - 1)].position + eighth : first - eighth;
            };
            // The search runs from lo to u. The first section starts at 0; the last one ends at
            // the total. Other bounds are kept between the neighbouring section starts.
            const double u = last ? total : limit (bound (nextStart), s0, nextStart);
            const double lo = si == 0 ? 0.0 : limit (bound (s0), prevStart, s0);

            for (int l : { 4, 2, 1 })
            {
                // A comb of stride l beats; its start offsets span one stride from lo in steps of
                // 96 samples.
                const double stride = l * t;
                const double offsetEnd = std::min (lo + stride, u);
                for (double o = lo; o < offsetEnd; o += 96.0)
                {
                    double score = 0.0, firstSnap = -1.0;
                    bool snapped = false;
                    for (double x = o; x <= u;)
                    {
                        const int j = nearestWithin (peaks, x, w);
                        if (j < 0)
                        {
                            x += stride;
                            continue;
                        }
                        const double sp = peaks[static_cast<size_t> (j)].position;
                        score += w - std::fabs (sp - x);
                        if (! snapped)
                            firstSnap = sp;
                        snapped = true;
                        x = sp + stride;   // the comb continues from the peak it snapped to
                    }
                    if (score > best)
                    {
                        best = score;
                        const double f = snapped ? firstSnap : o;
                        // recI counts the whole beats from lo to the first snapped peak, and phase
                        // moves that peak back by them. For example, with lo = 1000, t = 22050 and
                        // firstSnap = 50000, recI = 2 and phase = 5900.
                        recI = static_cast<int> ((f - lo) / t);
                        phase = f - recI * t;
                        recPeriod = p + delta;
                        recTag = l * 4;
                        found = true;
                    }
                }
                // (u - lo) / t * w is the score every beat would earn landing exactly on a peak. A
                // stride-l comb has about 1/l of the teeth, hence the factor l. Early acceptance
                // happens only at the nominal period.
                if (delta == 0 && found && l * best > (u - lo) / t * w * 0.5)
                {
                    accepted = true;
                    break;
                }
                // Halving the stride roughly doubles the teeth, so the carried best is doubled to
                // stay comparable.
                best *= 2.0;
            }
            if (accepted)
                break;
            // Three doublings are undone here before the next period correction.
            best /= 8.0;
        }
        if (found)
        {
            // The section's position now holds the phase, and its channel holds the beat count
            // recI; SectionLayer reads both.
            sec.position = static_cast<int> (phase);
            sec.period = static_cast<float> (recPeriod);
            sec.tag = recTag;
            sec.channel = recI;
        }
    }
}

namespace
{
/** Band latencies in samples: a peak found in band k lies offset (k) after the onset. */
struct BandOffsets
{
    double off[6];
    double maxOff = -1.0e300;

    explicit BandOffsets (int rate)
    {
        for (int k = 0; k < 6; ++k)
        {
            off[k] = BeatInfoAnalyzer::BAND_OFFSETS_MS[k] * rate / 1000.0;
            maxOff = std::max (maxOff, off[k]);
        }
    }
    // A band outside 0 to 5, such as -1 for no peak, takes the largest latency.
    double of (int band) const { return band >= 0 && band < 6 ? off[band] : maxOff; }
};

/** Lays the beats of one section along the peaks: the anchor (step 1), the walk in quarter
    periods with its sliding windows (steps 2 and 3) and the last window (step 4). */
class SectionLayer
{
public:
    static constexpr int NO_SNAP = -2;   // a quarter where the walk was not snapped

    SectionLayer (const BeatList& peaksIn, BeatList& gridOut, const BandOffsets& offsets, const BeatRecord& sec,
                  double endIn, int rateIn, int p1In, int windowBeatsIn)
        : peaks (peaksIn), grid (gridOut), off (offsets), end (endIn), rate (rateIn), p1 (p1In), windowBeats (windowBeatsIn)
    {
        // t and w use the same formulas as adjustSections, so followable repeats that method's
        // comb test.
        t = sec.period * rate / 1000.0;
        w = std::max (static_cast<double> (rate / 20), std::trunc (t / 8.0));
        // The snap spacing in quarters comes from the section's tag and is at least 1.
        snapEvery = std::max (1, sec.tag);   // in quarters: 16, 8 or 4
        // The section's channel is the beat count from adjustSections; that many beats plus one
        // are laid before the anchor.
        beforeBeats = std::max (0, sec.channel) + 1;
        v = t;
    }

    /** No beat period this short can be followed. */
    bool followable() const { return t > 2.0 * w; }

    /** 1. The section's position advanced by its recorded beat count, snapped to the nearest
        peak; returns the anchor (the snap corrected by its band's latency). */
    double anchorAt (const BeatRecord& sec)
    {
        double x = sec.position;
        // Advances at most channel beats and stops before stepping past the section's end.
        for (int i = 0; i < sec.channel && x + t < end; ++i)
            x += t;
        const int js = BeatInfoAnalyzer::nearestWithin (peaks, x, w);
        snapped = js >= 0 ? peaks[static_cast<size_t> (js)].position : x;
        anchorBand = js >= 0 ? peaks[static_cast<size_t> (js)].channel : -1;
        // The band's offset is added to the snapped position; an unsnapped anchor gets the largest
        // offset.
        anchor = snapped + (js >= 0 ? off.of (anchorBand) : off.maxOff);
        quarterBand.assign (1, anchorBand);
        quarterPos.assign (1, snapped);
        return anchor;
    }

    /** 2. and 3. The walk forward in quarter periods, a window of beats laid every windowBeats
        beats; false when the section's end cut a window short. */
    bool walk()
    {
        // The walk advances a quarter beat at a time from the snapped, uncorrected anchor. It
        // snaps only on quarters that are multiples of snapEvery, and a snapped peak becomes the
        // new walk position, so drift does not accumulate.
        double pos = snapped;
        for (int q = 1; open; ++q)
        {
            if ((q & 3) == 0)
                yieldNow();
            pos += t / 4.0;
            if (pos >= end)
                break;
            int band = NO_SNAP;
            if (q % snapEvery == 0)
            {
                const int j = BeatInfoAnalyzer::nearestWithin (peaks, pos, w);
                band = -1;
                if (j >= 0)
                {
                    pos = peaks[static_cast<size_t> (j)].position;
                    band = peaks[static_cast<size_t> (j)].channel;
                }
            }
            quarterBand.push_back (band);
            quarterPos.push_back (pos);
            if (q != 4 * (anchorBeat + windowBeats))
                continue;
            // Window period: the distance from the anchor to this quarter, corrected by its band,
            // over windowBeats. For example, with p1 = 2 and p2 = 0, windowBeats = 6, so the first
            // boundary is quarter 24. The first window lays beats up to beat 2, four more reach
            // beat 6, and anchorBeat becomes 4, so the next boundary is quarter 40.
            v = sane ((pos + off.of (band) - anchor) / windowBeats);
            if (! windowed && ! firstWindow (v))
                open = false;
            for (int k = 0; open && k < 4; ++k)
                open = emitNext (v);
            if (open)
            {
                // The next window starts p1 beats before the last beat laid.
                anchorBeat = static_cast<int> (beatPos.size()) - 1 - p1;
                anchor = beatPos[static_cast<size_t> (anchorBeat)];
            }
        }
        return open;
    }

    /** 4. Last window: the beats walked since the anchor, measured at the last quarter that
        snapped to a peak, whose band tells its latency (a snap quarter without a peak still
        carries the latency of the peak before it); else at the last whole beat. Beats then
        continue at its period up to the end. */
    void lastWindow()
    {
        const int walked = static_cast<int> (quarterPos.size()) - 1;
        // The default is the last whole beat walked. The search then looks back over snap quarters
        // at least one beat past the window's anchor, for a beat quarter whose band is known. For
        // example, with anchorBeat 4, walked 50 and snapEvery 8, it starts at 48, and if that
        // quarter has a band, k = (48 - 16) / 4 = 8.
        int at = walked & ~3;
        for (int q = walked - walked % snapEvery; q - 4 * anchorBeat >= 4; q -= snapEvery)
            if ((q & 3) == 0 && quarterBand[static_cast<size_t> (q)] >= 0)
            {
                at = q;
                break;
            }
        const int k = (at - 4 * anchorBeat) / 4;
        if (k >= 1)
            v = sane ((quarterPos[static_cast<size_t> (at)] + off.of (quarterBand[static_cast<size_t> (at)]) - anchor) / k);
        // A section whose walk ended before its first window lays that window here.
        if (! windowed && ! firstWindow (v))
            return;
        while (emitNext (v))
        {
        }
    }

private:
    int bandOfBeat (int beat) const
    {
        const size_t q = static_cast<size_t> (beat) * 4;
        // Unwalked quarters and NO_SNAP quarters both give -1.
        return q < quarterBand.size() && quarterBand[q] >= 0 ? quarterBand[q] : -1;
    }

    void push (double pos, int band, uint8_t flag, double period) const
    {
        // Beats must rise strictly across the whole grid, so a beat at or before the last one, for
        // example one laid before a later section's anchor, is dropped. Periods are stored in ms.
        if (! grid.empty() && pos <= grid.back().position)
            return;
        BeatRecord b;
        b.position = static_cast<int> (pos);
        b.period = static_cast<float> (period * 1000.0 / rate);
        b.channel = band;
        b.flag = flag;
        grid.push_back (b);
    }

    // Beats end before the section's end; false once one would not.
    bool emitNext (double period)
    {
        const int k = static_cast<int> (beatPos.size());
        // beatPos is never empty here, because emitNext is reached only after firstWindow has
        // filled it.
        const double pos = beatPos.back() + period;
        if (pos >= end)
            return false;
        push (pos, bandOfBeat (k), 0, period);
        beatPos.push_back (pos);
        return true;
    }

    // The section's first window: the beats before the anchor, the anchor and p1 beats after it.
    bool firstWindow (double period)
    {
        windowed = true;
        // Beats before the anchor get band -1 and may land before 0; clipGrid removes those later.
        // Only the anchor gets flag 1.
        for (int k = beforeBeats; k >= 1; --k)
            if (anchor - k * period < end)
                push (anchor - k * period, -1, 0, period);
        if (anchor >= end)
            return false;
        push (anchor, anchorBand, 1, period);
        beatPos.assign (1, anchor);
        for (int k = 1; k <= p1; ++k)
            if (! emitNext (period))
                return false;
        return true;
    }

    // For example, with t = 22050, a measured 9000 is under t / 2 = 11025 and is replaced by
    // 22050.
    double sane (double period) const { return std::isfinite (period) && period >= t / 2.0 ? period : t; }
    const BeatList& peaks;
    BeatList& grid;
    const BandOffsets& off;
    const double end;
    const int rate, p1, windowBeats;
    double t = 0.0, w = 0.0;
    int snapEvery = 1, beforeBeats = 1;

    double snapped = 0.0, anchor = 0.0, v = 0.0;
    int anchorBand = -1;
    // Per walked quarter: the band noted there (NO_SNAP, -1 for a snap without a peak) and
    // the walk position. Beat k of the section lies at quarter 4k; beat 0 is the anchor.
    std::vector<int> quarterBand;
    std::vector<double> quarterPos;
    std::vector<double> beatPos;   // emitted positions of beats 0, 1, ...
    int anchorBeat = 0;
    bool windowed = false, open = true;
};
} // namespace

void BeatInfoAnalyzer::buildGrid (int p1, int p2)
{
    grid.clear();
    const BandOffsets off (rate);
    p1 = std::max (0, p1);
    // Each window spans p1 + p2 + 4 beats, and at least 1.
    const int windowBeats = std::max (1, p1 + std::max (0, p2) + 4);
    for (size_t si = 0; si < sections.size(); ++si)
    {
        const auto& sec = sections[si];
        const double end = si + 1 < sections.size() ? sections[si + 1].position : total;
        SectionLayer layer (peaks, grid, off, sec, end, rate, p1, windowBeats);
        // A section too short to follow lays no beats at all.
        if (! layer.followable())
            continue;
        const double anchor = layer.anchorAt (sec);
        // Only the first section sets the numbering anchor; if it cannot be followed, the anchor
        // stays at 0.
        if (si == 0)
            numberingAnchor = anchor;
        if (layer.walk())
            layer.lastWindow();
    }
    rememberTagged();
}

void BeatInfoAnalyzer::rememberTagged()
{
    firstTagged = lastTagged = -1;
    // A tagged beat is one laid at a quarter that snapped to a peak, so its band lies in 0 to 5.
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i].channel >= 0 && grid[i].channel < 6)
        {
            if (firstTagged < 0)
                firstTagged = static_cast<int> (i);
            lastTagged = static_cast<int> (i);
        }
}

void BeatInfoAnalyzer::repairGrid()
{
    // Inserts grow the grid, so the scan is capped at four times the starting size plus 16 steps.
    const size_t limit = grid.size() * 4 + 16;
    // Each window of four beats compares the middle gap i2 with the outer gaps. After an insert or
    // erase the scan goes on from i + 1 over the changed beats.
    for (size_t i = 0, steps = 0; i + 3 < grid.size() && steps < limit; ++i, ++steps)
    {
        auto pos = [&] (size_t k) { return static_cast<double> (grid[i + k].position); };
        const double b0 = pos (0), b1 = pos (1), b2 = pos (2), b3 = pos (3);
        const double i1 = b1 - b0, i2 = b2 - b1, i3 = b3 - b2;
        const double imax = std::max (i1, i3), imin = std::min (i1, i3);
        if (imin <= 0.0 || i2 <= 0.0)
            continue;
        auto set = [&] (size_t k, double p) { grid[i + k].position = static_cast<int> (p); };
        auto insertAfter2 = [&] (double p) {
            BeatRecord b = grid[i + 2];
            b.position = static_cast<int> (p);
            b.flag = 0;
            grid.insert (grid.begin() + static_cast<long> (i + 3), b);
        };
        // The middle gap is over 10% longer than the longer outer gap. When the outer gaps are
        // equal, the first ratio below is infinite and fails its < 4 test. For example, beats at
        // 0, 100, 250 and 350 reach the last case: b1 becomes 87, b2 becomes 175, and 262 is
        // inserted.
        if (i2 / imax > 1.1)
        {
            if (i1 == imax && (i2 - imax) / (imax - imin) < 4.0)
                set (2, b1 + imax);
            else if (i1 == imin && 3.0 * imax + i2 > 5.0 * imin)
            {
                set (2, b1 + imin);
                if (b1 + imin + 2.0 * imin < b3)
                    insertAfter2 (b1 + 2.0 * imin);
            }
            else if ((i1 + i2 + i3) / imax < 3.3)
            {
                set (1, b0 + (b3 - b0) / 3.0);
                set (2, b0 + 2.0 * (b3 - b0) / 3.0);
            }
            else
            {
                set (1, b0 + (b3 - b0) / 4.0);
                set (2, b0 + (b3 - b0) / 2.0);
                insertAfter2 (b0 + 3.0 * (b3 - b0) / 4.0);
            }
        }
        else if (i2 / imin < 0.9)
        {
            if (i1 == imin && (imin - i2) / (imax - imin) < 4.0)
                set (2, b1 + imin);
            else if (i1 == imax && 4.0 * imax > 4.0 * imin + i2)
            {
                // b2 is erased when one long gap from b1 already reaches b3.
                if (b1 + imax < b3)
                    set (2, b1 + imax);
                else
                    grid.erase (grid.begin() + static_cast<long> (i + 2));
            }
            else if ((i1 + i2 + i3) / imin > 2.7)
            {
                set (1, b0 + (b3 - b0) / 3.0);
                set (2, b0 + 2.0 * (b3 - b0) / 3.0);
            }
            else
            {
                // Too little room for three gaps: b1 moves to the midpoint and b2 is dropped.
                set (1, (b0 + b3) / 2.0);
                grid.erase (grid.begin() + static_cast<long> (i + 2));
            }
        }
    }
}

float BeatInfoAnalyzer::makeUniformGrid()
{
    int c = firstTagged, a = lastTagged;
    const bool tagged = c >= 0;
    if (! tagged)
    {
        c = 0;
        a = static_cast<int> (grid.size()) - 1;
    }
    double e = 0.0;
    if (a > c)
        e = static_cast<double> (grid[static_cast<size_t> (a)].position - grid[static_cast<size_t> (c)].position) / (a - c);
    // One tagged beat gives no spacing; nor does a grid denser than 20 beats a second.
    const double shortest = rate / 20.0;
    if (! (e >= shortest))
        e = sections.front().period * rate / 1000.0;
    if (! (e >= shortest))
    {
        grid.clear();
        return 0.0f;
    }
    const double pc = grid[static_cast<size_t> (c)].position, pa = grid[static_cast<size_t> (a)].position;
    const int chc = grid[static_cast<size_t> (c)].channel, cha = grid[static_cast<size_t> (a)].channel;
    // The grid is phased so that beat kc lands on the first tagged beat. For example, with pc =
    // 30000 and e = 22050, kc = 1 and phi = 7950; then pa = 250000 gives ka = round(10.98) = 11.
    const double kc = std::trunc (pc / e);
    const double phi = pc - kc * e;
    const long ka = std::lround ((pa - phi) / e);
    const float period = static_cast<float> (e / (rate / 1000.0));

    BeatList uniform;
    uniform.reserve (static_cast<size_t> (total / e) + 2);
    for (long k = 0;; ++k)
    {
        const double x = phi + static_cast<double> (k) * e;
        if (x >= total)
            break;
        BeatRecord b;
        b.position = static_cast<int> (x);
        b.period = period;
        b.channel = -1;
        // Beat kc takes flag 1 and the first tagged band; beat ka takes the last tagged band.
        if (k == static_cast<long> (kc))
        {
            b.flag = 1;
            b.channel = chc;
        }
        else if (k == ka)
            b.channel = cha;
        uniform.push_back (b);
    }
    grid.swap (uniform);
    // Numbering starts at the first tagged beat, or at the first beat when none is tagged.
    numberingAnchor = tagged ? pc : 0.0;
    if (grid.empty())
        return 0.0f;
    // Every beat shares one period in ms, so the front beat gives the tempo.
    return static_cast<float> (60000.0 / grid.front().period);
}

void BeatInfoAnalyzer::numberBeats()
{
    if (grid.empty())
        return;
    // The beat at or before the anchor is numbered 1, and numbers cycle 1 to 4 around it. For
    // example, with j = 6, beat 0 gets 3 and beat 6 gets 1. An anchor before every beat uses beat
    // 0.
    int j = lastAtOrBefore (grid, numberingAnchor);
    if (j < 0)
        j = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i].tag = ((static_cast<int> (i) - (j % 4) + 4) % 4) + 1;
}

void BeatInfoAnalyzer::clipGrid()
{
    // Beats outside 0 to total go; order and the numbers already assigned stay.
    grid.erase (std::remove_if (grid.begin(), grid.end(),
                                [this] (const BeatRecord& b) { return b.position < 0 || b.position > total; }),
                grid.end());
}
