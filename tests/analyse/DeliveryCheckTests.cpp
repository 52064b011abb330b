/*
 * Each test writes synthetic signals from ProgrammeSignals (or writeAudio) into a fresh temporary
 * directory, runs the tool on them through run(), and checks its exit status, the JSON document's
 * "target" and "summary" objects, and the text report. The target cases cover files that pass,
 * fail on loudness or true peak, cannot be gated, or cannot be read at all. The album tests
 * compare the pooled album figures with a concatenation of the same tracks written as one file.
 * The last test checks that a six-channel file also gets a verdict, a timeline and a plot.
 */
#include "ProgrammeSignals.h"

#include <gtest/gtest.h>

// The tool as a delivery check: PASS or FAIL per file and for the album, and
// an exit status a script can gate on (0 passed, 3 a target failed, 1 a file
// could not be analysed, which wins).
namespace
{
using Json = nlohmann::json;
namespace P = ProgrammeSignals;

// Fixture that gives each test its own directory for inputs and outputs and deletes it, with
// everything written into it, after the test.
class DeliveryCheck : public testing::Test
{
protected:
    // createTempFile only yields a unique path; SetUp makes the directory there, and a failure
    // there stops the test before anything is written.
    juce::File dir = juce::File::createTempFile ("lumaspan-delivery");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // A failed ASSERT here returns from this helper only, so the test goes on and fails later on
    // the missing file.
    void write (const char* name, const P::Stereo& signal) { ASSERT_TRUE (signal.write (dir.getChildFile (name))); }
    // args is taken by value, so appending -q never changes the caller's vector; dir is passed
    // because the tests name their files by bare name.
    ToolRun run (std::vector<std::string> args)
    {
        args.push_back ("-q");
        return runTool (args, dir);
    }
};

// A tone of `db` with a short burst of the same tone at `burstDb` a second in.
P::Stereo toneWithBurst (double seconds, double db, double burstDb)
{
    // The three pieces last 1.0 s, 0.02 s and seconds - 1.02 s, so the whole lasts `seconds`,
    // which must exceed 1.02.
    auto signal = P::sine (1.0, db);
    signal.append (P::sine (0.02, burstDb, 1.0));
    signal.append (P::sine (seconds - 1.02, db, 1.02));
    return signal;
}
} // namespace

TEST_F (DeliveryCheck, ExitStatusTellsAFailedTargetFromABadFile)
{
    write ("on-target.wav", P::sine (5.0, -23.0));
    // -20.7 LUFS is 2.3 LU above the ebu-r128 figure of -23, beyond its 0.5 LU tolerance.
    write ("too-loud.wav", P::sine (5.0, -20.7));
    write ("silent.wav", P::sine (5.0, -HUGE_VAL));
    // 0.3 s is shorter than one 0.4 s gating block, so no integrated loudness can be measured.
    write ("short.wav", P::sine (0.3, -23.0));
    // Text under a .wav name, so the file exists but cannot be analysed.
    ASSERT_TRUE (dir.getChildFile ("notes.wav").replaceWithText ("not audio"));

    struct Case
    {
        std::vector<std::string> files;
        int exitCode;
    };
    // The last two cases show that status 1 for an unreadable file outranks status 3 for a failed
    // target, whatever order the files come in.
    const Case cases[] = {
        { { "on-target.wav" }, 0 },
        { { "too-loud.wav" }, 3 },
        { { "silent.wav" }, 3 },
        { { "short.wav" }, 3 },
        { { "on-target.wav", "too-loud.wav" }, 3 },
        { { "too-loud.wav", "notes.wav" }, 1 },
        { { "notes.wav" }, 1 },
    };
    for (const auto& c : cases)
    {
        auto args = c.files;
        args.insert (args.end(), { "--target", "ebu-r128" });
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, c.exitCode) << args[0] << "\n" << result.out << result.err;
    }
    // Without --target nothing is judged, and a bare number acts as a target with a 1 LU
    // tolerance; --tolerance without a target is refused with status 2.
    EXPECT_EQ (run ({ "too-loud.wav" }).exitCode, 0) << "no target, nothing judged";
    EXPECT_EQ (run ({ "too-loud.wav", "--target", "-20" }).exitCode, 0) << "within -20 +/- 1";
    EXPECT_EQ (run ({ "too-loud.wav", "--target", "ebu-r128", "--tolerance", "3" }).exitCode, 0);
    EXPECT_EQ (run ({ "too-loud.wav", "--tolerance", "3" }).exitCode, 2);
}

