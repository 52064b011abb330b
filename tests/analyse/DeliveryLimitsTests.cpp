/*
 * Checks how a delivery target judges a programme's figures: ceilings and floors against the
 * measured value, the integrated loudness window against the value rounded to 0.1 LU, and the true
 * peak after the gain to target. One helper builds a target from its text and overrides, and
 * another builds figures that meet every limit with room. Each case then moves one figure across
 * one limit and checks the pass flag and the exact reason. Further tests cover the presets and
 * command-line limits, merging per-step violations into time stretches, and printing them as
 * timecodes.
 */
#include "AnalyseOptions.h"
#include "DeliveryTarget.h"

#include <gtest/gtest.h>

#include <cmath>

// Every ceiling and floor judged on the measured value, the loudness window on
// the figure as reported; each preset's numbers; violations placed in time.
namespace
{
// Builds a target from a preset name or a level plus overrides. If the build fails, the test is
// marked failed with the error text and a default target comes back, so the caller still runs.
DeliveryTarget targetOf (const std::string& text, const TargetOverrides& overrides = {})
{
    std::string error;
    const auto target = makeDeliveryTarget (text, overrides, error);
    EXPECT_TRUE (target.has_value()) << error;
    return target.value_or (DeliveryTarget {});
}

// A programme that meets every limit of the target with room: on the level,
// its peak and maxima well under their ceilings, its range between the floor
// and the ceiling.
StandardFigures comfortable (const DeliveryTarget& t)
{
    StandardFigures f;
    f.integratedLufs = t.integratedLufs;
    // For a target whose peak is judged after the gain, this is the ceiling minus 6. Otherwise the
    // peak also stays 6 dB under 0 dBTP. For ebu-r128 (ceiling -1.0) it gives -7.0. The level sits
    // on target, so the gain is 0 and the peak after it is unchanged.
    f.truePeakDbtp = std::min (t.maxTruePeakDbtp, t.peakAfterGain ? t.maxTruePeakDbtp : 0.0) - 6.0;
    // Sits 1 LU under the short-term limit. With no limit it is 2 LU above the level: -23.0 gives
    // -21.0.
    f.maxShortTermLufs = t.maxShortTermLufs.value_or (t.integratedLufs + 3.0) - 1.0;
    f.maxMomentaryLufs = t.maxMomentaryLufs.value_or (t.integratedLufs + 5.0) - 1.0;
    // Puts the range midway between floor and ceiling. With neither limit it is (0 + 20) / 2 = 10
    // LU; with the overrides below (4 and 12) it is 8 LU.
    const double low = t.minLoudnessRangeLu.value_or (0.0), high = t.maxLoudnessRangeLu.value_or (low + 20.0);
    f.loudnessRangeLu = (low + high) / 2.0;
    // The sample peak is set equal to the true peak, so it is never above it.
    f.samplePeakDbfs = f.truePeakDbtp;
    return f;
}
} // namespace

