#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <complex>

// Files of 1 to 8 channels through the tool: each channel a steady sine of its
// own frequency and level, so that BS.1770's loudness is known exactly from the
// K-weighting filter's response, worked out here from the published 48 kHz
// coefficients and summed with each channel's weight by its position.
// libvorbisenc (Debian's 1.3.7) keeps a block of its set-up when libsndfile
// encodes more than two channels: the test's own writing of a 5.1 Ogg Vorbis
// file would otherwise fail under LeakSanitizer.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace
{
using Json = nlohmann::json;

// The magnitude squared of the K-weighting (shelf, then high-pass) at 48 kHz.
double kWeightingPower (double hz)
{
    const auto biquad = [] (double b0, double b1, double b2, double a1, double a2, double w)
    {
        const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        return std::norm ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
    };
    const double w = juce::MathConstants<double>::twoPi * hz / 48000.0;
    return biquad (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585, w)
           * biquad (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, w);
}

struct Tone
{
    double hz, amplitude;
};

// Steady sines: every gating block holds the same power, so the integrated
// loudness is the weighted sum of each channel's K-weighted mean square.
double expectedLufs (const std::vector<Tone>& tones, const std::vector<double>& weights)
{
    double sum = 0.0;
    for (size_t i = 0; i < tones.size(); ++i)
        sum += weights[i] * kWeightingPower (tones[i].hz) * tones[i].amplitude * tones[i].amplitude / 2.0;
    return -0.691 + 10.0 * std::log10 (sum);
}

struct LayoutCase
{
    const char* name;
    int format;
    std::vector<int> map; // empty: none written (for CAF: a layout tag in map[0])
    const char* layout;
    const char* from;
    std::vector<double> weights; // in the file's channel order
    double tolerance;
};

class Multichannel : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumaspan-multichannel");
    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // The LFE channel is the loudest, so that leaving it out shows.
    static std::vector<Tone> tonesFor (int channels)
    {
        const Tone all[] = { { 997.0, 0.10 },  { 1500.0, 0.08 }, { 3000.0, 0.12 }, { 60.0, 0.9 },
                             { 5000.0, 0.06 }, { 400.0, 0.07 },  { 2000.0, 0.05 }, { 7000.0, 0.04 } };
        return std::vector<Tone> (all, all + channels);
    }

    juce::File write (const char* name, int format, int channels, const std::vector<int>& map, double seconds = 4.0)
    {
        const auto file = dir.getChildFile (name);
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = format;
        SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE (out, nullptr) << name << ": " << sf_strerror (nullptr);
        if (out == nullptr)
            return file;
        const bool caf = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF;
        if (! map.empty() && ! caf)
        {
            EXPECT_EQ (
                sf_command (out, SFC_SET_CHANNEL_MAP_INFO, (void*) map.data(), (int) (map.size() * sizeof (int))),
                SF_TRUE);
        }
        const auto tones = tonesFor (channels);
        const long frames = (long) (seconds * 48000.0);
        std::vector<float> block ((size_t) frames * (size_t) channels);
        for (long i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                block[(size_t) (i * channels + ch)] =
                    (float) (tones[(size_t) ch].amplitude
                             * std::sin (juce::MathConstants<double>::twoPi * tones[(size_t) ch].hz * (double) i
                                         / 48000.0));
        sf_writef_float (out, block.data(), frames);
        sf_close (out);
        if (caf && ! map.empty())
            addCafLayout (file, (std::uint32_t) map[0]);
        return file;
    }

    // libsndfile writes no channel layout into a CAF file: a "chan" chunk
    // with a layout tag goes in after the "desc" chunk here.
    static void addCafLayout (const juce::File& file, std::uint32_t tag)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* data = static_cast<const char*> (bytes.getData());
        ASSERT_EQ (std::string (data + 8, 4), "desc");
        const std::uint8_t chan[] = { 'c',
                                      'h',
                                      'a',
                                      'n',
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      12,
                                      (std::uint8_t) (tag >> 24),
                                      (std::uint8_t) (tag >> 16),
                                      (std::uint8_t) (tag >> 8),
                                      (std::uint8_t) tag,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0 };
        bytes.insert (chan, sizeof (chan), 8 + 12 + 32);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    ToolRun run (const std::vector<std::string>& args) { return runTool (args, dir); }
};

const std::vector<LayoutCase> layoutCases = {
    { "surround.wav",
      SF_FORMAT_WAV | SF_FORMAT_PCM_24,
      {},
      "L R C LFE Ls Rs",
      "usual order assumed",
      { 1, 1, 1, 0, 1.41, 1.41 },
      0.02 },
    { "surround71.wav",
      SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
      { SF_CHANNEL_MAP_LEFT,
        SF_CHANNEL_MAP_RIGHT,
        SF_CHANNEL_MAP_CENTER,
        SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT,
        SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT },
      "L R C LFE Lrs Rrs Lss Rss",
      "from the file",
      { 1, 1, 1, 0, 1, 1, 1.41, 1.41 },
      0.02 },
    // The file says its LFE is the fourth channel and its surrounds the sides.
    { "sides.wav",
      SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
      { SF_CHANNEL_MAP_LEFT,
        SF_CHANNEL_MAP_RIGHT,
        SF_CHANNEL_MAP_CENTER,
        SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT },
      "L R C LFE Ls Rs",
      "from the file",
      { 1, 1, 1, 0, 1.41, 1.41 },
      0.02 },
    { "surround71.flac",
      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
      {},
      "L R C LFE Lrs Rrs Lss Rss",
      "FLAC order",
      { 1, 1, 1, 0, 1, 1, 1.41, 1.41 },
      0.02 },
    // Vorbis order puts the LFE last: here the loud 60 Hz fourth channel is
    // the left surround, and counts.
    { "surround.ogg",
      SF_FORMAT_OGG | SF_FORMAT_VORBIS,
      {},
      "L C R Ls Rs LFE",
      "Vorbis order",
      { 1, 1, 1, 1.41, 1.41, 0 },
      0.15 },
    { "quad.aiff",
      SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
      {},
      "L R Ls Rs",
      "usual order assumed",
      { 1, 1, 1.41, 1.41 },
      0.02 },
    { "three.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, {}, "L R C", "usual order assumed", { 1, 1, 1 }, 0.02 },
    // Core Audio's MPEG 5.1 D layout: C L R Ls Rs LFE.
    { "surround.caf",
      SF_FORMAT_CAF | SF_FORMAT_PCM_24,
      { (124 << 16) | 6 },
      "C L R Ls Rs LFE",
      "from the file",
      { 1, 1, 1, 1.41, 1.41, 0 },
      0.02 },
};
} // namespace

TEST_F (Multichannel, LoudnessIsTheWeightedSumOfTheChannelsInTheirLayout)
{
    std::vector<std::string> args { "--json", "-q" };
    for (const auto& c : layoutCases)
    {
        write (c.name, c.format, (int) c.weights.size(), c.map);
        args.push_back (c.name);
    }
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto files = result.json()["files"];
    ASSERT_EQ (files.size(), layoutCases.size());
    for (size_t i = 0; i < layoutCases.size(); ++i)
    {
        const auto& c = layoutCases[i];
        const auto& file = files[i];
        SCOPED_TRACE (c.name);
        const auto expected = expectedLufs (tonesFor ((int) c.weights.size()), c.weights);
        EXPECT_EQ (file["channels"], c.weights.size());
        EXPECT_EQ (file["channelLayout"], c.layout);
        EXPECT_EQ (file["channelLayoutFrom"], c.from);
        EXPECT_NEAR ((double) file["standard"]["integratedLufs"], expected, c.tolerance);
        EXPECT_TRUE (file["plugin"].is_null());
        EXPECT_EQ (file["pluginSkipped"],
                   "the plug-in takes mono or stereo; this file has " + std::to_string (c.weights.size())
                       + " channels");
        std::cout << "[ measured ] " << c.name << ": " << (double) file["standard"]["integratedLufs"]
                  << " LUFS (BS.1770 sum " << expected << ")\n";
    }

    // Asked for, the plug-in's read-outs are missing with the reason.
    const auto text = run ({ "surround.wav", "-q", "--plugin" });
    ASSERT_EQ (text.exitCode, 0) << text.err;
    EXPECT_NE (text.out.find ("48000 Hz, 6 channels: L R C LFE Ls Rs, usual order assumed)"), std::string::npos)
        << text.out;
    EXPECT_NE (text.out.find ("Plug-in meter (the editor's read-outs): none (the plug-in takes mono or stereo; this "
                              "file has 6 channels)"),
               std::string::npos)
        << text.out;
}

TEST_F (Multichannel, ThroughAPipeTheSameAsFromTheFile)
{
    for (const auto* name : { "surround.wav", "surround71.flac", "surround.ogg" })
    {
        SCOPED_TRACE (name);
        const auto& c = *std::find_if (
            layoutCases.begin(), layoutCases.end(), [&] (const LayoutCase& l) { return std::string (l.name) == name; });
        write (c.name, c.format, (int) c.weights.size(), c.map, 2.0);
        const auto fromFile = run ({ name, "--json", "-q" });
        const auto fromPipe = runToolThroughPipe (name, "--json -q", dir);
        ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
        EXPECT_EQ (fromPipe.json()["files"][0]["standard"], fromFile.json()["files"][0]["standard"]);
        EXPECT_EQ (fromPipe.json()["files"][0]["channelLayout"], c.layout);
    }
}

TEST_F (Multichannel, PictureAndCurvesAreRefusedForMoreThanTwoChannelsButTheFiguresStay)
{
    write ("surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, {}, 1.0);
    write ("stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {}, 1.0);
    const auto result = run ({ "surround.wav", "stereo.wav", "--png", "{}.png", "--curve", "{}.csv", "--json", "-q" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.errLines(), 2) << result.err;
    for (const auto* option : { "--png", "--curve" })
        EXPECT_NE (result.err.find (std::string ("lumaspan-analyse: surround.wav: nothing written for ") + option
                                    + ": the plug-in takes mono or stereo; this file has 6 channels"),
                   std::string::npos)
            << result.err;
    EXPECT_FALSE (dir.getChildFile ("surround.png").exists());
    EXPECT_FALSE (dir.getChildFile ("surround.csv").exists());
    EXPECT_TRUE (dir.getChildFile ("stereo.png").existsAsFile());
    EXPECT_TRUE (dir.getChildFile ("stereo.csv").existsAsFile());
    const auto files = result.json()["files"];
    EXPECT_TRUE (files[0]["standard"]["integratedLufs"].is_number());
    EXPECT_TRUE (files[1]["plugin"].is_object());
    EXPECT_TRUE (files[1]["pluginSkipped"].is_null());
}

// BS.1770 measures a mono file as one channel: a -23 dBFS sine reads -26 LUFS;
// counted as two identical channels it reads -23.
TEST_F (Multichannel, MonoKeepsItsOwnFigureUnlessCountedAsDualMono)
{
    const auto file = dir.getChildFile ("mono.wav");
    ASSERT_TRUE (writeAudio (
        file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 10.0, sine (997.0, std::pow (10.0, -23.0 / 20.0), 48000)));
    const auto plain = run ({ "mono.wav", "--json", "-q", "--plugin" });
    const auto dual = run ({ "mono.wav", "--json", "-q", "--dual-mono", "--plugin" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (dual.exitCode, 0) << dual.err;
    const auto one = plain.json()["files"][0], two = dual.json()["files"][0];
    EXPECT_NEAR ((double) one["standard"]["integratedLufs"], -26.0, 0.05);
    EXPECT_NEAR ((double) two["standard"]["integratedLufs"], -23.0, 0.05);
    EXPECT_NEAR ((double) two["standard"]["maxMomentaryLufs"], -23.0, 0.05);
    EXPECT_EQ (one["dualMono"], false);
    EXPECT_EQ (two["dualMono"], true);
    EXPECT_EQ (one["channelLayout"], "M");
    ASSERT_TRUE (one["plugin"].is_object());
    EXPECT_EQ (two["plugin"], one["plugin"]) << "the plug-in's meter counts mono twice either way";
    EXPECT_EQ (two["standard"]["truePeakDbtp"], one["standard"]["truePeakDbtp"]);

    const auto text = run ({ "mono.wav", "-q", "--dual-mono" });
    EXPECT_NE (text.out.find ("48000 Hz, mono, counted as two channels)"), std::string::npos) << text.out;

    // A stereo file is what it is: asking to count it as dual mono is a
    // mistake in the command, not a figure to print.
    ASSERT_TRUE (writeAudio (
        dir.getChildFile ("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 5.0, sine (997.0, 0.1, 48000)));
    const auto stereo = run ({ "stereo.wav", "--json", "-q", "--dual-mono" });
    EXPECT_EQ (stereo.exitCode, 2);
    EXPECT_NE (stereo.err.find ("stereo.wav: --dual-mono counts a mono file twice; this input has 2 channels"),
               std::string::npos)
        << stereo.err;
}
