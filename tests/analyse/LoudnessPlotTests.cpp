#include "LoudnessPlot.h"
#include "ProgrammeSignals.h"
#include "common/TestImages.h"

#include <gtest/gtest.h>

// The loudness plot: what it marks where, that a long programme keeps its
// peaks, that it is the same bytes every time, and pictures of a few kinds of
// material saved for a person to look at.
namespace
{
using Json = nlohmann::json;

constexpr double none = StandardFigures::none;

// Steady loudness with a short stretch of true-peak overs and a gap.
LoudnessPlotInput steadyInput (double momentary, double shortTerm, double seconds = 60.0)
{
    LoudnessPlotInput in;
    in.title = "steady.wav";
    in.subtitle = "WAV, 48000 Hz, stereo, 1:00.0";
    in.seconds = seconds;
    for (int i = 1; i <= (int) std::lround (seconds * 10.0); ++i)
    {
        const double t = i / 10.0;
        const bool gap = t > 40.0 && t <= 45.0;
        const bool over = t > 30.0 && t <= 30.5;
        in.steps.push_back ({ t,
                              gap || t < 0.4 ? none : momentary,
                              gap || t < 3.0 ? none : shortTerm,
                              t < 0.4 ? none : shortTerm,
                              over ? 0.5 : -10.0 });
    }
    in.figures.integratedLufs = shortTerm;
    in.figures.maxMomentaryLufs = momentary;
    in.figures.maxShortTermLufs = shortTerm;
    in.figures.truePeakDbtp = 0.5;
    return in;
}

juce::Colour pixelAt (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) (x * LoudnessPlot::scale), (int) (y * LoudnessPlot::scale));
}

bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 110 && c.getGreen() < 190 && c.getBlue() < 80;
}
bool isRed (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 110 && c.getBlue() < 110; }
bool isGreenish (juce::Colour c) { return c.getGreen() > c.getRed() + 8 && c.getGreen() > c.getBlue(); }
bool isDark (juce::Colour c) { return c.getBrightness() < 0.25f; }
} // namespace

TEST (LoudnessPlotPicture, MarksTheTargetTheLinesAndTheOversWhereTheyAre)
{
    auto in = steadyInput (-30.0, -30.0);
    std::string error;
    in.target = makeDeliveryTarget ("ebu-r128", std::nullopt, std::nullopt, error);
    in.verdict = judgeTarget (*in.target, in.figures, in.seconds);
    const auto image = LoudnessPlot::render (in, 1200, 500);
    ASSERT_EQ (image.getWidth(), 2400);
    ASSERT_EQ (image.getHeight(), 1000);

    const auto layout = LoudnessPlot::layoutOf (in, 1200, 500);
    EXPECT_GE (layout.topLufs, -22.5) << "the target's band is inside the plot";
    EXPECT_LE (layout.bottomLufs, -35.0) << "and the quietest short-term loudness with room below";

    EXPECT_TRUE (isOrange (pixelAt (image, layout.x (17.3), layout.y (-30.0)))) << "short-term line";
    EXPECT_TRUE (isGreenish (pixelAt (image, layout.x (17.3), layout.y (-23.25)))) << "inside the tolerance band";
    EXPECT_TRUE (isDark (pixelAt (image, layout.x (17.3), layout.y (-26.5)))) << "between the band and the lines";
    EXPECT_FALSE (isOrange (pixelAt (image, layout.x (42.5), layout.y (-30.0)))) << "no reading: a gap";

    // Overs: a red mark on the plot's top edge at 30.0 to 30.5 s, and nowhere else.
    const auto strip = layout.area.getY() + 2.0f;
    EXPECT_TRUE (isRed (pixelAt (image, layout.x (30.25), strip)));
    EXPECT_FALSE (isRed (pixelAt (image, layout.x (20.0), strip)));
    EXPECT_FALSE (isRed (pixelAt (image, layout.x (50.0), strip)));

    // The title and the read-outs drew: text needs fonts, and none found draws nothing.
    int bright = 0;
    for (int y = 16; y < 60; ++y)
        for (int x = 36; x < 400; ++x)
            bright += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (bright, 200) << "the title";
}

