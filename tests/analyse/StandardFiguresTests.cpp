/*
 * Checks the tool's loudness and peak figures against EBU Tech 3341 and 3342 cases. Each case is a
 * list of constant-level 1 kHz stretches, written as a stereo float WAV by writeSegments. All
 * cases, plus a signal whose peaks fall between samples, go to one --json run. The JSON "files"
 * array follows argument order, so entry i belongs to ebuCases[i] and the last entry to the
 * inter-sample file.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

// The standard figures checked through the tool's own file path: EBU Tech 3341
// and Tech 3342 test signals made here (stereo 1 kHz sines, 48 kHz), written
// to files, analysed in one run, and read back from its JSON.
namespace
{
// One stretch of constant level; at -23 dBFS the sine's amplitude is 10^(-23/20), about 0.0708.
struct Segment
{
    double dbfs; // peak level of the sine in each channel
    double seconds;
};

// figure names a key under "standard" in the tool's JSON. expected and tolerance are in the
// figure's own unit (LUFS or LU).
struct EbuCase
{
    const char* name;
    std::vector<Segment> segments;
    const char* figure;
    double expected;
    double tolerance;
};

const std::vector<EbuCase> ebuCases = {
    { "3341-1", { { -23.0, 20.0 } }, "integratedLufs", -23.0, 0.1 },
    { "3341-2", { { -33.0, 20.0 } }, "integratedLufs", -33.0, 0.1 },
    { "3341-3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, "integratedLufs", -23.0, 0.1 },
    { "3341-4",
      { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
      "integratedLufs",
      -23.0,
      0.1 },
    { "3341-5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, "integratedLufs", -23.0, 0.1 },
    // 1.34 s at -20 and 1.66 s at -30 repeated: every 3 s window reads -23.
    { "3341-9",
      { { -20.0, 1.34 },
        { -30.0, 1.66 },
        { -20.0, 1.34 },
        { -30.0, 1.66 },
        { -20.0, 1.34 },
        { -30.0, 1.66 },
        { -20.0, 1.34 },
        { -30.0, 1.66 },
        { -20.0, 1.34 },
        { -30.0, 1.66 } },
      "maxShortTermLufs",
      -23.0,
      0.1 },
    { "3342-1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, "loudnessRangeLu", 10.0, 1.0 },
    { "3342-2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, "loudnessRangeLu", 5.0, 1.0 },
    { "3342-3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, "loudnessRangeLu", 20.0, 1.0 },
    { "3342-4",
      { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
      "loudnessRangeLu",
      15.0,
      1.0 },
};

bool writeSegments (const juce::File& file, const std::vector<Segment>& segments)
{
    // Ends accumulate, so each pair holds the exclusive end frame of its segment. For 3341-9, 1.34
    // s gives 64320 frames and 1.66 s gives 79680, so every pair spans exactly 144000 frames,
    // which is 3 s.
    std::vector<std::pair<long, double>> ends; // last frame (exclusive) and amplitude
    long total = 0;
    for (const auto& s : segments)
    {
        total += std::lround (s.seconds * 48000.0);
        ends.emplace_back (total, std::pow (10.0, s.dbfs / 20.0));
    }
    // Passing total / 48000 as the length lets writeAudio's own lround (seconds * rate) give back
    // exactly total frames.
    return writeAudio (
        file,
        SF_FORMAT_WAV | SF_FORMAT_FLOAT,
        48000,
        2,
        (double) total / 48000.0,
        [&] (long i, int)
        {
            double amplitude = 0.0;
            // The first end beyond the frame picks its segment's amplitude. The sine runs on the
            // global frame index, so its phase carries on unbroken across level changes, and both
            // channels get the same value.
            for (const auto& [end, a] : ends)
                if (i < end)
                {
                    amplitude = a;
                    break;
                }
            return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0));
        });
}
} // namespace

TEST (StandardFigures, EbuTech3341And3342CasesAndAnInterSamplePeak)
{
    const auto dir = juce::File::createTempFile ("lumaspan-ebu");
    ASSERT_TRUE (dir.createDirectory());
    std::vector<std::string> args { "--json", "-q" };
    for (const auto& c : ebuCases)
    {
        ASSERT_TRUE (writeSegments (dir.getChildFile (juce::String (c.name) + ".wav"), c.segments));
        args.push_back (std::string (c.name) + ".wav");
    }

    // A sine at a quarter of the rate with a 45 degree phase: every sample
    // lies 3.01 dB below the peak between them.
    ASSERT_TRUE (writeAudio (dir.getChildFile ("intersample.wav"),
                             SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                             48000,
                             2,
                             5.0,
                             sine (12000.0, 0.5, 48000, juce::MathConstants<double>::pi / 4.0)));
    args.push_back ("intersample.wav");

    // A single run measures all files, and a nonzero exit fails before any figure is read.
    const auto result = runTool (args, dir);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto files = result.json()["files"];
    // One JSON entry per input: every EBU case plus the inter-sample file.
    ASSERT_EQ (files.size(), ebuCases.size() + 1);

    for (size_t i = 0; i < ebuCases.size(); ++i)
    {
        const auto& c = ebuCases[i];
        // Fails at once if the tool leaves out the figure a case names.
        const auto measured = (double) files[i]["standard"][c.figure];
        EXPECT_NEAR (measured, c.expected, c.tolerance) << c.name << " " << c.figure;
        // Measured values are printed even on success, so each run records how close the figures
        // came.
        std::cout << "[ measured ] EBU Tech " << c.name << ": " << c.figure << " " << measured << " (expected "
                  << c.expected << ")\n";
    }

    // Amplitude 0.5 is -6.02 dBFS. At 12 kHz with a 45 degree phase, every sample lands at
    // ±0.5·sin 45°, about 0.354, which is -9.03 dBFS.
    const auto& peak = files.back()["standard"];
    const double truePeak = peak["truePeakDbtp"], samplePeak = peak["samplePeakDbfs"];
    EXPECT_NEAR (samplePeak, -6.02 - 3.01, 0.01);
    // The true peak must land between -6.42 and -5.82 dBTP, a window that allows 0.2 dB above the
    // real peak and 0.4 dB below it.
    EXPECT_LE (truePeak, -6.02 + 0.2);
    EXPECT_GE (truePeak, -6.02 - 0.4);
    std::cout << "[ measured ] inter-sample peak: true peak " << truePeak << " dBTP, sample peak " << samplePeak
              << " dBFS (peak -6.02)\n";
    dir.deleteRecursively();
}
