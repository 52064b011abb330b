/*
 * Builds the EBU Tech 3341 and 3342 test signals in memory at three sample rates, measures each
 * one through a caller-supplied function, and checks the figures against expected values and
 * tolerances. signals() expands the two case tables into lists of sine segments.
 * measureWithStandardMeter() synthesises those segments and feeds them to a StandardLoudness
 * meter. run() looks each signal's name up in the loudness table first and then the peak table to
 * decide which figures to check, and allPass() and table() summarise the resulting rows. Case
 * names must stay distinct across both tables, because the lookup is by name alone.
 */
#include "ConformanceSelfTest.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Frames synthesised per call to the meter; the interleaved buffer holds twice this for the two
// identical channels.
constexpr int piece = 4096;

// For example, 1 kHz at 48000 Hz gives about 0.0208 cycles per sample.
double cyclesOf (double hz, double rate) { return hz / rate; }

// Converts a level to a linear gain: -6 dB gives about 0.501, and -23 dB gives about 0.0708.
double decibelsToGain (double db) { return std::pow (10.0, db / 20.0); }

struct Expected
{
    const char* figure;
    const char* unit;
    // A pointer to a StandardFigures member selects which measured figure this row reads, so one
    // table can drive every loudness check.
    double StandardFigures::*value;
    // below and above are margins subtracted from and added to expected, not absolute bounds.
    double expected, below, above;
};

struct Case
{
    const char* name;
    std::vector<std::pair<double, double>> levels; // dBFS, seconds of a 1 kHz sine
    std::vector<Expected> expected;
};

// Tech 3341 asks for +/- 0.1 LU on the loudness and +0.2 / -0.4 dB on the
// true peak; Tech 3342 for +/- 1 LU on the range.
const std::vector<Case>& loudnessCases()
{
    // Built once on first use, so the pointers handed out by caseNamed stay valid for the rest of
    // the program.
    static const std::vector<Case> cases {
        { "3341-1",
          { { -23.0, 20.0 } },
          { { "max momentary", "LUFS", &StandardFigures::maxMomentaryLufs, -23.0, 0.1, 0.1 },
            { "max short-term", "LUFS", &StandardFigures::maxShortTermLufs, -23.0, 0.1, 0.1 },
            { "integrated", "LUFS", &StandardFigures::integratedLufs, -23.0, 0.1, 0.1 } } },
        { "3341-2",
          { { -33.0, 20.0 } },
          { { "max momentary", "LUFS", &StandardFigures::maxMomentaryLufs, -33.0, 0.1, 0.1 },
            { "max short-term", "LUFS", &StandardFigures::maxShortTermLufs, -33.0, 0.1, 0.1 },
            { "integrated", "LUFS", &StandardFigures::integratedLufs, -33.0, 0.1, 0.1 } } },
        { "3341-3",
          { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } },
          { { "integrated", "LUFS", &StandardFigures::integratedLufs, -23.0, 0.1, 0.1 } } },
        { "3341-4",
          { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          { { "integrated", "LUFS", &StandardFigures::integratedLufs, -23.0, 0.1, 0.1 } } },
        { "3341-5",
          { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } },
          { { "integrated", "LUFS", &StandardFigures::integratedLufs, -23.0, 0.1, 0.1 } } },
        { "3342-1",
          { { -20.0, 20.0 }, { -30.0, 20.0 } },
          { { "loudness range", "LU", &StandardFigures::loudnessRangeLu, 10.0, 1.0, 1.0 } } },
        { "3342-2",
          { { -20.0, 20.0 }, { -15.0, 20.0 } },
          { { "loudness range", "LU", &StandardFigures::loudnessRangeLu, 5.0, 1.0, 1.0 } } },
        { "3342-3",
          { { -40.0, 20.0 }, { -20.0, 20.0 } },
          { { "loudness range", "LU", &StandardFigures::loudnessRangeLu, 20.0, 1.0, 1.0 } } },
        { "3342-4",
          { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
          { { "loudness range", "LU", &StandardFigures::loudnessRangeLu, 15.0, 1.0, 1.0 } } },
    };
    return cases;
}