TEST_F (DeliveryCheck, EachFileReportsItsVerdictReasonsGainAndPeakAfterIt)
{
    // The -0.4 dB burst raises the true peak above the -1 dBTP limit, giving the second reason
    // beside the loudness one.
    write ("too-loud.wav", toneWithBurst (6.0, -20.7, -0.4));
    write ("silent.wav", P::sine (5.0, -HUGE_VAL));
    write ("short.wav", P::sine (0.3, -23.0));

    const auto json = run ({ "too-loud.wav", "silent.wav", "short.wav", "--target", "ebu-r128", "--json" });
    ASSERT_EQ (json.exitCode, 3) << json.err;
    const auto document = json.json();
    const auto& loud = document["files"][0];
    const auto& target = loud["target"];
    EXPECT_EQ (target["name"], "ebu-r128");
    EXPECT_EQ (target["integratedLufs"], -23.0);
    EXPECT_EQ (target["toleranceLu"], 0.5);
    EXPECT_EQ (target["maxTruePeakDbtp"], -1.0);
    EXPECT_EQ (target["pass"], false);
    ASSERT_EQ (target["reasons"].size(), 2u) << target.dump();
    EXPECT_EQ (target["reasons"][0].get<std::string>().rfind ("too loud by ", 0), 0u) << target.dump();
    EXPECT_EQ (target["reasons"][1].get<std::string>().rfind ("true peak -0.", 0), 0u) << target.dump();
    const double integrated = loud["standard"]["integratedLufs"];
    const double truePeak = loud["standard"]["truePeakDbtp"];
    // The gain is the target minus the measured loudness: at -20.7 LUFS it is -23 - (-20.7) = -2.3
    // dB; the peak after the gain is the true peak plus that gain, with slack for figures rounded
    // to two decimals.
    EXPECT_NEAR (target["gainDb"].get<double>(), -23.0 - integrated, 0.011);
    EXPECT_NEAR (target["truePeakAfterGainDbtp"].get<double>(), truePeak - 23.0 - integrated, 0.021);
    EXPECT_EQ (target["overAfterGain"], false);

    EXPECT_EQ (document["files"][1]["target"]["reasons"], Json ({ "silent: nothing above the -70 LUFS gate" }));
    EXPECT_TRUE (document["files"][1]["target"]["gainDb"].is_null());
    EXPECT_EQ (document["files"][2]["target"]["reasons"],
               Json ({ "too short to gate: 0.30 s, less than one 0.4 s block" }));
    // The album is judged as well and counts as a fourth failure.
    EXPECT_EQ (document["summary"]["targetFailed"], 4) << "three files and the album";

    write ("plain-loud.wav", P::sine (5.0, -20.7));
    const auto text = run ({ "plain-loud.wav", "--target", "ebu-r128" });
    EXPECT_NE (
        text.out.find ("Target ebu-r128 (-23.0 LUFS +/- 0.5 LU, true peak <= -1.0 dBTP): FAIL\n  too loud by 2.3 LU\n"),
        std::string::npos)
        << text.out;
    EXPECT_NE (text.out.find ("  Gain to target: -2.3 dB, true peak after it: -2"), std::string::npos) << text.out;
}

// Album figures pool the files' blocks: integrated loudness and range within
// 0.1 LU of the files played one after another in one file.
TEST_F (DeliveryCheck, AlbumFiguresMatchTheFilesPlayedOneAfterAnother)
{
    // Tracks of a record: mastered some dB apart, each with its own loud and quiet sections.
    const P::Stereo tracks[] = { P::music (60.0, 1, -17.0), P::music (75.0, 2, -21.0), P::music (50.0, 3, -19.0) };
    // The concatenation lasts 60 + 75 + 50 = 185 s and is the reference that the pooled album
    // figures must match.
    P::Stereo all;
    for (const auto& t : tracks)
        all.append (t);
    write ("a.wav", tracks[0]);
    write ("b.wav", tracks[1]);
    write ("c.wav", tracks[2]);
    write ("all.wav", all);

    const auto album = run ({ "a.wav", "b.wav", "c.wav", "--json" });
    ASSERT_EQ (album.exitCode, 0) << album.err;
    const auto whole = run ({ "all.wav", "--json" });
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    const auto figures = album.json()["summary"]["album"];
    const auto reference = whole.json()["files"][0]["standard"];
    std::cout << "album " << figures.dump() << "\nconcatenation " << reference.dump() << "\n";

    EXPECT_EQ (figures["files"], 3);
    EXPECT_NEAR (figures["seconds"].get<double>(), 185.0, 1e-9);
    EXPECT_NEAR (figures["integratedLufs"].get<double>(), reference["integratedLufs"].get<double>(), 0.1);
    EXPECT_NEAR (figures["loudnessRangeLu"].get<double>(), reference["loudnessRangeLu"].get<double>(), 0.1);
    // Peak and maximum short-term figures must equal the largest of the files' values exactly,
    // while the mean of the files' integrated figures serves only as a contrast to pooling.
    double truePeak = -HUGE_VAL, shortTerm = -HUGE_VAL, meanOfFiles = 0.0;
    const auto files = album.json()["files"];
    for (const auto& file : files)
    {
        truePeak = std::max (truePeak, file["standard"]["truePeakDbtp"].get<double>());
        shortTerm = std::max (shortTerm, file["standard"]["maxShortTermLufs"].get<double>());
        meanOfFiles += file["standard"]["integratedLufs"].get<double>() / 3.0;
    }
    EXPECT_EQ (figures["truePeakDbtp"].get<double>(), truePeak);
    EXPECT_EQ (figures["maxShortTermLufs"].get<double>(), shortTerm);
    EXPECT_GT (std::abs (figures["integratedLufs"].get<double>() - meanOfFiles), 0.2)
        << "averaging the files' figures would be twice the tolerance off";
    EXPECT_FALSE (figures.contains ("target"));

    const auto text = run ({ "a.wav", "b.wav", "c.wav" });
    const auto at = text.out.find ("Album (3 files, their blocks pooled):\n  Integrated:");
    ASSERT_NE (at, std::string::npos) << text.out;
    // Checks the order of the report: the album block comes after the last file's report and
    // before the count line.
    EXPECT_GT (at, text.out.find ("Input: c.wav")) << "printed after the files";
    EXPECT_LT (at, text.out.find ("3 files: 3 analysed")) << "and before the summary";
}

