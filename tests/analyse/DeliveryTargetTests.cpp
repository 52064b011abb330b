/*
 * Checks how a target is built from a preset name or a level, with an optional tolerance and true
 * peak ceiling, and how it judges integrated loudness and true peak. It also covers verdicts
 * printed as text and JSON, and option parsing for targets and plots. Each verdict must list its
 * reasons in order. Where the level is measured, the gain is target minus integrated, and the peak
 * after it is the peak plus that gain.
 */
#include "AnalyseOptions.h"
#include "DeliveryTarget.h"

#include <gtest/gtest.h>

#include <cmath>

// Targets as a delivery names them, and the verdict on a programme's figures.
namespace
{
// Only the two judged figures are set; the rest keep StandardFigures' defaults.
StandardFigures figures (double integrated, double truePeak)
{
    StandardFigures f;
    f.integratedLufs = integrated;
    f.truePeakDbtp = truePeak;
    return f;
}

// Tolerance and ceiling are passed as separate overrides. A failed build marks the test failed and
// returns a default target.
DeliveryTarget targetOf (const std::string& text,
                         std::optional<double> tolerance = std::nullopt,
                         std::optional<double> maxTruePeak = std::nullopt)
{
    std::string error;
    const auto target = makeDeliveryTarget (text, tolerance, maxTruePeak, error);
    EXPECT_TRUE (target.has_value()) << error;
    return target.value_or (DeliveryTarget {});
}
} // namespace

TEST (DeliveryTargets, PresetsNumbersAndOverrides)
{
    struct Case
    {
        const char* text;
        std::optional<double> tolerance, maxTruePeak;
        double lufs;
        std::optional<double> expectedTolerance;
        double ceiling;
        const char* name;
    };
    // A bare level is named with one decimal and gets 1.0 LU and -1.0 dBTP. Given overrides
    // replace a preset's numbers. Replaygain has no tolerance unless one is given, and its ceiling
    // is 0.0.
    const Case cases[] = {
        { "ebu-r128", {}, {}, -23.0, 0.5, -1.0, "ebu-r128" },
        { "atsc-a85", {}, {}, -24.0, 2.0, -2.0, "atsc-a85" },
        { "streaming", {}, {}, -14.0, 1.0, -1.0, "streaming" },
        { "replaygain", {}, {}, -18.0, std::nullopt, 0.0, "replaygain" },
        { "-16", {}, {}, -16.0, 1.0, -1.0, "-16.0 LUFS" },
        { "-16.5", 2.0, -2.0, -16.5, 2.0, -2.0, "-16.5 LUFS" },
        { "ebu-r128", 1.0, -2.0, -23.0, 1.0, -2.0, "ebu-r128" },
        { "replaygain", 3.0, {}, -18.0, 3.0, 0.0, "replaygain" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto target = targetOf (c.text, c.tolerance, c.maxTruePeak);
        EXPECT_EQ (target.name, c.name);
        EXPECT_DOUBLE_EQ (target.integratedLufs, c.lufs);
        EXPECT_EQ (target.toleranceLu, c.expectedTolerance);
        EXPECT_DOUBLE_EQ (target.maxTruePeakDbtp, c.ceiling);
    }

    struct Bad
    {
        const char* text;
        std::optional<double> tolerance, maxTruePeak;
        const char* message;
    };
    // Unknown names, a unit suffix, empty text and "nan" are not presets. Levels must lie from -70
    // to 0 LUFS, tolerance must be above 0, and 10 dBTP is out of range. Each error names its
    // option.
    const Bad bad[] = {
        { "ebu", {}, {}, "--target: 'ebu' is neither a preset" },
        { "-16LUFS", {}, {}, "neither a preset" },
        { "", {}, {}, "neither a preset" },
        { "5", {}, {}, "--target: 5 LUFS is outside -70 to 0" },
        { "-80", {}, {}, "outside -70 to 0" },
        { "nan", {}, {}, "neither a preset" },
        { "ebu-r128", 0.0, {}, "--tolerance: 0 LU is outside" },
        { "ebu-r128", -1.0, {}, "--tolerance" },
        { "ebu-r128", {}, 10.0, "--max-true-peak: 10 dBTP is outside" },
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.text);
        std::string error;
        EXPECT_FALSE (makeDeliveryTarget (b.text, b.tolerance, b.maxTruePeak, error).has_value());
        EXPECT_NE (error.find (b.message), std::string::npos) << error;
    }
}