// The ceiling of issue's table: a true peak of -0.96 dBTP prints -1.0 at one
// decimal but is over -1.0, so it fails and shows the second decimal.
TEST (DeliveryLimits, CeilingsAreJudgedOnTheMeasuredValue)
{
    const auto ebu = targetOf ("ebu-r128");
    // Only -1.00 and below pass, so the ceiling is inclusive. -0.94 prints -0.9, which already
    // differs from -1.0. -0.96 and -0.996 would print as -1.0, so their reasons carry as many
    // decimals as it takes to show they are over.
    const struct
    {
        double truePeak;
        bool pass;
        const char* reason;
    } cases[] = {
        { -0.94, false, "true peak -0.9 dBTP over -1.0" },
        { -0.96, false, "true peak -0.96 dBTP over -1.0" },
        { -0.996, false, "true peak -0.996 dBTP over -1.0" },
        { -1.00, true, nullptr },
        { -1.04, true, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.truePeak);
        auto figures = comfortable (ebu);
        // Only the true peak moves, so any failure has exactly one reason.
        figures.truePeakDbtp = c.truePeak;
        const auto verdict = judgeTarget (ebu, figures, 60.0);
        EXPECT_EQ (verdict.pass, c.pass);
        if (c.reason != nullptr)
            EXPECT_EQ (verdict.reasons, std::vector<std::string> { c.reason });
        else
            EXPECT_TRUE (verdict.reasons.empty());
    }

    // The loudness window stays on the reported 0.1 LU: -23.54 reads -23.5.
    auto edge = comfortable (ebu);
    // -23.54 rounds to -23.5, which is 0.5 under -23.0 and within the 0.5 LU tolerance. -23.56
    // rounds to -23.6, which is 0.6 under.
    edge.integratedLufs = -23.54;
    EXPECT_TRUE (judgeTarget (ebu, edge, 60.0).pass);
    edge.integratedLufs = -23.56;
    EXPECT_EQ (judgeTarget (ebu, edge, 60.0).reasons, std::vector<std::string> { "too quiet by 0.6 LU" });

    // The peak after the gain too: -27.0 LUFS with -4.96 dBTP raised by 4 dB lands at -0.96.
    auto quiet = comfortable (ebu);
    // The gain is -23.0 - -27.0 = +4 dB, which raises the -4.96 peak to -0.96, over the -1.0
    // ceiling even though it would print as -1.0.
    quiet.integratedLufs = -27.0;
    quiet.truePeakDbtp = -4.96;
    const auto verdict = judgeTarget (ebu, quiet, 60.0);
    EXPECT_TRUE (verdict.overAfterGain);
    // The full report is streamed on failure so the mismatch can be seen.
    EXPECT_NE (TargetReport::text (ebu, verdict).find ("true peak after it: -0.96 dBTP (over -1.0)"), std::string::npos)
        << TargetReport::text (ebu, verdict);
    // The replaygain target is -18 LUFS with a 0.0 dBTP ceiling. A -20 LUFS programme needs +2 dB,
    // so the only reason is the clip; no level reason appears.
    auto replayGain = comfortable (targetOf ("replaygain"));
    replayGain.integratedLufs = -20.0;
    replayGain.truePeakDbtp = -1.96; // +2 dB puts it at +0.04 dBTP
    EXPECT_EQ (judgeTarget (targetOf ("replaygain"), replayGain, 60.0).reasons,
               std::vector<std::string> { "would clip: true peak 0.04 dBTP after the gain, over 0.0" });
}

