/*
 * Uses the tool as a delivery engineer would against loudness targets: signals from
 * ProgrammeSignals are written into a fresh folder per test, the tool runs there with -q, and its
 * JSON, text, CSV timeline and written copies are checked. The cases cover where true-peak and
 * short-term limits are broken, and the conformance self-test, both as the tool prints it and as
 * ConformanceSelfTest judges a meter altered on purpose. They also cover normalised copies: their
 * loudness, format, sample-exact gain, dither, and the refusal to go over the true-peak ceiling.
 * The tool exits 3 where a target fails and 2 when several inputs share one fixed copy name.
 */
#include "ConformanceSelfTest.h"
#include "ProgrammeSignals.h"

#include <gtest/gtest.h>

#include <cmath>

// The tool as a delivery engineer uses it against the standards: where each
// limit is broken, the conformance self-test, and normalised copies.
namespace
{
using Json = nlohmann::json;
namespace P = ProgrammeSignals;

// The member initializer picks a unique name, SetUp makes it a directory and TearDown removes it
// after each test, even one that failed.
class Standards : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-standards");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // An ASSERT inside this void helper returns only from the helper; the test that called it
    // carries on.
    void write (const char* name, const P::Stereo& signal, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24)
    {
        ASSERT_TRUE (signal.write (dir.getChildFile (name), format));
    }
    // Arguments are taken by value, so -q is appended to a copy and the caller's list stays
    // unchanged.
    ToolRun run (std::vector<std::string> args)
    {
        args.push_back ("-q");
        return runTool (args, dir);
    }
    // An absolute path lets readAll open a file that the tool wrote relative to the folder.
    std::string path (const char* name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }
};

// A quiet tone with short loud bursts of the same tone, each starting at a
// known time and lasting `length` seconds.
P::Stereo toneWithBursts (double seconds, double db, const std::vector<double>& starts, double length, double burstDb)
{
    // at marks the end of the previous piece. Starts must rise and lie at least length apart, or a
    // quiet piece gets a negative length. For starts {12, 12.5, 40} with length 0.2 the pieces are
    // quiet to 12, loud to 12.2, quiet to 12.5, loud to 12.7, quiet to 40, loud to 40.2, then
    // quiet to the end.
    P::Stereo signal;
    double at = 0.0;
    for (const auto start : starts)
    {
        signal.append (P::sine (start - at, db, at));
        signal.append (P::sine (length, burstDb, start));
        at = start + length;
    }
    signal.append (P::sine (seconds - at, db, at));
    return signal;
}

// The same frames are read twice, as doubles and as ints, so each format can be compared in the
// way that is exact for it.
struct Samples
{
    SF_INFO info {};
    std::vector<double> reals;
    std::vector<int> integers;
};

Samples readAll (const std::string& path)
{
    Samples s;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &s.info);
    // If the file can't be opened, the sample vectors stay empty.
    if (file == nullptr)
        return s;
    s.reals.resize ((size_t) (s.info.frames * s.info.channels));
    sf_readf_double (file, s.reals.data(), s.info.frames);
    // Seeking back to the start makes the int read cover the same frames as the double read.
    // libsndfile scales int reads to the full 32-bit range, so a 16-bit sample lands in the top 16
    // bits.
    sf_seek (file, 0, SEEK_SET);
    s.integers.resize (s.reals.size());
    sf_readf_int (file, s.integers.data(), s.info.frames);
    sf_close (file);
    return s;
}
} // namespace

// Bursts at known times are listed where they are, within a 100 ms step; two
// bursts half a second apart are one stretch; the timeline names the limits.
TEST_F (Standards, ViolationsAreFoundWhereTheBurstsAre)
{
    write ("bursts.wav", toneWithBursts (50.0, -30.0, { 12.0, 12.5, 40.0 }, 0.2, -0.3));
    const auto result = run ({ "bursts.wav", "--target", "-30", "--json", "--timeline", "bursts.csv" });
    // Bursts at -0.3 dBTP break the true-peak limit, and a broken limit gives exit 3.
    ASSERT_EQ (result.exitCode, 3) << result.err;
    const auto target = result.json()["files"][0]["target"];
    const auto& violations = target["violations"];
    ASSERT_EQ (violations.size(), 2u) << target.dump();
    // The bursts at 12.0 and 12.5 lie 0.3 s apart and merge into one stretch from 12.0 to 12.7;
    // the burst at 40 stands alone.
    const double expected[][2] = { { 12.0, 12.7 }, { 40.0, 40.2 } };
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (violations[i]["limit"], "true-peak");
        EXPECT_NEAR (violations[i]["startSeconds"].get<double>(), expected[i][0], 0.1);
        EXPECT_NEAR (violations[i]["endSeconds"].get<double>(), expected[i][1], 0.1);
        EXPECT_NEAR (violations[i]["worst"].get<double>(), -0.3, 0.1);
    }

    const auto csv = dir.getChildFile ("bursts.csv").loadFileAsString();
    EXPECT_TRUE (
        csv.startsWith ("time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp,limits_broken\n"));
    EXPECT_TRUE (csv.contains ("\n12.1,")) << csv.substring (0, 200);
    // Row 12.1 lies inside the first burst and 40.2 at the end of the last; 11.9 comes just
    // before, and 30.0 falls in the quiet part.
    for (const auto& [row, broken] : { std::pair { "12.1,", true },
                                       std::pair { "11.9,", false },
                                       std::pair { "40.2,", true },
                                       std::pair { "30.0,", false } })
    {
        // Matching on a leading newline finds the row whose time is exactly this value rather than
        // one that merely ends in it.
        const auto line = csv.fromFirstOccurrenceOf (juce::String ("\n") + row, false, false)
                              .upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_EQ (line.endsWith (",true-peak"), broken) << row << line;
    }

    // The text gives the stretches as timecodes.
    const auto text = run ({ "bursts.wav", "--target", "-30" });
    EXPECT_NE (text.out.find ("  Where: 2 stretches over a limit\n    00:00:12."), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("    00:00:40."), std::string::npos) << text.out;
}