TEST (DeliveryTargets, VerdictsGiveTheirReasons)
{
    struct Case
    {
        const char* what;
        DeliveryTarget target;
        StandardFigures figures;
        double seconds;
        bool pass;
        std::vector<std::string> reasons;
    };
    const auto ebu = targetOf ("ebu-r128");
    const auto replayGain = targetOf ("replaygain");
    // Worked cases against ebu-r128 (-23.0 ± 0.5): -20.7 is 2.3 LU loud; -24.64 reads -24.6, which
    // is 1.6 quiet; a 0.32 peak prints 0.3. With no gated level the reason is silence, and under
    // 0.4 s it is too short. For replaygain at -30 the gain is +12 dB, so a -10 peak becomes 2.0,
    // over 0.0.
    const Case cases[] = {
        { "on target", ebu, figures (-23.2, -3.0), 60.0, true, {} },
        { "too loud with overs",
          ebu,
          figures (-20.7, -0.4),
          60.0,
          false,
          { "too loud by 2.3 LU", "true peak -0.4 dBTP over -1.0" } },
        { "too quiet", ebu, figures (-24.64, -9.0), 60.0, false, { "too quiet by 1.6 LU" } },
        // Judged as printed: -23.54 prints -23.5, within 0.5; -23.56 prints -23.6.
        { "edge inside", ebu, figures (-23.54, -1.04), 60.0, true, {} },
        { "edge outside",
          ebu,
          figures (-23.56, -0.94),
          60.0,
          false,
          { "too quiet by 0.6 LU", "true peak -0.9 dBTP over -1.0" } },
        { "peak over 0", ebu, figures (-23.0, 0.32), 60.0, false, { "true peak 0.3 dBTP over -1.0" } },
        { "silence",
          ebu,
          figures (StandardFigures::none, StandardFigures::none),
          60.0,
          false,
          { "silent: nothing above the -70 LUFS gate" } },
        { "too short",
          ebu,
          figures (StandardFigures::none, -6.0),
          0.3,
          false,
          { "too short to gate: 0.30 s, less than one 0.4 s block" } },
        // ReplayGain judges no level, only whether the gain would clip.
        { "replaygain loud", replayGain, figures (-8.0, -0.5), 60.0, true, {} },
        { "replaygain quiet, would clip",
          replayGain,
          figures (-30.0, -10.0),
          60.0,
          false,
          { "would clip: true peak 2.0 dBTP after the gain, over 0.0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto verdict = judgeTarget (c.target, c.figures, c.seconds);
        EXPECT_EQ (verdict.pass, c.pass);
        EXPECT_EQ (verdict.reasons, c.reasons);
        // A finite level must come with a gain and a peak after it. The cases with
        // StandardFigures::none for the level expect no gain.
        if (std::isfinite (c.figures.integratedLufs))
        {
            ASSERT_TRUE (verdict.gainDb.has_value());
            EXPECT_NEAR (*verdict.gainDb, c.target.integratedLufs - c.figures.integratedLufs, 1e-9);
            ASSERT_TRUE (verdict.truePeakAfterGainDbtp.has_value());
            EXPECT_NEAR (*verdict.truePeakAfterGainDbtp, c.figures.truePeakDbtp + *verdict.gainDb, 1e-9);
        }
        else
            EXPECT_FALSE (verdict.gainDb.has_value());
    }
}

TEST (DeliveryTargets, GainAndPeakAfterItInTextAndJson)
{
    const auto ebu = targetOf ("ebu-r128");
    const auto verdict = judgeTarget (ebu, figures (-20.7, -0.4), 60.0);
    // -0.4 plus a -2.3 dB gain is -2.7 dBTP, within the ceiling, so a failing level need not mean
    // a peak over after the gain.
    EXPECT_TRUE (verdict.overAfterGain == false) << "-0.4 - 2.3 = -2.7 dBTP is within -1.0";
    // The header holds the target's description and PASS or FAIL, followed by one indented line
    // per reason, then the signed gain and the peak after it at one decimal.
    EXPECT_EQ (TargetReport::text (ebu, verdict),
               "Target ebu-r128 (-23.0 LUFS +/- 0.5 LU, true peak <= -1.0 dBTP): FAIL\n"
               "  too loud by 2.3 LU\n"
               "  true peak -0.4 dBTP over -1.0\n"
               "  Gain to target: -2.3 dB, true peak after it: -2.7 dBTP (within -1.0)\n");
    const auto json = TargetReport::json (ebu, verdict);
    // The key order is fixed, limits the target lacks are null, and violations is an empty array
    // when there are none.
    EXPECT_EQ (json.dump(),
               R"({"name":"ebu-r128","integratedLufs":-23.0,"toleranceLu":0.5,"maxTruePeakDbtp":-1.0,)"
               R"("maxShortTermLufs":null,"maxMomentaryLufs":null,"maxLoudnessRangeLu":null,"minLoudnessRangeLu":null,)"
               R"("pass":false,)"
               R"("reasons":["too loud by 2.3 LU","true peak -0.4 dBTP over -1.0"],"gainDb":-2.3,)"
               R"("truePeakAfterGainDbtp":-2.7,"overAfterGain":false,"violations":[]})");

    // A quiet master raised to the target would push its peak over the ceiling.
    const auto quiet = judgeTarget (ebu, figures (-27.0, -4.0), 60.0);
    EXPECT_TRUE (quiet.overAfterGain);
    EXPECT_NE (
        TargetReport::text (ebu, quiet).find ("Gain to target: +4.0 dB, true peak after it: 0.0 dBTP (over -1.0)"),
        std::string::npos)
        << TargetReport::text (ebu, quiet);

    // With no level there is no gain, so both gain fields are null in the JSON.
    const auto silent =
        TargetReport::json (ebu, judgeTarget (ebu, figures (StandardFigures::none, StandardFigures::none), 9.0));
    EXPECT_TRUE (silent["gainDb"].is_null());
    EXPECT_TRUE (silent["truePeakAfterGainDbtp"].is_null());
    // A default verdict still prints the target, and replaygain's missing tolerance appears as
    // null.
    EXPECT_TRUE (TargetReport::json (targetOf ("replaygain"), {})["toleranceLu"].is_null());
}

// The options reach the target; overrides without a target and a timeline on
// standard output for several files are usage errors.
TEST (DeliveryTargets, CommandLineOptions)
{
    // Options take their value either as the next word or after "=", and the plot size is WxH.
    const auto parsed = parseAnalyseOptions (
        { "a.wav", "--target", "-16", "--max-true-peak", "-2", "--tolerance=0.5", "--plot-size", "800x400" });
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    ASSERT_TRUE (parsed.options->target.has_value());
    EXPECT_DOUBLE_EQ (parsed.options->target->integratedLufs, -16.0);
    EXPECT_EQ (parsed.options->target->toleranceLu, 0.5);
    EXPECT_DOUBLE_EQ (parsed.options->target->maxTruePeakDbtp, -2.0);
    EXPECT_EQ (parsed.options->plotWidth, 800);
    EXPECT_EQ (parsed.options->plotHeight, 400);

    // With no options there is no target, the plot size is 1200x500, and neither a timeline nor a
    // plot is wanted.
    const auto defaults = parseAnalyseOptions ({ "a.wav" });
    ASSERT_TRUE (defaults.options.has_value());
    EXPECT_FALSE (defaults.options->target.has_value());
    EXPECT_EQ (defaults.options->plotWidth, 1200);
    EXPECT_EQ (defaults.options->plotHeight, 500);
    EXPECT_FALSE (defaults.options->wantsTimeline());
    EXPECT_FALSE (defaults.options->wantsPlot());

    // Each must exit with 2 and an error containing the text. With several files, a plot name
    // needs {} and the timeline cannot go to standard output. One path cannot be both plot and
    // png, sizes must lie from 600x300 to 4000x2000, and an empty timeline value is refused.
    const std::pair<std::vector<std::string>, const char*> usage[] = {
        { { "a.wav", "--tolerance", "1" }, "--tolerance needs --target" },
        { { "a.wav", "--max-true-peak", "-2" }, "--max-true-peak needs --target" },
        { { "a.wav", "--target", "loud" }, "neither a preset" },
        { { "a.wav", "b.wav", "--timeline", "-" }, "--timeline -: standard output takes the timeline of one file" },
        { { "a.wav", "b.wav", "--plot", "p.png" }, "--plot needs {} in its name" },
        { { "a.wav", "--plot", "x.png", "--png", "x.png" }, "--plot and --png would both write 'x.png'" },
        { { "a.wav", "--plot-size", "100x100" }, "--plot-size: 100x100 is outside 600x300 to 4000x2000" },
        { { "a.wav", "--plot-size", "big" }, "--plot-size: 'big' is not WxH" },
        { { "a.wav", "--timeline=" }, "--timeline" },
    };
    for (const auto& [args, message] : usage)
    {
        const auto result = parseAnalyseOptions (args);
        EXPECT_EQ (result.exitCode, 2) << message;
        EXPECT_NE (result.error.find (message), std::string::npos) << result.error;
    }

    // The help text must mention each option, the default plot size, the standards and the
    // exit-code wording checked here.
    const auto help = parseAnalyseOptions ({ "--help" }).output;
    for (const auto* text : { "--target",
                              "--tolerance",
                              "--max-true-peak",
                              "--timeline",
                              "--plot",
                              "--plot-size",
                              "1200x500",
                              "EBU R 128",
                              "ATSC A/85",
                              "a convention, not a standard",
                              "ReplayGain 2.0",
                              "3 every file was analysed",
                              "(1 comes before 3)" })
        EXPECT_NE (help.find (text), std::string::npos) << text;
}