// Every preset against programmes just inside and just outside each of its
// limits, and the limits the command line adds to any of them.
TEST (DeliveryLimits, EveryPresetJustInsideAndJustOutsideEachLimit)
{
    // Each edge is a named change applied to comfortable figures, with the expected verdict. When
    // it fails, it also gives the start of the single reason. A null start means the true peak
    // wording, which differs for targets judged after the gain.
    struct Edge
    {
        const char* what;
        std::function<void (StandardFigures&, const DeliveryTarget&)> move;
        bool pass;
        const char* reasonStart;
    };
    const std::vector<Edge> edges {
        { "loud edge inside",
          [] (auto& f, auto& t) { f.integratedLufs = t.integratedLufs + t.toleranceLu.value_or (30.0) + 0.04; },
          true,
          nullptr },
        { "loud edge outside",
          [] (auto& f, auto& t) { f.integratedLufs = t.integratedLufs + t.toleranceLu.value_or (30.0) + 0.06; },
          false,
          "too loud by " },
        { "quiet edge inside",
          [] (auto& f, auto& t) { f.integratedLufs = t.integratedLufs - t.toleranceLu.value_or (30.0) - 0.04; },
          true,
          nullptr },
        { "quiet edge outside",
          [] (auto& f, auto& t) { f.integratedLufs = t.integratedLufs - t.toleranceLu.value_or (30.0) - 0.06; },
          false,
          "too quiet by " },
        { "peak at the ceiling", [] (auto& f, auto& t) { f.truePeakDbtp = t.maxTruePeakDbtp; }, true, nullptr },
        { "peak 0.01 over", [] (auto& f, auto& t) { f.truePeakDbtp = t.maxTruePeakDbtp + 0.01; }, false, nullptr },
        { "short-term at its maximum",
          [] (auto& f, auto& t)
          {
              // A target with no short-term limit is left alone here; the loop also skips these
              // edges for it.
              if (t.maxShortTermLufs)
                  f.maxShortTermLufs = *t.maxShortTermLufs;
          },
          true,
          nullptr },
        { "short-term 0.01 over",
          [] (auto& f, auto& t)
          {
              if (t.maxShortTermLufs)
                  f.maxShortTermLufs = *t.maxShortTermLufs + 0.01;
          },
          false,
          "max short-term " },
    };
    // Walks each preset from the table the program exposes, testing each edge that applies to it.
    for (const auto& preset : targetPresets())
    {
        const auto& t = preset.target;
        for (const auto& edge : edges)
        {
            // Edges are picked by words in their names: short-term edges need a short-term limit,
            // and level edges need a tolerance.
            if (std::string (edge.what).find ("short-term") != std::string::npos && ! t.maxShortTermLufs.has_value())
                continue;
            if (std::string (edge.what).find ("edge") != std::string::npos && ! t.toleranceLu.has_value())
                continue;
            SCOPED_TRACE (std::string (preset.name) + ": " + edge.what);
            auto figures = comfortable (t);
            edge.move (figures, t);
            const auto verdict = judgeTarget (t, figures, 60.0);
            // The first reason is printed when the verdict differs, to show what broke.
            EXPECT_EQ (verdict.pass, edge.pass) << (verdict.reasons.empty() ? "" : verdict.reasons[0]);
            if (! edge.pass)
            {
                // ASSERT ends the test here if the count is wrong, before reasons[0] is read
                // below.
                ASSERT_EQ (verdict.reasons.size(), 1u);
                // Uses the edge's own prefix when it has one. Otherwise it uses the clip wording
                // for targets judged after the gain, or the plain true peak wording.
                const auto expected = edge.reasonStart != nullptr ? std::string (edge.reasonStart)
                                      : t.peakAfterGain           ? std::string ("would clip: true peak ")
                                                                  : std::string ("true peak ");
                // rfind with position 0 returns 0 only when the reason begins with the expected
                // text.
                EXPECT_EQ (verdict.reasons[0].rfind (expected, 0), 0u) << verdict.reasons[0];
            }
        }
    }

    // The limits any target can carry, each named in its reason.
    TargetOverrides all;
    // All four limits a target can carry are added to a bare level, which takes a 1.0 LU tolerance
    // and a -1.0 dBTP ceiling by default, as described below.
    all.maxShortTermLufs = -18.0;
    all.maxMomentaryLufs = -15.0;
    all.maxLoudnessRangeLu = 12.0;
    all.minLoudnessRangeLu = 4.0;
    const auto t = targetOf ("-20", all);
    // Each limit is tested at its edge: -18.0 passes the inclusive ceiling and -17.99 fails,
    // printed at two decimals. -14.96 would read -15.0 yet fails, and 3.96 would read 4.0 yet
    // fails the floor, so these limits use the measured value.
    const struct
    {
        // A pointer to member, so one loop can move any figure.
        double StandardFigures::*value;
        double inside, outside;
        const char* reason;
    } limits[] = {
        { &StandardFigures::maxShortTermLufs, -18.0, -17.99, "max short-term -17.99 LUFS over -18.0" },
        { &StandardFigures::maxMomentaryLufs, -15.04, -14.96, "max momentary -14.96 LUFS over -15.0" },
        { &StandardFigures::loudnessRangeLu, 12.0, 12.3, "loudness range 12.3 LU over 12.0" },
        { &StandardFigures::loudnessRangeLu, 4.0, 3.96, "loudness range 3.96 LU under 4.0" },
    };
    for (const auto& limit : limits)
    {
        SCOPED_TRACE (limit.reason);
        auto figures = comfortable (t);
        // Only the tested figure moves, and the others stay comfortable, so each check stands
        // alone.
        figures.*limit.value = limit.inside;
        EXPECT_TRUE (judgeTarget (t, figures, 60.0).pass);
        figures.*limit.value = limit.outside;
        EXPECT_EQ (judgeTarget (t, figures, 60.0).reasons, std::vector<std::string> { limit.reason });
    }
    // The description lists the level and tolerance, the peak, short-term, momentary, then the
    // range floor before the range ceiling.
    EXPECT_EQ (TargetReport::describe (t),
               "-20.0 LUFS +/- 1.0 LU, true peak <= -1.0 dBTP, short-term <= -18.0 LUFS, momentary <= -15.0 LUFS, "
               "loudness range >= 4.0 LU, loudness range <= 12.0 LU");
    // The JSON carries the added limits as numbers and an empty violations array for a passing
    // programme.
    const auto json = TargetReport::json (t, judgeTarget (t, comfortable (t), 60.0));
    EXPECT_EQ (json["maxShortTermLufs"], -18.0);
    EXPECT_EQ (json["minLoudnessRangeLu"], 4.0);
    EXPECT_TRUE (json["violations"].is_array());
}