// Three hours is far more steps than pixels: each column keeps its highest
// value, so a single loud moment still shows at its height.
TEST (LoudnessPlotPicture, ALongProgrammeKeepsItsLoudestMoment)
{
    auto in = steadyInput (-24.0, -24.0, 3.0 * 3600.0);
    const double spikeAt = 5400.0;
    in.steps[(size_t) (spikeAt * 10.0)].momentaryLufs = -8.0;
    in.figures.maxMomentaryLufs = -8.0;
    const auto image = LoudnessPlot::render (in, 1200, 500);
    const auto layout = LoudnessPlot::layoutOf (in, 1200, 500);

    const auto x = layout.x (spikeAt);
    bool spikeShows = false;
    for (float dx = -1.0f; dx <= 1.0f; dx += 0.5f)
    {
        const auto c = pixelAt (image, x + dx, layout.y (-9.0));
        spikeShows = spikeShows || (c.getBlue() > 150 && c.getBlue() > c.getRed() + 60);
    }
    EXPECT_TRUE (spikeShows);
    EXPECT_EQ (LoudnessPlot::timeLabel (5400.0, true), "1:30:00");
    EXPECT_EQ (LoudnessPlot::timeLabel (65.0, false), "1:05");
}

TEST (LoudnessPlotPicture, TheSameInputGivesTheSameBytes)
{
    const auto in = steadyInput (-18.0, -20.0);
    const auto first = LoudnessPlot::png (in, 1200, 500);
    ASSERT_FALSE (first.empty());
    EXPECT_EQ (LoudnessPlot::png (in, 1200, 500), first);
    testimages::saveArtefactFile ("loudness-plot-steady.png", first.data(), first.size());
}

// The tool writes the plot where asked, at twice the logical size, the same
// bytes on every run; and pictures of four kinds of material to look at.
TEST (LoudnessPlotTool, PicturesOfFourKindsOfMaterial)
{
    namespace P = ProgrammeSignals;
    const auto dir = juce::File::createTempFile ("lumaspan-plot");
    ASSERT_TRUE (dir.createDirectory());

    // Levels as each kind is delivered: speech and the late start for broadcast,
    // music limited for streaming, and a master pushed into a clipper.
    auto silenceThenProgramme = P::sine (20.0, -HUGE_VAL);
    silenceThenProgramme.append (P::music (30.0, 7, -25.5));
    struct Material
    {
        const char* name;
        P::Stereo signal;
        const char* target;
    };
    const Material materials[] = {
        { "speech", P::speech (45.0, 4, -26.0), "ebu-r128" },
        { "music", P::clipped (P::music (90.0, 5, -16.5), 0.7f), "streaming" },
        { "loud-master", P::clipped (P::music (60.0, 6, -10.0), 0.89f), "streaming" },
        { "silence-then-programme", silenceThenProgramme, "ebu-r128" },
    };
    for (const auto& m : materials)
    {
        SCOPED_TRACE (m.name);
        const auto file = juce::String (m.name) + ".wav";
        ASSERT_TRUE (m.signal.write (dir.getChildFile (file)));
        const auto run = runTool ({ file.toStdString(), "--target", m.target, "--plot", "{}-loudness.png", "-q" }, dir);
        EXPECT_TRUE (run.exitCode == 0 || run.exitCode == 3) << run.err;
        const auto png = dir.getChildFile (juce::String (m.name) + "-loudness.png");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (png.loadFileAsData (bytes));
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        EXPECT_EQ (image.getWidth(), 2400);
        EXPECT_EQ (image.getHeight(), 1000);
        testimages::saveArtefactFile (png.getFileName(), bytes.getData(), bytes.getSize());
    }

    // Run again at another size: the size follows --plot-size, the bytes of a
    // second identical run match the first.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ (
            runTool ({ "speech.wav", "--plot", "again-" + std::to_string (i) + ".png", "--plot-size", "800x400", "-q" },
                     dir)
                .exitCode,
            0);
    juce::MemoryBlock first, second;
    ASSERT_TRUE (dir.getChildFile ("again-0.png").loadFileAsData (first));
    ASSERT_TRUE (dir.getChildFile ("again-1.png").loadFileAsData (second));
    EXPECT_TRUE (first == second);
    const auto small = juce::ImageFileFormat::loadFrom (first.getData(), first.getSize());
    EXPECT_EQ (small.getWidth(), 1600);
    EXPECT_EQ (small.getHeight(), 800);
    dir.deleteRecursively();
}

