/*
 * Builds audio files in many containers, codecs and track layouts with the ffmpeg command, runs
 * the analysis tool on each, and checks its JSON figures against ffmpeg's own ebur128 filter on
 * the same file. The fixture owns a temporary folder that SetUp creates and TearDown deletes, and
 * every shell command runs inside it, so file names stay relative. programme() supplies a
 * generated input, reference() turns the filter's per-frame readings into a Figures, and
 * expectAgreement() compares the two within fixed tolerances. The tests cover single files read
 * from a path and through a pipe, multi-track MXF, multiple streams, immersive layouts and refusal
 * messages.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// What deliveries arrive in, made here by ffmpeg's command from one band-limited
// programme, measured by the tool and by ffmpeg's ebur128 filter on the same
// file: the figures must agree, from a path and through a pipe.
namespace
{
using Json = nlohmann::json;

struct Figures
{
    // The maxima start at -1e9, so the first value reference() reads always wins std::max;
    // integrated and range are simply overwritten by each matching line.
    double integrated = 0.0, range = 0.0, maxMomentary = -1e9, maxShortTerm = -1e9, truePeak = -1e9;
};

class FfmpegFormats : public testing::Test
{
protected:
    // SetUp makes this path a directory, and every file a test writes or reads lives in it.
    juce::File dir = juce::File::createTempFile ("lumaspan-ffmpeg-formats");

    void SetUp() override
    {
        // This runs before the folder exists, so shell() adds no cd and the check runs in the
        // current directory; only a zero exit status counts as ffmpeg being present.
        if (! shell ("ffmpeg -version"))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh --tests)";
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    bool shell (const std::string& command) const
    {
        // The cd makes relative names in every command resolve in the test folder.
        const auto in = dir.exists() ? "cd '" + dir.getFullPathName().toStdString() + "' && " : std::string();
        // All output is discarded, so success is judged only by a zero return from the shell.
        return std::system ((in + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // "ffmpeg -y ARGS" in the test's folder.
    bool ffmpeg (const std::string& args) const
    {
        // -nostdin keeps ffmpeg off the terminal, and -y lets each call overwrite files from
        // earlier cases, such as meta.txt on every reference() call.
        return shell ("ffmpeg -nostdin -hide_banner -loglevel error -y " + args);
    }

    // A programme whose level rises (so the loudness range is not zero), pink
    // noise below 14 kHz, the right channel quieter than the left.
    static std::string programme (double seconds, int rate = 48000)
    {
        // anoisesrc makes pink noise at the given rate, and volume, evaluated per frame, ramps the
        // gain from 0.2 to 0.3 over the length: at t = 4 of 8 s it is 0.25. pan then builds stereo
        // with the right channel at 0.6 of the left.
        return "-f lavfi -i \"anoisesrc=d=" + std::to_string (seconds) + ":r=" + std::to_string (rate)
               + ":a=0.3:seed=7:c=pink,lowpass=f=14000,volume='0.2+0.1*t/" + std::to_string (seconds)
               + "':eval=frame,"
                 "pan=stereo|c0=c0|c1=0.6*c0\"";
    }

    // ffmpeg's ebur128 on `args`, where EBUR128 stands for the filter; its
    // figures every 100 ms are written at full precision and the largest kept.
    Figures reference (std::string args) const
    {
        // metadata=1 attaches the filter's readings to each frame, and ametadata prints them as
        // key=value lines to meta.txt in the test folder.
        const std::string filter = "ebur128=peak=true:metadata=1,ametadata=print:file=meta.txt";
        // args must contain EBUR128, and 7 is that word's length. Each caller places it where a
        // filter belongs.
        args.replace (args.find ("EBUR128"), 7, filter);
        // EXPECT rather than ASSERT, so a failing command is reported and parsing still goes on
        // with whatever meta.txt holds.
        EXPECT_TRUE (ffmpeg (args + " -f null -")) << args;
        Figures f;
        // The peak is kept linear and converted once at the end; any positive reading replaces the
        // starting 0.0.
        double peak = 0.0;
        juce::StringArray lines;
        lines.addLines (dir.getChildFile ("meta.txt").loadFileAsString());
        for (const auto& line : lines)
        {
            // Each line is split at its first '='; lines whose key matches none of those below are
            // ignored.
            const auto key = line.upToFirstOccurrenceOf ("=", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
            if (key == "lavfi.r128.I")
                f.integrated = value;
            else if (key == "lavfi.r128.LRA")
                f.range = value;
            else if (key == "lavfi.r128.M")
                f.maxMomentary = std::max (f.maxMomentary, value);
            else if (key == "lavfi.r128.S")
                f.maxShortTerm = std::max (f.maxShortTerm, value);
            else if (key == "lavfi.r128.true_peak")
                peak = std::max (peak, value);
        }
        // The true peak is a linear amplitude; 20·log10 gives dBTP, so a peak of 0.5 reads about
        // -6.02.
        f.truePeak = 20.0 * std::log10 (peak);
        return f;
    }

    // An ASSERT failure here only returns from this helper. Loudness must agree within 0.05 LU,
    // the true peak within 0.1 dB.
    static void expectAgreement (const Json& file, const Figures& ref, const std::string& what)
    {
        ASSERT_TRUE (file["error"].is_null()) << what << ": " << file["error"];
        const auto& s = file["standard"];
        EXPECT_NEAR ((double) s["integratedLufs"], ref.integrated, 0.05) << what;
        EXPECT_NEAR ((double) s["loudnessRangeLu"], ref.range, 0.05) << what;
        EXPECT_NEAR ((double) s["maxMomentaryLufs"], ref.maxMomentary, 0.05) << what;
        EXPECT_NEAR ((double) s["maxShortTermLufs"], ref.maxShortTerm, 0.05) << what;
        EXPECT_NEAR ((double) s["truePeakDbtp"], ref.truePeak, 0.1) << what;
    }

    ToolRun run (const std::vector<std::string>& args) const { return runTool (args, dir); }
};

// One delivery: the name is also ffmpeg's output file, so its extension chooses the container, and
// format and codec are what the tool's JSON must report.
struct FormatCase
{
    const char* name;
    const char* encode; // ffmpeg's output options
    const char* format;
    const char* codec; // null where the container names it
    // This is the rate the tool must report; only the 768 kHz WAV case overrides it.
    int rate = 48000;
};

TEST_F (FfmpegFormats, EachDeliveryFormatAgreesWithFfmpegFromAPathAndAPipe)
{
    const FormatCase cases[] = {
        { "aac.m4a", "-c:a aac -b:a 192k", "M4A", "AAC" },
        { "alac.m4a", "-c:a alac", "M4A", "ALAC" },
        { "ac3.ac3", "-c:a ac3 -b:a 384k", "AC-3", "AC-3" },
        { "eac3.eac3", "-c:a eac3 -b:a 384k", "E-AC-3", "E-AC-3" },
        { "mp2.mp2", "-c:a mp2 -b:a 320k", "MPEG audio", "MP2" },
        { "wavpack.wv", "-c:a wavpack", "WavPack", "WavPack" },
        { "sun.au", "-c:a pcm_s16be", "AU", "PCM" },
        { "pcm.mov", "-c:a pcm_s24le", "MOV", "PCM" },
        { "aac.mov", "-c:a aac -b:a 192k", "MOV", "AAC" },
        { "opus.mkv", "-c:a libopus -b:a 160k", "Matroska", "Opus" },
        { "dxd.wav", "-ar 768000 -c:a pcm_s24le", "WAV", nullptr, 768000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case encodes a fresh 8 s programme, and the tool must report 8 s back within 0.05.
        ASSERT_TRUE (ffmpeg (programme (8.0) + " " + c.encode + " " + c.name));
        const auto fromPath = run ({ "--json", "-q", c.name });
        ASSERT_EQ (fromPath.exitCode, 0) << fromPath.err;
        const auto file = fromPath.json()["files"][0];
        EXPECT_EQ (file["format"], c.format);
        // A null codec means libsndfile must decode the file, and the codec check is then skipped.
        EXPECT_EQ (file["decoder"], c.codec != nullptr ? "FFmpeg" : "libsndfile");
        if (c.codec != nullptr)
        {
            EXPECT_EQ (file["codec"], c.codec);
        }
        EXPECT_EQ (file["sampleRate"], c.rate);
        EXPECT_EQ (file["truncated"], nullptr);
        EXPECT_NEAR ((double) file["seconds"], 8.0, 0.05);
        // The reference reads the same encoded file, so codec losses affect both sides alike.
        expectAgreement (file, reference (std::string ("-i ") + c.name + " -af EBUR128"), c.name);

        // Every one of these containers can be read as it arrives (an MP4 or
        // MOV whose index comes last included).
        const auto piped = runToolThroughPipe (c.name, "--json -q", dir);
        ASSERT_EQ (piped.exitCode, 0) << piped.err;
        // The piped run must give exactly the same standard block, not merely near figures.
        EXPECT_EQ (piped.json()["files"][0]["standard"], file["standard"]);
    }
}

// The usual broadcast delivery: eight mono PCM tracks beside the video, the
// first six a 5.1 programme, the last two a stereo mix.
TEST_F (FfmpegFormats, MonoTracksOfAnMxfAreMeasuredAsOneProgramme)
{
    // asplit makes eight copies, labelled s0 to s7, of the stereo programme; the loop turns each
    // into a mono track t0 to t7.
    std::string split = "[0]asplit=8";
    for (int i = 0; i < 8; ++i)
        split += "[s" + std::to_string (i) + "]";
    std::string maps;
    for (int i = 0; i < 8; ++i)
    {
        // Each track its own level; the LFE (track 4) the loudest, so that leaving it out shows.
        const double gain = i == 3 ? 1.5 : 1.0 - 0.1 * i;
        // pan=mono|c0=c0 keeps only the left channel. Gains run 1.0, 0.9, 0.8, 1.5, 0.6, 0.5, 0.4,
        // 0.3 for tracks 1 to 8.
        split += ";[s" + std::to_string (i) + "]volume=" + std::to_string (gain) + ",pan=mono|c0=c0[t"
                 + std::to_string (i) + "]";
        maps += " -map \"[t" + std::to_string (i) + "]\"";
    }
    // Input 0 is the audio and input 1 the video, so 1:v maps the picture. The audio maps follow,
    // making t0 to t7 the audio streams 0:a:0 to 0:a:7.
    ASSERT_TRUE (ffmpeg (programme (8.0) + " -f lavfi -i color=black:s=720x576:r=25:d=8 -filter_complex \"" + split
                         + "\" -map 1:v -c:v mpeg2video -b:v 2M" + maps + " -c:a pcm_s24le tracks.mxf"));

    const auto whole = run ({ "--json", "-q", "tracks.mxf" });
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    // Without --tracks only the first audio track is measured, as one channel.
    EXPECT_EQ (whole.json()["files"][0]["audioStream"], (Json { { "index", 1 }, { "of", 8 } }));
    EXPECT_EQ (whole.json()["files"][0]["channels"], 1);

    const auto surround = run ({ "--json", "-q", "--tracks", "1-6", "--layout", "5.1", "tracks.mxf" });
    ASSERT_EQ (surround.exitCode, 0) << surround.err;
    const auto five = surround.json()["files"][0];
    // Track 4 is the 5.1 LFE and gets weight 0; tracks 5 and 6 are the surrounds at 1.41.
    EXPECT_EQ (five["channelWeights"], (Json { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 }));
    EXPECT_EQ (five["tracks"], (Json { 1, 2, 3, 4, 5, 6 }));
    expectAgreement (
        five,
        reference (
            "-i tracks.mxf -filter_complex \"[0:a:0][0:a:1][0:a:2][0:a:3][0:a:4][0:a:5]amerge=inputs=6,EBUR128\""),
        "tracks 1-6");

    const auto stereo = run ({ "--json", "-q", "--tracks", "7,8", "tracks.mxf" });
    ASSERT_EQ (stereo.exitCode, 0) << stereo.err;
    EXPECT_EQ (stereo.json()["files"][0]["channelWeights"], (Json { 1.0, 1.0 }));
    expectAgreement (stereo.json()["files"][0],
                     reference ("-i tracks.mxf -filter_complex \"[0:a:6][0:a:7]amerge=inputs=2,EBUR128\""),
                     "tracks 7,8");

    const auto piped = runToolThroughPipe ("tracks.mxf", "--json -q --tracks 1-6 --layout 5.1", dir);
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.json()["files"][0]["standard"], five["standard"]);

    // 7-9 reaches past the eighth track, which is refused with exit status 1.
    const auto tooMany = run ({ "-q", "--tracks", "7-9", "tracks.mxf" });
    EXPECT_EQ (tooMany.exitCode, 1);
    EXPECT_NE (tooMany.err.find ("there is no track 9"), std::string::npos) << tooMany.err;
    // A layout whose channel count differs from the number of tracks is also refused with status
    // 1.
    const auto wrongCount = run ({ "-q", "--tracks", "1-4", "--layout", "5.1", "tracks.mxf" });
    EXPECT_EQ (wrongCount.exitCode, 1);
    EXPECT_NE (wrongCount.err.find ("--layout names 6 channels but --tracks picks 4"), std::string::npos)
        << wrongCount.err;
}

TEST_F (FfmpegFormats, TheFirstAudioStreamByDefaultAnotherOrEachOnAsking)
{
    // Two identical inputs; the second is halved into "quiet", so stream 2 reads about 6 dB lower.
    ASSERT_TRUE (ffmpeg (programme (6.0) + " " + programme (6.0)
                         + " -filter_complex \"[1]volume=0.5[quiet]\" -map 0:a -map \"[quiet]\" -c:a aac two.mkv"));
    const auto first = run ({ "--json", "-q", "two.mkv" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    EXPECT_EQ (first.json()["files"][0]["audioStream"], (Json { { "index", 1 }, { "of", 2 } }));
    expectAgreement (first.json()["files"][0], reference ("-i two.mkv -map 0:a:0 -af EBUR128"), "stream 1");
    // Without --json the text output names the stream it measured.
    EXPECT_NE (run ({ "-q", "two.mkv" }).out.find ("audio stream 1 of 2"), std::string::npos);

    const auto second = run ({ "--json", "-q", "--stream", "2", "two.mkv" });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    EXPECT_EQ (second.json()["files"][0]["audioStream"]["index"], 2);
    expectAgreement (second.json()["files"][0], reference ("-i two.mkv -map 0:a:1 -af EBUR128"), "stream 2");

    // --stream all gives one entry per stream in "files", in stream order.
    const auto all = run ({ "--json", "-q", "--stream", "all", "two.mkv" });
    ASSERT_EQ (all.exitCode, 0) << all.err;
    const auto files = all.json()["files"];
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[0]["standard"], first.json()["files"][0]["standard"]);
    EXPECT_EQ (files[1]["standard"], second.json()["files"][0]["standard"]);

    // A stream number past the count is refused with status 1, and the message gives the count.
    const auto missing = run ({ "-q", "--stream", "3", "two.mkv" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find ("has 2 audio streams; there is no stream 3"), std::string::npos) << missing.err;
}

// Immersive masters: each channel a tone of its own, weighted by its place
// (BS.1770-5: 1.41 between 60 and 120 degrees and below 30 degrees up, the
// LFE left out). ffmpeg weights some of these places otherwise, so each
// channel is measured by ffmpeg alone and summed here with the weights the
// positions call for.
TEST_F (FfmpegFormats, ImmersiveLayoutsAreWeightedByPlace)
{
    struct Case
    {
        const char* name;
        const char* layout; // ffmpeg's
        std::vector<double> weights;
    };
    const Case cases[] = {
        { "s714.wav",
          "FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR+TBL+TBR",
          { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.41, 1.41, 1.0, 1.0, 1.0, 1.0 } },
        { "s222.wav", "22.2", { 1.41, 1.41, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 1.41, 1.41,
                                1.0,  1.0,  1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,  1.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto n = c.weights.size();
        std::string tones;
        for (size_t i = 0; i < n; ++i)
            tones += (i > 0 ? "|" : "") + std::to_string (0.02 + 0.01 * (double) (i % 5)) + "*sin(2*PI*"
                     + std::to_string (150 + 110 * i) + "*t)";
        ASSERT_TRUE (ffmpeg ("-f lavfi -i \"aevalsrc=exprs='" + tones + "':c=" + c.layout
                             + ":s=48000:d=5\" -c:a pcm_s24le " + c.name));
        const auto result = run ({ "--json", "-q", "--per-channel", c.name });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto file = result.json()["files"][0];
        ASSERT_EQ (file["channelWeights"].size(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ ((double) file["channelWeights"][i], c.weights[i]) << "channel " << i + 1;

        double sum = 0.0, peak = -1e9;
        const auto& perChannel = file["perChannel"];
        ASSERT_EQ (perChannel.size(), n);
        for (size_t i = 0; i < n; ++i)
        {
            // pan picks channel i alone, so ffmpeg measures each channel without any positional
            // weight.
            const auto own =
                reference ("-i " + std::string (c.name) + " -af 'pan=mono|c0=c" + std::to_string (i) + ",EBUR128'");
            const auto& ours = perChannel[i];
            EXPECT_NEAR ((double) ours["integratedLufs"], own.integrated, 0.05) << "channel " << i + 1;
            EXPECT_NEAR ((double) ours["truePeakDbtp"], own.truePeak, 0.1) << "channel " << i + 1;
            EXPECT_EQ ((double) ours["weight"], c.weights[i]);
            // Each channel's loudness is turned back into power, since L = -0.691 +
            // 10·log10(power), and then weighted. For example, -20.691 LUFS gives 0.01.
            sum += c.weights[i] * std::pow (10.0, (own.integrated + 0.691) / 10.0);
            peak = std::max (peak, own.truePeak);
        }
        // The weighted powers are summed and converted once to give the programme's expected
        // loudness.
        EXPECT_NEAR ((double) file["standard"]["integratedLufs"], -0.691 + 10.0 * std::log10 (sum), 0.05);
        // The programme's true peak is expected to be the loudest channel's.
        EXPECT_NEAR ((double) file["standard"]["truePeakDbtp"], peak, 0.1);
    }
}

TEST_F (FfmpegFormats, RefusalsNameWhatWasFound)
{
    // picture.mp4 holds video only.
    ASSERT_TRUE (ffmpeg ("-f lavfi -i color=black:s=64x64:r=25:d=1 -c:v mpeg4 picture.mp4"));
    // +faststart writes the index first, so the first half of the file still carries the header
    // and its declared 2 s duration.
    ASSERT_TRUE (ffmpeg (programme (2.0) + " -c:a aac -movflags +faststart song.m4a"));
    juce::MemoryBlock song;
    ASSERT_TRUE (dir.getChildFile ("song.m4a").loadFileAsData (song));
    // Keeping only the first half of the bytes makes the decoded audio shorter than the header
    // declares.
    song.setSize (song.getSize() / 2);
    ASSERT_TRUE (dir.getChildFile ("cut.m4a").replaceWithData (song.getData(), song.getSize()));

    // Both refusals come from a single run, which exits 1.
    const auto result = run ({ "-q", "picture.mp4", "cut.m4a" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find ("picture.mp4: an MP4 file with no audio stream"), std::string::npos) << result.err;
    // A declared duration longer than what decodes is a truncation.
    EXPECT_NE (result.err.find ("cut.m4a: truncated: header 2.0"), std::string::npos) << result.err;

    // --dual-mono is for a mono file; on stereo it is a mistake in the command.
    const auto dual = run ({ "-q", "--dual-mono", "song.m4a" });
    // A mistake in the command exits 2, unlike a refused input, which exits 1.
    EXPECT_EQ (dual.exitCode, 2);
    EXPECT_NE (dual.err.find ("--dual-mono counts a mono file twice; this input has 2 channels"), std::string::npos)
        << dual.err;
    // Nothing FFmpeg's libraries print reaches the terminal.
    EXPECT_EQ (result.err.find ("["), std::string::npos) << result.err;
}
} // namespace