// Each preset's level, tolerance, ceiling and short-term limit are pinned here. Live changes the
// tolerance where a preset allows it, and the target list and usage errors are checked.
TEST (DeliveryLimits, PresetNumbersLiveToleranceAndSources)
{
    const struct
    {
        const char* name;
        double lufs, tolerance, ceiling;
        std::optional<double> maxShortTerm;
    } presets[] = {
        { "ebu-r128", -23.0, 0.5, -1.0, {} },  { "ebu-r128-s1", -23.0, 0.5, -1.0, -18.0 },
        { "atsc-a85", -24.0, 2.0, -2.0, {} },  { "arib-tr-b32", -24.0, 1.0, -1.0, {} },
        { "op-59", -24.0, 1.0, -2.0, {} },     { "apple-podcasts", -16.0, 1.0, -1.0, {} },
        { "streaming", -14.0, 1.0, -1.0, {} },
    };
    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.name);
        const auto t = targetOf (p.name);
        EXPECT_EQ (t.integratedLufs, p.lufs);
        EXPECT_EQ (t.toleranceLu, p.tolerance);
        EXPECT_EQ (t.maxTruePeakDbtp, p.ceiling);
        EXPECT_EQ (t.maxShortTermLufs, p.maxShortTerm);
    }
    TargetOverrides live;
    live.live = true;
    // With live set, ebu-r128's tolerance widens from 0.5 to 1.0 LU, while atsc-a85 rejects live
    // and the error names the option.
    EXPECT_EQ (targetOf ("ebu-r128", live).toleranceLu, 1.0);
    std::string error;
    EXPECT_FALSE (makeDeliveryTarget ("atsc-a85", live, error).has_value());
    EXPECT_NE (error.find ("--live"), std::string::npos);

    // Listing targets exits 0 without producing options to analyse with. Its output must name each
    // preset, its limits and its source.
    const auto list = parseAnalyseOptions ({ "--list-targets" });
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_FALSE (list.options.has_value());
    for (const auto* text : { "ebu-r128-s1",
                              "short-term <= -18.0 LUFS",
                              "EBU R 128 s1",
                              "ATSC A/85:2013",
                              "ARIB TR-B32",
                              "OP-59",
                              "Apple Podcasts",
                              "a convention, not a standard",
                              "ReplayGain 2.0",
                              "Source: " })
        EXPECT_NE (list.output.find (text), std::string::npos) << text;

    // Each bad command line must exit with 2 and an error containing the given text.
    const std::pair<std::vector<std::string>, const char*> usage[] = {
        { { "a.wav", "--max-short-term", "-18" }, "--max-short-term needs --target" },
        { { "a.wav", "--live" }, "--live needs --target" },
        { { "a.wav", "--normalise", "x.wav" }, "--normalise needs --target" },
        { { "a.wav", "--target", "-20", "--allow-peak-over" }, "--allow-peak-over needs --normalise" },
        { { "a.wav", "--target", "-20", "--min-lra", "9", "--max-lra", "5" }, "--min-lra: 9 LU is above --max-lra" },
        { { "a.wav", "--target", "-20", "--max-lra", "0" }, "--max-lra: 0 LU is outside" },
        { { "--target", "-20", "--normalise", "x.wav", "-" }, "standard input cannot give" },
        { { "--self-test", "a.wav" }, "--self-test measures its own signals" },
    };
    for (const auto& [args, message] : usage)
    {
        const auto result = parseAnalyseOptions (args);
        EXPECT_EQ (result.exitCode, 2) << message;
        EXPECT_NE (result.error.find (message), std::string::npos) << result.error;
    }
}

