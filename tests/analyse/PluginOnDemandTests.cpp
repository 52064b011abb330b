/*
 * Checks that a processor is made only when its output is needed, at three levels: analyseInput on
 * WAV bytes held in memory, parseAnalyseOptions and its wantsPlugin, and the whole tool run on
 * files in a temporary directory, read back as JSON and text. processorsMade() is a running count
 * shared by all the tests, so each check reads it just before its own analysis and compares
 * against that. The standard figures are compared exactly across runs with and without the
 * processor, to show that playing it never changes them.
 */
#include "AnalyseOptions.h"
#include "DemoSignal.h"
#include "FileAnalysis.h"
#include "ToolRunner.h"
#include "common/StateBlock.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

// The plug-in's processor costs more than the standard measurement and gives
// other figures under the same names, so it plays a file only when its output
// is asked for: its read-outs, the editor's picture, the curves, or the
// settings those are drawn with.
namespace
{
using Json = nlohmann::json;

// Encodes the buffer as a 24-bit, 48 kHz WAV in memory. The writer lives in an inner scope, so it
// is destroyed, and finishes the file, before the block's bytes are copied out.
std::vector<std::uint8_t> wavOf (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::MemoryOutputStream (block, false), 48000.0, (unsigned) audio.getNumChannels(), 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// One case of an analysis request: its name labels failures, mono picks the one-channel bytes, and
// ask sets flags on a default AnalysisRequest.
struct RequestCase
{
    const char* name;
    bool mono;
    std::function<void (AnalysisRequest&)> ask;
};

// Analyses the bytes under an empty input name, as a stream that has no file behind it.
FileReport analyse (const std::vector<std::uint8_t>& bytes, const AnalysisRequest& request)
{
    return analyseInput ("", *InputSource::view (bytes.data(), bytes.size()), request);
}

// Exact equality rather than a tolerance: the standard measurement must come out identical whether
// or not the processor also played.
bool sameFigures (const StandardFigures& a, const StandardFigures& b)
{
    return a.integratedLufs == b.integratedLufs && a.loudnessRangeLu == b.loudnessRangeLu
           && a.maxMomentaryLufs == b.maxMomentaryLufs && a.maxShortTermLufs == b.maxShortTermLufs
           && a.truePeakDbtp == b.truePeakDbtp && a.samplePeakDbfs == b.samplePeakDbfs;
}
} // namespace

// Whatever else is asked for, the standard figures alone make no processor
// at all, and they are the same figures a run with the plug-in gives.
TEST (PluginOnDemand, TheStandardFiguresAloneNeverMakeAProcessor)
{
    const auto demo = makeDemoSignal (48000.0, 3.0);
    const auto stereo = wavOf (demo);
    // The mono input is the demo's first channel alone, of the same length.
    juce::AudioBuffer<float> single (1, demo.getNumSamples());
    single.copyFrom (0, 0, demo, 0, 0, demo.getNumSamples());
    const auto mono = wavOf (single);

    // None of these cases sets plugin, curves or picture; each one is then run again with plugin
    // set, so the two runs differ only in that flag.
    const RequestCase quiet[] = {
        { "nothing asked", false, [] (AnalysisRequest&) {} },
        { "steps (--timeline, --plot, --target)", false, [] (AnalysisRequest& r) { r.steps = true; } },
        { "gating blocks (the album)", false, [] (AnalysisRequest& r) { r.gatingBlocks = true; } },
        { "per channel", false, [] (AnalysisRequest& r) { r.perChannel = true; } },
        { "mono", true, [] (AnalysisRequest&) {} },
        { "dual mono", true, [] (AnalysisRequest& r) { r.dualMono = true; } },
    };
    for (const auto& c : quiet)
    {
        SCOPED_TRACE (c.name);
        AnalysisRequest request;
        c.ask (request);
        const auto& bytes = c.mono ? mono : stereo;
        // Taken afresh for each case, because the count keeps growing across cases and tests.
        const auto before = processorsMade();
        const auto report = analyse (bytes, request);
        ASSERT_FALSE (report.failed()) << report.error;
        EXPECT_EQ (processorsMade(), before);
        EXPECT_FALSE (report.pluginAsked);
        EXPECT_EQ (report.pluginSkipped, pluginNotAskedReason());
        // The plug-in's readings stay at or below the none mark when it did not play.
        EXPECT_LE (report.plugin.integratedLufs, LoudnessReadings::none);
        EXPECT_EQ (report.processor, nullptr);

        // The same request, already changed by ask, so the standard figures of the two runs can be
        // compared directly.
        request.plugin = true;
        const auto played = analyse (bytes, request);
        // Exactly one processor for one analysis that asks for it.
        EXPECT_EQ (processorsMade(), before + 1);
        EXPECT_TRUE (played.pluginSkipped.empty()) << played.pluginSkipped;
        EXPECT_GT (played.plugin.integratedLufs, LoudnessReadings::none);
        EXPECT_TRUE (sameFigures (report.standard, played.standard));
    }
}

// The curves and the picture come from the processor, so each plays it.
TEST (PluginOnDemand, CurvesAndThePicturePlayTheProcessor)
{
    const auto bytes = wavOf (makeDemoSignal (48000.0, 2.0));
    // Curves or a picture asked for alone still count as asking for the plug-in.
    const RequestCase playing[] = {
        { "read-outs", false, [] (AnalysisRequest& r) { r.plugin = true; } },
        { "curves", false, [] (AnalysisRequest& r) { r.curves = true; } },
        { "picture", false, [] (AnalysisRequest& r) { r.picture = true; } },
    };
    for (const auto& c : playing)
    {
        SCOPED_TRACE (c.name);
        AnalysisRequest request;
        c.ask (request);
        const auto before = processorsMade();
        const auto report = analyse (bytes, request);
        ASSERT_FALSE (report.failed()) << report.error;
        EXPECT_EQ (processorsMade(), before + 1);
        EXPECT_TRUE (report.pluginAsked);
        EXPECT_TRUE (report.pluginSkipped.empty());
        // A true peak above none shows that the processor actually played the audio.
        EXPECT_GT (report.plugin.truePeakDb, LoudnessReadings::none);
    }
}

// Which command lines play the plug-in, as parsed.
TEST (PluginOnDemand, OptionsThatNeedThePluginAskForIt)
{
    // Options that only shape the standard output (target, timeline, plot, per channel, jobs)
    // leave the plug-in off; its own settings, a state file, and the picture and curves turn it
    // on. The "--weighting=A" form checks the joined spelling too.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        { { "a.wav" }, false },
        { { "--target", "ebu-r128", "a.wav" }, false },
        { { "--timeline", "t.csv", "a.wav" }, false },
        { { "--plot", "p.png", "a.wav" }, false },
        { { "--per-channel", "--dual-mono", "a.wav" }, false },
        { { "-j", "2", "a.wav", "b.wav" }, false },
        { { "--plugin", "a.wav" }, true },
        { { "--png", "a.png", "a.wav" }, true },
        { { "--curve", "a.csv", "a.wav" }, true },
        { { "--state", "s.bin", "a.wav" }, true },
        { { "--mode", "Peak", "a.wav" }, true },
        { { "--weighting=A", "a.wav" }, true },
        { { "--smoothing", "1/6", "a.wav" }, true },
        { { "--response", "Fast", "a.wav" }, true },
        { { "--resolution", "Lo", "a.wav" }, true },
    };
    for (const auto& [args, plays] : cases)
    {
        const auto parsed = parseAnalyseOptions (args);
        ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
        // The first argument names the failing case, since each one begins with a different
        // option.
        EXPECT_EQ (parsed.options->wantsPlugin(), plays) << args.front();
    }
}