// The true-peak cases: sines at a quarter, a sixth and an eighth of the rate
// whose crests fall between the samples, at -6 dBTP, and one at +3 dBTP whose
// samples reach full scale.
struct PeakCase
{
    const char* name;
    // peakDbtp is used directly as the sine's crest level. In 3341-19, samples at 45 degrees sit
    // at 0.707 of a crest of 1.413 (+3 dB), so they land on 1.0.
    double cyclesPerSample, phaseDegrees, peakDbtp;
};

constexpr PeakCase peakCases[] = {
    { "3341-15", 0.25, 0.0, -6.0 },   { "3341-16", 0.25, 45.0, -6.0 }, { "3341-17", 1.0 / 6.0, 60.0, -6.0 },
    { "3341-18", 0.125, 67.5, -6.0 }, { "3341-19", 0.25, 45.0, 3.0 },
};
constexpr double peakCaseSeconds = 1.0;
constexpr double peakCaseFadeSeconds = 0.01;

// Does a linear search and returns null for any name that is not in the table, such as a true-peak
// case; run() relies on this to fall through to the peak table.
const Case* caseNamed (const std::string& name)
{
    for (const auto& c : loudnessCases())
        if (name == c.name)
            return &c;
    return nullptr;
}

const PeakCase* peakCaseNamed (const std::string& name)
{
    for (const auto& c : peakCases)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string fixed (double value, int places)
{
    char text[48];
    // Adding 0.0 turns a negative zero into positive zero, so a value that rounds to zero never
    // prints as "-0.0".
    std::snprintf (text, sizeof (text), "%.*f", places, value + 0.0);
    return text;
}

std::string padRight (std::string text, size_t width)
{
    // Text longer than the width is kept whole, so an over-long field shifts the later columns
    // instead of being truncated.
    if (text.size() < width)
        text += std::string (width - text.size(), ' ');
    return text;
}

std::string padLeft (const std::string& text, size_t width)
{
    return text.size() >= width ? text : std::string (width - text.size(), ' ') + text;
}
} // namespace

std::vector<ConformanceSelfTest::Signal> ConformanceSelfTest::signals()
{
    std::vector<Signal> all;
    // There are 9 loudness and 5 peak cases per rate, giving 42 signals across the three rates.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : loudnessCases())
        {
            Signal signal { c.name, rate, {} };
            for (const auto& [db, seconds] : c.levels)
                signal.segments.push_back ({ seconds, db, cyclesOf (1000.0, rate), 0.0 });
            all.push_back (signal);
        }
        for (const auto& c : peakCases)
            all.push_back ({ c.name,
                             rate,
                             { { peakCaseSeconds,
                                 c.peakDbtp,
                                 c.cyclesPerSample,
                                 c.phaseDegrees * pi / 180.0,
                                 peakCaseFadeSeconds } } });
    }
    return all;
}

StandardFigures ConformanceSelfTest::measureWithStandardMeter (const Signal& signal)
{
    StandardLoudness meter (signal.sampleRate, { 1.0, 1.0 });
    std::vector<float> interleaved (2 * piece);
    // Each segment's sine continues the previous one's phase, as one tone
    // changing level; a rotating phasor keeps the synthesis cheap.
    double phase = 0.0;
    for (const auto& segment : signal.segments)
    {
        // Durations are rounded to whole frames: 20.1 s at 44100 Hz gives 886410 frames.
        const auto frames = (long long) std::llround (segment.seconds * signal.sampleRate);
        const double amplitude = decibelsToGain (segment.peakDbfs);
        const double step = 2.0 * pi * segment.cyclesPerSample;
        const auto fadeFrames = (long long) std::llround (segment.fadeSeconds * signal.sampleRate);
        const auto envelope = [&] (long long frame)
        {
            // edge is the distance to the nearer end of the segment. With 480 fade frames, frame 0
            // gets gain 0 and frame 240 gets sin squared of pi/4, which is 0.5. A zero fadeFrames
            // returns 1 here before any division happens.
            const auto edge = std::min (frame, frames - 1 - frame);
            if (edge >= fadeFrames)
                return 1.0;
            const double s = std::sin (0.5 * pi * (double) edge / (double) fadeFrames);
            return s * s;
        };
        for (long long done = 0; done < frames;)
        {
            // Every piece is full except possibly the last, which takes only the frames that
            // remain.
            const int n = (int) std::min<long long> (piece, frames - done);
            // Exact at the start of every piece, so that no error builds up.
            std::complex<double> phasor = std::polar (1.0, phase + (double) done * step + segment.phaseRadians);
            const auto rotation = std::polar (1.0, step);
            for (int i = 0; i < n; ++i)
            {
                const auto value = (float) (amplitude * envelope (done + i) * phasor.imag());
                // Both channels get the same sample.
                interleaved[(size_t) (2 * i)] = interleaved[(size_t) (2 * i + 1)] = value;
                phasor *= rotation;
            }
            meter.add (interleaved.data(), (std::size_t) n);
            done += n;
        }
        // Only the running phase is carried over, wrapped into one turn so it keeps precision over
        // long signals; each segment's own phaseRadians is added afresh when its phasor is built.
        phase = std::fmod (phase + (double) frames * step, 2.0 * pi);
    }
    return meter.finish();
}