// Steps that break a limit become stretches, merged below a second apart.
TEST (DeliveryLimits, ViolationsAreMergedStretchesWithTheirWorstValue)
{
    // There are 300 steps of 0.1 s, from 0.1 s to 30.0 s. Each starts within both limits, and a
    // step at time t covers the tenth of a second ending at t.
    std::vector<LoudnessStep> steps;
    for (int i = 1; i <= 300; ++i)
    {
        // Integer over 10.0 is correctly rounded, so 52 / 10.0 equals the literal 5.2 and the band
        // bounds compare exactly.
        const double t = i / 10.0;
        LoudnessStep step { t, -25.0, -25.0, -25.0, -10.0 };
        if (t > 5.0 && t <= 5.2) // 5.0 - 5.2
            step.truePeakDbtp = -0.5;
        if (t > 5.9 && t <= 6.0) // 0.7 s later: merged with the first
            step.truePeakDbtp = -0.2;
        if (t > 8.0 && t <= 8.1) // 2 s later: its own
            step.truePeakDbtp = -0.8;
        // Short-term is -17.0 from 20.1 to 23.0 s, over -18.0, with one step at -16.0 at 21.1 s as
        // the worst value.
        if (t > 20.0 && t <= 23.0)
            step.shortTermLufs = -17.0 + (t > 21.0 && t <= 21.1 ? 1.0 : 0.0);
        steps.push_back (step);
    }
    StepLimits limits;
    limits.truePeakDbtp = -1.0;
    limits.shortTermLufs = -18.0;
    // Peaks at 5.1–5.2 s and at 6.0 s are 0.7 s apart, so they merge into one stretch, 5.0–6.0,
    // worst -0.2. The peak at 8.1 s is 2 s after that and stands alone. The short-term band is a
    // third stretch, 20.0–23.0, worst -16.0.
    const auto found = findViolations (limits, steps);
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].limit, "true-peak");
    EXPECT_NEAR (found[0].startSeconds, 5.0, 1e-9);
    EXPECT_NEAR (found[0].endSeconds, 6.0, 1e-9);
    EXPECT_DOUBLE_EQ (found[0].worst, -0.2);
    EXPECT_NEAR (found[1].startSeconds, 8.0, 1e-9);
    EXPECT_EQ (found[2].limit, "short-term");
    EXPECT_NEAR (found[2].startSeconds, 20.0, 1e-9);
    EXPECT_NEAR (found[2].endSeconds, 23.0, 1e-9);
    EXPECT_DOUBLE_EQ (found[2].worst, -16.0);
    // steps[50] is at 5.1 s and breaks the peak; steps[10] is at 1.1 s and breaks nothing, which
    // gives an empty name.
    EXPECT_EQ (limitsBrokenBy (limits, steps[50]), "true-peak");
    EXPECT_EQ (limitsBrokenBy (limits, steps[10]), "");

    // The text lists ten and counts the rest; the timecode is HH:MM:SS.mmm.
    TargetVerdict verdict;
    // Thirteen quarter-second stretches two seconds apart, starting at one hour. The tenth begins
    // at 01:00:18 and the eleventh at 01:00:20.
    for (int i = 0; i < 13; ++i)
        verdict.violations.push_back ({ "true-peak", 3600.0 + i * 2.0, 3600.25 + i * 2.0, -0.5 });
    const auto text = TargetReport::text (targetOf ("ebu-r128"), verdict);
    // The header counts all stretches. Each line gives start and end timecodes, the limit, and its
    // worst value at two decimals.
    EXPECT_NE (
        text.find ("  Where: 13 stretches over a limit\n    01:00:00.000 - 01:00:00.250  true-peak up to -0.50 dBTP\n"),
        std::string::npos)
        << text;
    EXPECT_NE (text.find ("01:00:18.000"), std::string::npos);
    EXPECT_EQ (text.find ("01:00:20.000"), std::string::npos) << "the eleventh is only counted";
    EXPECT_NE (text.find ("    ... and 3 more (all of them in --json)\n"), std::string::npos);
    // The JSON keeps every stretch, even those the text only counts.
    EXPECT_EQ (TargetReport::json (targetOf ("ebu-r128"), verdict)["violations"].size(), 13u);
    // 3723.4567 s is 1 h 2 min 3.4567 s, and the milliseconds round to 457.
    EXPECT_EQ (TargetReport::timecode (3723.4567), "01:02:03.457");
}