// A loud stretch of 5 s in a short-form spot: the 3 s short-term loudness
// exceeds -18 LUFS from 0.72 s after it starts until 2.28 s after it ends.
TEST_F (Standards, ShortTermStretchOfAShortFormSpot)
{
    // 20 s at -30, then 5 s at -12, then 15 s at -30: the loud part runs from 20 s to 25 s.
    P::Stereo spot = P::sine (20.0, -30.0);
    spot.append (P::sine (5.0, -12.0, 20.0));
    spot.append (P::sine (15.0, -30.0, 25.0));
    write ("spot.wav", spot);
    const auto result = run ({ "spot.wav", "--target", "ebu-r128-s1", "--json" });
    ASSERT_EQ (result.exitCode, 3) << result.err;
    const auto target = result.json()["files"][0]["target"];
    bool found = false;
    for (const auto& v : target["violations"])
        if (v["limit"] == "short-term")
        {
            found = true;
            // With t seconds of loud tone in the 3 s window, its power is (t·10^-1.2 + (3 −
            // t)·10^-3)/3. Setting that to 10^-1.8 (-18 LUFS) gives t = 3·0.014849/0.062096, about
            // 0.717 s. The window leaves the loud part symmetrically, so the stretch ends at 25 +
            // 3 − 0.717 = 28 − onset.
            const double onset = 3.0 * (std::pow (10.0, -1.8) - 1e-3) / (std::pow (10.0, -1.2) - 1e-3);
            EXPECT_NEAR (v["startSeconds"].get<double>(), 20.0 + onset, 0.1);
            EXPECT_NEAR (v["endSeconds"].get<double>(), 28.0 - onset, 0.1);
            // Windows lying wholly inside the 5 s loud part read -12.
            EXPECT_NEAR (v["worst"].get<double>(), -12.0, 0.1);
        }
    EXPECT_TRUE (found) << target.dump();
    const auto reasons = target["reasons"].dump();
    EXPECT_NE (reasons.find ("max short-term -12.0 LUFS over -18.0"), std::string::npos) << reasons;

    // --max-short-term sets the same limit on any target.
    const auto own = run ({ "spot.wav", "--target", "-20", "--tolerance", "10", "--max-short-term", "-11", "--json" });
    // By power, 5 s at -12 and 35 s at -30 integrate to about -20.6 LUFS, within the 10 LU
    // tolerance. A short-term cap of -11 sits above the -12 maximum, so nothing fails.
    EXPECT_EQ (own.exitCode, 0) << own.out;
}

TEST_F (Standards, SelfTestPassesAndPrintsItsTable)
{
    const auto result = runTool ({ "--self-test" }, dir);
    EXPECT_EQ (result.exitCode, 0) << result.out;
    // The summary counts all 54 figures; each expected row is signal, rate and figure in
    // fixed-width columns.
    EXPECT_NE (result.out.find ("54 of 54 figures within tolerance: PASS"), std::string::npos) << result.out;
    for (const auto* row :
         { "3341-1   44.1k  integrated", "3342-4   96k    loudness range", "3341-19  48k    true peak" })
        EXPECT_NE (result.out.find (row), std::string::npos) << row << "\n" << result.out;
    EXPECT_EQ (result.out.find ("FAIL"), std::string::npos);
}