std::vector<ConformanceSelfTest::Row> ConformanceSelfTest::run (const Measurement& measure)
{
    std::vector<Row> rows;
    for (const auto& signal : signals())
    {
        const auto figures = measure (signal);
        const auto add =
            [&] (const char* figure, const char* unit, double measured, double expected, double below, double above)
        {
            // The 1e-9 slack keeps a value lying exactly on a tolerance edge from failing through
            // rounding, and a NaN or infinite measurement always fails.
            const bool pass =
                std::isfinite (measured) && measured >= expected - below - 1e-9 && measured <= expected + above + 1e-9;
            rows.push_back (
                { signal.name, (int) signal.sampleRate, figure, unit, measured, expected, below, above, pass });
        };
        // A signal name found in neither table adds no rows.
        if (const auto* c = caseNamed (signal.name))
            for (const auto& e : c->expected)
                add (e.figure, e.unit, figures.*e.value, e.expected, e.below, e.above);
        else if (const auto* p = peakCaseNamed (signal.name))
            add ("true peak", "dBTP", figures.truePeakDbtp, p->peakDbtp, 0.4, 0.2);
    }
    return rows;
}

bool ConformanceSelfTest::allPass (const std::vector<Row>& rows)
{
    // An empty set of rows counts as a failure, so a run that checked nothing cannot pass.
    return ! rows.empty() && std::all_of (rows.begin(), rows.end(), [] (const Row& r) { return r.pass; });
}

std::string ConformanceSelfTest::table (const std::vector<Row>& rows)
{
    std::string text = "Conformance self-test: EBU Tech 3341 cases 1-5 and 15-19, Tech 3342 cases 1-4, synthesised "
                       "in memory and measured as any file\n";
    text += padRight ("case", 9) + padRight ("rate", 7) + padRight ("figure", 16) + padLeft ("measured", 9)
            + padLeft ("expected", 10) + "  " + padRight ("tolerance", 17) + "result\n";
    int passed = 0;
    for (const auto& r : rows)
    {
        // Symmetric margins print as "+/-1.0"; the true-peak margins print as "+0.2/-0.4".
        const auto tolerance =
            r.below == r.above ? "+/-" + fixed (r.above, 1) : "+" + fixed (r.above, 1) + "/-" + fixed (r.below, 1);
        text += padRight (r.signal, 9)
                + padRight (fixed (r.sampleRate / 1000.0, r.sampleRate % 1000 == 0 ? 0 : 1) + "k", 7)
                + padRight (r.figure, 16) + padLeft (std::isfinite (r.measured) ? fixed (r.measured, 2) : "--", 9)
                + padLeft (fixed (r.expected, 1), 10) + "  " + padRight (tolerance + " " + r.unit, 17)
                + (r.pass ? "PASS" : "FAIL") + "\n";
        passed += r.pass ? 1 : 0;
    }
    // The verdict uses the same rule as allPass: every row must pass and there must be at least
    // one row.
    text += std::to_string (passed) + " of " + std::to_string (rows.size())
            + " figures within tolerance: " + (passed == (int) rows.size() && ! rows.empty() ? "PASS" : "FAIL") + "\n";
    return text;
}