// Fixture for runs of the whole tool: two 2-second stereo 997 Hz sines and a state file in a fresh
// temporary directory that is removed afterwards.
class PluginOnDemandTool : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-plugin-on-demand");

    void SetUp() override
    {
        ASSERT_TRUE (dir.createDirectory());
        // a.wav peaks at 0.5 and b.wav at 0.25, 6.02 dB apart, so the plug-in true peaks expected
        // below (-5.02 and -11.04) differ by the same amount.
        for (const auto* name : { "a.wav", "b.wav" })
            ASSERT_TRUE (writeAudio (dir.getChildFile (name),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                     48000,
                                     2,
                                     2.0,
                                     sine (997.0, name[0] == 'a' ? 0.5 : 0.25, 48000)));
        // Stored as state.bin for the --state case, which must make the plug-in play.
        const auto block = stateBlockWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KLALumaspanState "
                                               "measureMode=\"1\" weighting=\"0\" smoothing=\"0\" responseMs=\"2\"/>");
        ASSERT_TRUE (dir.getChildFile ("state.bin").replaceWithData (block.getData(), block.getSize()));
    }
    void TearDown() override { dir.deleteRecursively(); }

    ToolRun run (std::vector<std::string> args) { return runTool (args, dir); }
};

// Every option a loudness user runs keeps to the standard figures; every one
// that needs the plug-in's output gets its read-outs too. The standard
// figures are the same either way.
TEST_F (PluginOnDemandTool, EachOptionGivesTheReadOutsOnlyWhenItNeedsThePlugin)
{
    // Each option list gets "--json -q a.wav b.wav" added after it, so every case measures the
    // same two files.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        { {}, false },
        { { "--target", "ebu-r128" }, false },
        { { "--timeline", "{}.csv" }, false },
        { { "--plot", "{}-plot.png", "--plot-size", "600x300" }, false },
        { { "--per-channel" }, false },
        { { "--plugin" }, true },
        { { "--plugin", "--jobs", "2" }, true },
        { { "--plugin", "--target", "ebu-r128" }, true },
        { { "--png", "{}.png", "--size", "200x145" }, true },
        { { "--curve", "{}-curve.csv" }, true },
        { { "--state", "state.bin" }, true },
        { { "--weighting", "A" }, true },
        { { "--resolution", "Lo" }, true },
    };
    Json standard;
    for (const auto& [options, plays] : cases)
    {
        auto args = options;
        for (const auto* a : { "--json", "-q", "a.wav", "b.wav" })
            args.push_back (a);
        std::string label;
        for (const auto& o : options)
            label += o + " ";
        SCOPED_TRACE ("options: " + label);
        const auto result = run (args);
        // Exit code 0 or 3 lets the case go on; any other code stops it.
        ASSERT_TRUE (result.exitCode == 0 || result.exitCode == 3) << result.err;
        const auto json = result.json();
        ASSERT_EQ (json["files"].size(), 2u);
        for (const auto& file : json["files"])
        {
            if (plays)
            {
                ASSERT_TRUE (file["plugin"].is_object()) << file.dump();
                // Each file's expected true peak is chosen by its input name.
                EXPECT_NEAR ((double) file["plugin"]["TP"], file["input"] == "a.wav" ? -5.02 : -11.04, 0.05);
                EXPECT_TRUE (file["pluginSkipped"].is_null());
            }
            else
            {
                EXPECT_TRUE (file["plugin"].is_null()) << file.dump();
                EXPECT_EQ (file["pluginSkipped"], pluginNotAskedReason());
            }
        }
        // The album is the standard figures' alone.
        EXPECT_TRUE (json["summary"]["album"]["integratedLufs"].is_number()) << json["summary"].dump();
        // The first case's standard figures become the reference, and every later case, with or
        // without the plug-in, must match them exactly.
        if (standard.is_null())
            standard = { json["files"][0]["standard"], json["files"][1]["standard"] };
        EXPECT_EQ (json["files"][0]["standard"], standard[0]);
        EXPECT_EQ (json["files"][1]["standard"], standard[1]);
    }
}