// ReplayGain's album gain can clip where each track's own gain does not: the
// album fails on its own and sets the exit status.
TEST_F (DeliveryCheck, AnAlbumFailsItsTargetOnItsOwn)
{
    // Against replaygain's -18 LUFS, the loud file gets about -1 dB of gain (peak near -1.5 dBTP)
    // and the quiet one about +8 dB (peak near -2 dBTP), so both pass on their own. Their pooled
    // blocks give roughly -20.8 LUFS, an album gain near +2.8 dB that lifts the -0.5 dB burst
    // above 0 dBTP.
    write ("loud.wav", toneWithBurst (10.0, -17.0, -0.5));
    write ("quiet.wav", toneWithBurst (20.0, -26.0, -10.0));

    const auto result = run ({ "loud.wav", "quiet.wav", "--target", "replaygain", "--json" });
    const auto document = result.json();
    std::cout << document["summary"].dump() << "\n";
    EXPECT_EQ (document["files"][0]["target"]["pass"], true);
    EXPECT_EQ (document["files"][1]["target"]["pass"], true);
    const auto& album = document["summary"]["album"]["target"];
    EXPECT_EQ (album["pass"], false);
    EXPECT_EQ (album["reasons"][0].get<std::string>().rfind ("would clip: true peak ", 0), 0u) << album.dump();
    EXPECT_EQ (document["summary"]["targetFailed"], 1);
    EXPECT_EQ (result.exitCode, 3);

    const auto text = run ({ "loud.wav", "quiet.wav", "--target", "replaygain" });
    EXPECT_NE (text.out.find ("True peak:"), std::string::npos);
    EXPECT_NE (
        text.out.find ("Target replaygain (-18.0 LUFS, no tolerance, true peak after the gain <= 0.0 dBTP): FAIL\n"
                       "  would clip"),
        std::string::npos)
        << text.out;
    EXPECT_NE (
        text.out.find ("2 files: 2 analysed, 0 failed\nTarget replaygain: 0 of 2 files failed; the album failed\n"),
        std::string::npos)
        << text.out;
}

// The delivery outputs need only the standard figures, so they serve any
// channel layout the standard measures, where the plug-in's own do not.
TEST_F (DeliveryCheck, SurroundFilesGetVerdictTimelineAndPlot)
{
    // Six channels at an amplitude of 10^(-30/20), about 0.032, which is well below -23 LUFS.
    ASSERT_TRUE (writeAudio (dir.getChildFile ("surround.wav"),
                             SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                             48000,
                             6,
                             2.0,
                             sine (997.0, std::pow (10.0, -30.0 / 20.0), 48000)));
    // The {} in the output names becomes the input's base name, giving surround.csv and
    // surround.png.
    const auto result =
        run ({ "surround.wav", "--target", "ebu-r128", "--timeline", "{}.csv", "--plot", "{}.png", "--json" });
    EXPECT_EQ (result.exitCode, 3) << result.err;
    const auto target = result.json()["files"][0]["target"];
    EXPECT_EQ (target["pass"], false);
    EXPECT_EQ (target["reasons"][0].get<std::string>().rfind ("too quiet by ", 0), 0u) << target.dump();
    juce::StringArray rows;
    rows.addLines (dir.getChildFile ("surround.csv").loadFileAsString());
    rows.removeEmptyStrings();
    // Two seconds of audio give 20 rows, one per 0.1 s, plus the header line.
    EXPECT_EQ (rows.size(), 21) << "a header and 20 rows";
    EXPECT_TRUE (dir.getChildFile ("surround.png").existsAsFile());
}