// A 3-hour programme with 690 true-peak overs: marks a few pixels apart are
// drawn as one, so the strip shows separate marks with dark between them
// rather than red stripes; a short-form target's maximum short-term loudness
// is a dashed line, and the stretches over it are marked on their own strip.
TEST (LoudnessPlotPicture, ALongProgrammesOversStayApartAndLimitsShow)
{
    auto in = steadyInput (-24.0, -24.0, 3.0 * 3600.0);
    for (auto& step : in.steps)
        step.truePeakDbtp = -10.0;
    for (int i = 0; i < 690; ++i)
        in.steps[(size_t) (i * 156 + 50)].truePeakDbtp = 0.3; // every 15.6 s
    for (size_t i = 36000; i < 36300; ++i) // 1:00:00 to 1:00:30, over -18 LUFS short-term
        in.steps[i].shortTermLufs = -15.0;
    std::string error;
    in.target = makeDeliveryTarget ("ebu-r128-s1", std::nullopt, std::nullopt, error);
    in.figures.maxShortTermLufs = -15.0;
    in.verdict = judgeTarget (*in.target, in.figures, in.seconds);
    const auto image = LoudnessPlot::render (in, 1200, 500);
    const auto layout = LoudnessPlot::layoutOf (in, 1200, 500);

    // Along the true-peak strip: red runs separated by dark, far fewer runs than overs.
    const auto stripY = layout.area.getY() + 2.0f;
    int runs = 0, redPixels = 0;
    bool inRun = false;
    const int left = (int) (layout.area.getX() * LoudnessPlot::scale),
              right = (int) (layout.area.getRight() * LoudnessPlot::scale);
    for (int x = left; x < right; ++x)
    {
        const bool red = isRed (image.getPixelAt (x, (int) (stripY * LoudnessPlot::scale)));
        redPixels += red ? 1 : 0;
        runs += red && ! inRun ? 1 : 0;
        inRun = red;
    }
    EXPECT_GT (runs, 100) << "the overs are spread over the whole programme";
    EXPECT_LT (runs, 690) << "nearby overs merge";
    EXPECT_LT (redPixels, (right - left) * 2 / 3) << "not one red stripe";

    // The stretch over the maximum short-term loudness, on the second strip.
    const auto secondStrip = layout.area.getY() + 9.0f;
    EXPECT_TRUE (isOrange (pixelAt (image, layout.x (3615.0), secondStrip)));
    EXPECT_FALSE (isOrange (pixelAt (image, layout.x (5000.0), secondStrip)));
    // The dashed line at -18 LUFS: orange somewhere along it, away from the curves.
    int orangeOnLine = 0;
    for (float x = layout.x (100.0); x < layout.x (3000.0); x += 0.5f)
        orangeOnLine += isOrange (pixelAt (image, x, layout.y (-18.0))) ? 1 : 0;
    EXPECT_GT (orangeOnLine, 50);
    const auto png = LoudnessPlot::png (in, 1200, 500);
    testimages::saveArtefactFile ("loudness-plot-three-hours-overs.png", png.data(), png.size());
}