// The self-test fails a measurement broken on purpose: a true peak read from
// the samples alone (the plug-in meter's way), or a loudness 0.15 LU off.
TEST (StandardsSelfTest, FailsAMeasurementBrokenOnPurpose)
{
    using namespace ConformanceSelfTest;
    // run measures every self-test signal with the given function. Copying the sample peak into
    // the true peak leaves the inter-sample overshoot out.
    const auto samplePeak = run (
        [] (const Signal& s)
        {
            auto f = measureWithStandardMeter (s);
            f.truePeakDbtp = f.samplePeakDbfs;
            return f;
        });
    EXPECT_FALSE (allPass (samplePeak));
    int failed = 0;
    for (const auto& row : samplePeak)
        if (! row.pass)
        {
            ++failed;
            EXPECT_EQ (row.figure, "true peak");
            // In 3341-15 the crests fall on sample instants, so the sample peak already equals the
            // true peak and that signal still passes.
            EXPECT_NE (row.signal, "3341-15") << "its crests fall on the samples";
        }
    // Exactly twelve rows fail, and all of them are true-peak rows.
    EXPECT_EQ (failed, 4 * 3) << table (samplePeak);

    const auto offset = run (
        [] (const Signal& s)
        {
            auto f = measureWithStandardMeter (s);
            // Only the integrated figure is shifted, so only integrated rows may fail, as checked
            // below.
            f.integratedLufs += 0.15;
            return f;
        });
    EXPECT_FALSE (allPass (offset));
    for (const auto& row : offset)
        EXPECT_EQ (row.pass, row.figure != "integrated") << row.signal << " " << row.figure;
    EXPECT_NE (table (offset).find (" FAIL\n"), std::string::npos);
}