// The text report names "TP" and "I" once, for the standard figures, unless
// the plug-in's own read-outs were asked for; then they come after, under
// their own heading, with the line saying what they are.
TEST_F (PluginOnDemandTool, TheTextShowsThePluginsReadOutsOnlyWhenAsked)
{
    // Without --plugin only the standard section is printed: "True peak:" appears and none of the
    // plug-in's labels do.
    const auto plain = run ({ "a.wav" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_NE (plain.out.find ("True peak:"), std::string::npos) << plain.out;
    for (const auto* absent : { "Plug-in meter", "TP:", "I:", "Plug-in read-outs are" })
        EXPECT_EQ (plain.out.find (absent), std::string::npos) << absent << "\n" << plain.out;

    const auto asked = run ({ "a.wav", "--plugin" });
    ASSERT_EQ (asked.exitCode, 0) << asked.err;
    // With --plugin the heading, both read-outs and the closing note must all appear.
    for (const auto* present : { "Plug-in meter (the editor's read-outs, not the standard figures):",
                                 "  TP:    -5.0 dB",
                                 "  I:     -6.3 LUFS",
                                 "Plug-in read-outs are the editor's meter" })
        EXPECT_NE (asked.out.find (present), std::string::npos) << present << "\n" << asked.out;
    // The plug-in's section starts after the standard figures.
    EXPECT_LT (asked.out.find ("True peak:"), asked.out.find ("Plug-in meter"));
    // The standard part of the report is the same either way.
    EXPECT_EQ (asked.out.substr (0, asked.out.find ("Plug-in meter")), plain.out);
}

// More channels than the plug-in takes: asking for it gives the reason it
// cannot, and the stereo file beside it still plays.
TEST_F (PluginOnDemandTool, AskedForAMultichannelFileItSaysWhyThereIsNone)
{
    // Six channels, more than the plug-in takes, beside the stereo a.wav.
    ASSERT_TRUE (writeAudio (
        dir.getChildFile ("six.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 1.0, sine (997.0, 0.1, 48000)));
    // The second pass repeats --json in the place of --plugin, so the same command line runs
    // without asking for the plug-in.
    for (const auto* plugin : { "--plugin", "--json" })
    {
        const auto result = run ({ "--json", "-q", plugin, "six.wav", "a.wav" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto files = result.json()["files"];
        EXPECT_TRUE (files[0]["plugin"].is_null());
        // The six-channel file gives the channel-count reason on both passes, even when the
        // plug-in was not asked for.
        EXPECT_EQ (files[0]["pluginSkipped"], pluginChannelsReason (6));
        // a.wav gets plug-in read-outs only on the pass that gave --plugin.
        EXPECT_EQ (files[1]["plugin"].is_object(), std::string (plugin) == "--plugin") << plugin;
    }
}