// A copy at each preset's loudness reads back within 0.1 LU, in the input's
// format, rate, channels and bit depth.
TEST_F (Standards, NormalisedCopiesReadBackAtEachPreset)
{
    // The tone is 8 s at -27, off target for most presets, so a pass here depends on the copy.
    write ("tone.wav", P::sine (8.0, -27.0));
    for (const auto* preset :
         { "ebu-r128", "ebu-r128-s1", "atsc-a85", "arib-tr-b32", "op-59", "apple-podcasts", "streaming", "replaygain" })
    {
        SCOPED_TRACE (preset);
        const auto name = std::string ("out-") + preset + ".wav";
        const auto result = run ({ "tone.wav", "--target", preset, "--normalise", name, "--json" });
        // The exit code follows the copy, so 0 means the normalised copy met the preset.
        EXPECT_EQ (result.exitCode, 0) << "the copy passes" << result.out;
        const auto json = result.json()["files"][0];
        ASSERT_TRUE (json["normalised"]["written"].get<bool>()) << json.dump();
        // For 24-bit output TPDF dither is reported; compare the float and 32-bit cases below,
        // where it is null.
        EXPECT_EQ (json["normalised"]["dither"], "TPDF");
        const auto copy = readAll (path (name.c_str()));
        EXPECT_EQ (copy.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        EXPECT_EQ (copy.info.samplerate, 48000);
        EXPECT_EQ (copy.info.channels, 2);
        // The copy is measured again in a separate run, independent of the figures the first run
        // reported.
        const auto again = run ({ name, "--json" }).json()["files"][0]["standard"];
        const double target = json["target"]["integratedLufs"];
        EXPECT_NEAR (again["integratedLufs"].get<double>(), target, 0.1);
        EXPECT_NEAR (json["normalised"]["standard"]["integratedLufs"].get<double>(), target, 0.1);
    }
    // The text says where it went and what it measures now.
    const auto text = run ({ "tone.wav", "--target", "ebu-r128", "--normalise", "text.wav" });
    // From -27 to -23 LUFS takes +4.00 dB. The sine's true peak reads the same number as its
    // loudness.
    EXPECT_NE (
        text.out.find ("Normalised copy: text.wav (WAV (Microsoft), Signed 24 bit PCM, gain +4.00 dB, TPDF dither)\n"
                       "  measured again: integrated -23.0 LUFS, true peak -23.0 dBTP"),
        std::string::npos)
        << text.out;
}

// Without dither the copy is the input times the gain, sample for sample.
TEST_F (Standards, NormalisedCopyIsTheInputTimesTheGain)
{
    const auto music = P::music (6.0, 5, -30.0);
    write ("float.wav", music, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    write ("int32.wav", music, SF_FORMAT_WAV | SF_FORMAT_PCM_32);
    write ("int16.wav", music, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const auto* name : { "float", "int32", "int16" })
    {
        SCOPED_TRACE (name);
        const auto input = std::string (name) + ".wav", output = std::string (name) + "-out.wav";
        const auto result = run ({ input, "--target", "-24", "--normalise", output, "--json" });
        const auto normalised = result.json()["files"][0]["normalised"];
        ASSERT_TRUE (normalised["written"].get<bool>()) << result.out << result.err;
        const double gain = normalised["linearGain"];
        const auto in = readAll (path (input.c_str())), out = readAll (path (output.c_str()));
        ASSERT_EQ (in.info.format, out.info.format);
        ASSERT_EQ (in.reals.size(), out.reals.size());
        long long mismatches = 0, differentFromRounding = 0;
        for (size_t i = 0; i < in.reals.size(); ++i)
        {
            // Float output is compared after rounding both values to float, as stored. 32-bit
            // output must equal the rounded product exactly, which means no dither.
            if (std::string (name) == "float")
                mismatches += (float) out.reals[i] != (float) (in.reals[i] * gain) ? 1 : 0;
            else if (std::string (name) == "int32")
                mismatches += out.integers[i] != (int) std::nearbyint ((double) in.integers[i] * gain) ? 1 : 0;
            else
            {
                // Shifting right by 16 recovers the 16-bit sample. A dithered result may stray
                // from the exact product by up to 1.5 LSB: ±1 of TPDF noise plus ±0.5 of rounding.
                const double exact = (double) (in.integers[i] >> 16) * gain;
                const int got = out.integers[i] >> 16;
                mismatches += std::abs (got - exact) > 1.5 ? 1 : 0;
                differentFromRounding += got != (int) std::nearbyint (exact) ? 1 : 0;
            }
        }
        EXPECT_EQ (mismatches, 0);
        if (std::string (name) == "int16")
        {
            // More than a tenth of the samples differ from plain rounding, which shows that noise
            // was added.
            EXPECT_GT (differentFromRounding, (long long) in.reals.size() / 10) << "TPDF dither";
        }
        EXPECT_EQ (normalised["dither"].is_null(), std::string (name) != "int16");
    }
}

// A gain that would push the true peak over the ceiling writes nothing and
// says by how much, unless the user allows it.
TEST_F (Standards, NormalisationRefusesToBreakTheCeiling)
{
    // A 10 ms burst at -1.5 dBTP barely moves the integrated loudness of about -30 LUFS. The
    // roughly +7 dB needed for -23 would lift the burst far over the -1 dBTP ceiling.
    write ("peaky.wav", toneWithBursts (10.0, -30.0, { 4.0 }, 0.01, -1.5));
    const auto refused = run ({ "peaky.wav", "--target", "ebu-r128", "--normalise", "out.wav" });
    EXPECT_EQ (refused.exitCode, 3);
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    EXPECT_NE (refused.out.find ("Normalised copy 'out.wav': not written: the gain of +"), std::string::npos)
        << refused.out;
    EXPECT_NE (refused.out.find (" dB over the ceiling of -1.0 dBTP; nothing written"), std::string::npos)
        << refused.out;
    // No file matching .out* may remain in the folder after a refusal.
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, ".out*").size(), 0) << "no temporary file left";

    const auto allowed =
        run ({ "peaky.wav", "--target", "ebu-r128", "--normalise", "out.wav", "--allow-peak-over", "--json" });
    // With --allow-peak-over the copy is written, but its clipped true peak still fails, so the
    // exit stays 3.
    EXPECT_EQ (allowed.exitCode, 3) << "the copy's true peak is over the ceiling";
    const auto normalised = allowed.json()["files"][0]["normalised"];
    EXPECT_TRUE (normalised["written"].get<bool>());
    EXPECT_GT (normalised["clippedSamples"].get<long long>(), 0);
    EXPECT_FALSE (normalised["pass"].get<bool>());
    EXPECT_TRUE (dir.getChildFile ("out.wav").exists());

    // A file on target whose copy would be over still fails: nothing was delivered.
    write ("level.wav", P::sine (6.0, -23.0));
    EXPECT_EQ (run ({ "level.wav", "--target", "ebu-r128", "--normalise", "level-out.wav" }).exitCode, 0);
    // A -26 dBTP ceiling lies below this tone's -23 peak, so even a copy at unity gain fails.
    const auto over = run ({ "level.wav", "--target", "ebu-r128", "--max-true-peak", "-26", "--normalise", "o.wav" });
    EXPECT_EQ (over.exitCode, 3);

    // Several files need {} and each gets its own copy; FLAC stays FLAC.
    write ("a.flac", P::sine (6.0, -26.0), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write ("b.wav", P::sine (6.0, -20.0));
    // Two inputs with one fixed copy name are refused with exit 2.
    EXPECT_EQ (run ({ "a.flac", "b.wav", "--target", "ebu-r128", "--normalise", "x.wav" }).exitCode, 2);
    // {} takes each input's name. The copies "n-a" and "n-b" have no extension, yet each keeps its
    // input's format, so the format follows the input, not the name.
    const auto batch = run ({ "a.flac", "b.wav", "--target", "ebu-r128", "--normalise", "n-{}" });
    EXPECT_EQ (batch.exitCode, 0) << batch.out << batch.err << "the inputs are off target, their copies on it";
    EXPECT_EQ (readAll (path ("n-a")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ (readAll (path ("n-b")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
}
