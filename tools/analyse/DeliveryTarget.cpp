/*
 * Turns a --target argument into a delivery target, judges a programme's measured figures against
 * it, and writes the verdict out. makeDeliveryTarget takes a preset from targetPresets or parses a
 * number, then applies --live and the range-checked command-line overrides. judgeTarget compares
 * the integrated loudness, rounded to tenths, with the tolerance and each ceiling or floor with
 * the measured value, and works out the gain to the target and the true peak after that gain.
 * stepLimitsOf turns target and verdict into per-step thresholds, which limitsBrokenBy and
 * findViolations apply to 100 ms LoudnessSteps. TargetReport renders the result as JSON, text
 * lines, a multi-file summary and preset help.
 */
#include "DeliveryTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// When the integrated loudness is not finite, a programme shorter than this gets the "too short to
// gate" reason instead of "silent".
constexpr double gatingBlockSeconds = 0.4;
// Keeps -23.5 within -23 +/- 0.5, and a peak of exactly the ceiling under it,
// whatever the binary fraction says.
constexpr double slack = 1e-9;
// Stretches of a limit broken less than this apart are one stretch.
constexpr double mergeGapSeconds = 1.0;
// A step's time marks the end of its 100 ms, so a violation starts this much before the first
// breaking step.
constexpr double stepSeconds = 0.1;

// Adding 0.0 turns a negative zero into positive zero, so -0.04 rounds to 0.0 and never to -0.0.
double tenths (double value) { return std::round (value * 10.0) / 10.0 + 0.0; }

// The pattern must consume exactly one double. The buffer holds 64 characters, which is ample for
// one number.
std::string format (const char* pattern, double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), pattern, value + 0.0);
    return text;
}

// One decimal, never "-0.0".
std::string tenthsText (double value) { return format ("%.1f", tenths (value)); }

// Strips the sign when a small negative value prints as zero at one or two places: -0.004 at two
// places gives "0.00", not "-0.00".
std::string decimals (double value, int places)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", places, value + 0.0);
    return std::strcmp (text, "-0.0") == 0 || std::strcmp (text, "-0.00") == 0 ? text + 1 : text;
}

// A measured value that broke a limit, with as many decimals (one to three)
// as it takes for the printed figure to read as breaking it: -0.96 over -1.0
// is not "-1.0 over -1.0".
std::string breakingText (double measured, double limit, bool ceiling)
{
    // Tries one decimal, then two, and falls back to three. Example: -0.96 against a ceiling of
    // -1.0 shows -1.0 at one place, which is not over; at two places -0.96 is over, so "-0.96" is
    // returned. For a floor the shown value must fall below limit - slack instead.
    for (int places = 1; places < 3; ++places)
    {
        const double scale = std::pow (10.0, places);
        const double shown = std::round (measured * scale) / scale;
        if (ceiling ? shown > limit + slack : shown < limit - slack)
            return decimals (shown, places);
    }
    return decimals (measured, 3);
}

// No ceiling, or a non-finite measurement such as the -inf of silence, never breaks. The slack
// keeps a value exactly at the ceiling from failing on binary rounding.
bool breaksCeiling (double measured, std::optional<double> ceiling)
{
    return ceiling.has_value() && std::isfinite (measured) && measured > *ceiling + slack;
}

// The whole string must be consumed, so "-16x" is refused. Infinities and NaN are refused too.
std::optional<double> parseNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (end != text.c_str() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Missing or non-finite values become JSON null. Others are rounded to 0.01, with +0.0 so no -0
// appears.
nlohmann::ordered_json hundredths (std::optional<double> value)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return nullptr;
    return std::round (*value * 100.0) / 100.0 + 0.0;
}

nlohmann::ordered_json thousandths (double value) { return std::round (value * 1000.0) / 1000.0 + 0.0; }

// The comma-joined preset names, quoted in the error for an unknown --target.
std::string presetNames()
{
    std::string names;
    for (const auto& preset : targetPresets())
        names += (names.empty() ? "" : ", ") + std::string (preset.name);
    return names;
}

// Bounds of one command-line option. lowExcluded makes the low end open, so a tolerance or
// loudness range of 0 is refused while a true peak of exactly -30 is accepted.
struct RangeCheck
{
    const char* option;
    const char* unit;
    double low, high;
    bool lowExcluded;
};

// On failure, writes one line such as "--tolerance: 0 LU is outside 0 (excluded) to 20" and
// returns false.
bool inRange (const RangeCheck& range, double value, std::string& error)
{
    if ((range.lowExcluded ? value > range.low : value >= range.low) && value <= range.high)
        return true;
    error = std::string (range.option) + ": " + format ("%g", value) + " " + range.unit + " is outside "
            + format ("%g", range.low) + (range.lowExcluded ? " (excluded)" : "") + " to " + format ("%g", range.high);
    return false;
}
// Leaves the short-term, momentary and loudness-range limits unset and peakAfterGain false.
DeliveryTarget level (std::string name, double lufs, std::optional<double> tolerance, double ceiling)
{
    DeliveryTarget target;
    target.name = std::move (name);
    target.integratedLufs = lufs;
    target.toleranceLu = tolerance;
    target.maxTruePeakDbtp = ceiling;
    return target;
}

// Takes and returns the target by value, so calls chain inside the preset table.
DeliveryTarget withMaxShortTerm (DeliveryTarget target, double lufs)
{
    target.maxShortTermLufs = lufs;
    return target;
}

DeliveryTarget afterGain (DeliveryTarget target)
{
    target.peakAfterGain = true;
    return target;
}
} // namespace

// Built once on the first call and returned by reference. makeDeliveryTarget keeps a pointer into
// it past the loop, which relies on that lasting storage. Only ebu-r128 carries a live tolerance
// (1 LU).
const std::vector<TargetPreset>& targetPresets()
{
    static const std::vector<TargetPreset> presets {
        { "ebu-r128",
          level ("ebu-r128", -23.0, 0.5, -1.0),
          1.0,
          "EBU R 128 (broadcast, Europe)",
          "EBU R 128 (2020), Loudness normalisation and permitted maximum level of audio signals",
          "+/- 1 LU for live programmes, where an exact normalisation is not achievable (--live)" },
        { "ebu-r128-s1",
          withMaxShortTerm (level ("ebu-r128-s1", -23.0, 0.5, -1.0), -18.0),
          std::nullopt,
          "EBU R 128 s1 (short-form content: advertisements, promotions, trailers)",
          "EBU R 128 s1 (2016), Loudness parameters for short-form content",
          "" },
        { "atsc-a85",
          level ("atsc-a85", -24.0, 2.0, -2.0),
          std::nullopt,
          "ATSC A/85 (broadcast, US; CALM Act)",
          "ATSC A/85:2013, Techniques for establishing and maintaining audio loudness for digital television",
          "" },
        { "arib-tr-b32",
          level ("arib-tr-b32", -24.0, 1.0, -1.0),
          std::nullopt,
          "ARIB TR-B32 (broadcast, Japan)",
          "ARIB TR-B32, Operational guidelines for loudness of digital television programmes",
          "" },
        { "op-59",
          level ("op-59", -24.0, 1.0, -2.0),
          std::nullopt,
          "Free TV Australia OP-59 (broadcast, Australia)",
          "Free TV Australia Operational Practice OP-59, Measurement and management of loudness in soundtracks "
          "for television broadcasting",
          "" },
        { "apple-podcasts",
          level ("apple-podcasts", -16.0, 1.0, -1.0),
          std::nullopt,
          "Apple Podcasts",
          "Apple Podcasts audio requirements (Apple Podcasts for Creators)",
          "" },
        { "streaming",
          level ("streaming", -14.0, 1.0, -1.0),
          std::nullopt,
          "Music streaming",
          "none: the level the large music streaming services normalise to and the peak they advise",
          "a convention, not a standard" },
        { "replaygain",
          afterGain (level ("replaygain", -18.0, std::nullopt, 0.0)),
          std::nullopt,
          "ReplayGain 2.0",
          "ReplayGain 2.0 (the -18 LUFS reference)",
          "reports the gain and fails only when the true peak after it would clip (over 0 dBTP), since "
          "ReplayGain has no tolerance" },
    };
    return presets;
}

std::optional<DeliveryTarget>
    makeDeliveryTarget (const std::string& text, const TargetOverrides& overrides, std::string& error)
{
    // The loop does not stop at a match, so if two presets shared a name the last would win.
    std::optional<DeliveryTarget> target;
    const TargetPreset* preset = nullptr;
    for (const auto& candidate : targetPresets())
        if (text == candidate.name)
            preset = &candidate;
    if (preset != nullptr)
        target = preset->target;
    else
    {
        const auto lufs = parseNumber (text);
        if (! lufs.has_value())
        {
            error = "--target: '" + text + "' is neither a preset (" + presetNames() + ") nor a loudness in LUFS";
            return std::nullopt;
        }
        // A number becomes a target named from its tenths ("-16" gives "-16.0 LUFS") with +/- 1 LU
        // and a -1 dBTP ceiling, the same values presetHelp prints.
        if (*lufs < -70.0 || *lufs > 0.0)
        {
            error = "--target: " + text + " LUFS is outside -70 to 0";
            return std::nullopt;
        }
        target = level (tenthsText (*lufs) + " LUFS", *lufs, 1.0, -1.0);
    }
    // The live tolerance is applied before the overrides, so an explicit --tolerance still
    // replaces it. A numeric target has no preset and is refused here.
    if (overrides.live)
    {
        if (preset == nullptr || ! preset->liveToleranceLu.has_value())
        {
            error = "--live: only a target with a tolerance for live programmes takes it (ebu-r128)";
            return std::nullopt;
        }
        target->toleranceLu = preset->liveToleranceLu;
    }

    // Each entry binds an override to the field it fills by reference. The true peak goes through
    // the local optional because maxTruePeakDbtp is a plain double.
    struct Limit
    {
        RangeCheck range;
        const std::optional<double>& value;
        std::optional<double>& into;
    };
    std::optional<double> ceiling;
    const Limit limits[] = {
        { { "--tolerance", "LU", 0.0, 20.0, true }, overrides.toleranceLu, target->toleranceLu },
        { { "--max-true-peak", "dBTP", -30.0, 6.0, false }, overrides.maxTruePeakDbtp, ceiling },
        { { "--max-short-term", "LUFS", -70.0, 6.0, false }, overrides.maxShortTermLufs, target->maxShortTermLufs },
        { { "--max-momentary", "LUFS", -70.0, 6.0, false }, overrides.maxMomentaryLufs, target->maxMomentaryLufs },
        { { "--max-lra", "LU", 0.0, 60.0, true }, overrides.maxLoudnessRangeLu, target->maxLoudnessRangeLu },
        { { "--min-lra", "LU", 0.0, 60.0, true }, overrides.minLoudnessRangeLu, target->minLoudnessRangeLu },
    };
    // Checked in table order, so only the first out-of-range option is reported, and nothing is
    // returned for it.
    for (const auto& limit : limits)
        if (limit.value.has_value())
        {
            if (! inRange (limit.range, *limit.value, error))
                return std::nullopt;
            limit.into = limit.value;
        }
    if (ceiling.has_value())
        target->maxTruePeakDbtp = *ceiling;
    // Runs after the overrides, so a minimum from the command line is checked against a maximum
    // from either source. Equal values are allowed.
    if (target->minLoudnessRangeLu.has_value() && target->maxLoudnessRangeLu.has_value()
        && *target->minLoudnessRangeLu > *target->maxLoudnessRangeLu)
    {
        error = "--min-lra: " + format ("%g", *target->minLoudnessRangeLu) + " LU is above --max-lra "
                + format ("%g", *target->maxLoudnessRangeLu) + " LU";
        return std::nullopt;
    }
    return target;
}

// Shorthand for callers that set only the tolerance and the true-peak ceiling.
std::optional<DeliveryTarget> makeDeliveryTarget (const std::string& text,
                                                  std::optional<double> toleranceLu,
                                                  std::optional<double> maxTruePeakDbtp,
                                                  std::string& error)
{
    TargetOverrides overrides;
    overrides.toleranceLu = toleranceLu;
    overrides.maxTruePeakDbtp = maxTruePeakDbtp;
    return makeDeliveryTarget (text, overrides, error);
}

TargetVerdict judgeTarget (const DeliveryTarget& target, const StandardFigures& figures, double seconds)
{
    TargetVerdict verdict;
    // Without an integrated loudness the verdict fails with this single reason and has no gain or
    // peak after it.
    if (! std::isfinite (figures.integratedLufs))
    {
        verdict.reasons.push_back (seconds < gatingBlockSeconds
                                       ? "too short to gate: " + format ("%.2f", seconds)
                                             + " s, less than one 0.4 s block"
                                       : std::string ("silent: nothing above the -70 LUFS gate"));
        return verdict;
    }

    // The loudness is rounded as printed before it is compared, and the difference is rounded
    // again to drop binary noise. Example: -23.54 prints -23.5, the deviation is -0.5 and passes a
    // 0.5 tolerance; -23.56 prints -23.6 and fails "too quiet by 0.6 LU". Without a tolerance
    // nothing is judged.
    const double deviation = tenths (tenths (figures.integratedLufs) - target.integratedLufs);
    if (target.toleranceLu.has_value() && std::abs (deviation) > *target.toleranceLu + slack)
        verdict.reasons.push_back ((deviation > 0.0 ? "too loud by " : "too quiet by ")
                                   + tenthsText (std::abs (deviation)) + " LU");

    // The gain uses the unrounded measurement. A target of -18 with -12.3 measured gives -5.7 dB.
    verdict.gainDb = target.integratedLufs - figures.integratedLufs;
    const bool hasPeak = std::isfinite (figures.truePeakDbtp);
    // The peak after the gain is worked out for every target so the report can show it, but it
    // fails the verdict only when peakAfterGain is set; otherwise the measured peak is judged.
    if (hasPeak)
    {
        verdict.truePeakAfterGainDbtp = figures.truePeakDbtp + *verdict.gainDb;
        verdict.overAfterGain = breaksCeiling (*verdict.truePeakAfterGainDbtp, target.maxTruePeakDbtp);
    }
    const auto ceiling = tenthsText (target.maxTruePeakDbtp);
    if (target.peakAfterGain)
    {
        // Example: ceiling 0, integrated -20 and peak -1 give a gain of +2 and a peak of 1.0 after
        // it, reported as "would clip: true peak 1.0 dBTP after the gain, over 0.0".
        if (verdict.overAfterGain)
            verdict.reasons.push_back ("would clip: true peak "
                                       + breakingText (*verdict.truePeakAfterGainDbtp, target.maxTruePeakDbtp, true)
                                       + " dBTP after the gain, over " + ceiling);
    }
    else if (breaksCeiling (figures.truePeakDbtp, target.maxTruePeakDbtp))
        verdict.reasons.push_back ("true peak " + breakingText (figures.truePeakDbtp, target.maxTruePeakDbtp, true)
                                   + " dBTP over " + ceiling);

    // Each optional limit is judged only when set; breaksCeiling treats an unset limit as
    // unbroken.
    if (breaksCeiling (figures.maxShortTermLufs, target.maxShortTermLufs))
        verdict.reasons.push_back ("max short-term "
                                   + breakingText (figures.maxShortTermLufs, *target.maxShortTermLufs, true)
                                   + " LUFS over " + tenthsText (*target.maxShortTermLufs));
    if (breaksCeiling (figures.maxMomentaryLufs, target.maxMomentaryLufs))
        verdict.reasons.push_back ("max momentary "
                                   + breakingText (figures.maxMomentaryLufs, *target.maxMomentaryLufs, true)
                                   + " LUFS over " + tenthsText (*target.maxMomentaryLufs));
    if (breaksCeiling (figures.loudnessRangeLu, target.maxLoudnessRangeLu))
        verdict.reasons.push_back ("loudness range "
                                   + breakingText (figures.loudnessRangeLu, *target.maxLoudnessRangeLu, true)
                                   + " LU over " + tenthsText (*target.maxLoudnessRangeLu));
    if (target.minLoudnessRangeLu.has_value() && figures.loudnessRangeLu < *target.minLoudnessRangeLu - slack)
        verdict.reasons.push_back ("loudness range "
                                   + breakingText (figures.loudnessRangeLu, *target.minLoudnessRangeLu, false)
                                   + " LU under " + tenthsText (*target.minLoudnessRangeLu));

    // The verdict passes exactly when no check added a reason.
    verdict.pass = verdict.reasons.empty();
    return verdict;
}

// For an after-gain target the ceiling is lowered by the gain so that steps compare their measured
// peaks directly: ceiling 0 and gain +2 give -2 dBTP. Without a gain, such a target has no
// true-peak step limit.
StepLimits stepLimitsOf (const DeliveryTarget& target, const TargetVerdict& verdict)
{
    StepLimits limits;
    if (! target.peakAfterGain)
        limits.truePeakDbtp = target.maxTruePeakDbtp;
    else if (verdict.gainDb.has_value())
        limits.truePeakDbtp = target.maxTruePeakDbtp - *verdict.gainDb;
    limits.shortTermLufs = target.maxShortTermLufs;
    limits.momentaryLufs = target.maxMomentaryLufs;
    return limits;
}

namespace
{
// Pairs a name with member pointers into StepLimits and LoudnessStep, so one loop serves all three
// limits. The names are the strings TargetReport::text tests to choose a unit.
struct StepLimit
{
    const char* name;
    std::optional<double> StepLimits::*threshold;
    double LoudnessStep::*value;
};

constexpr StepLimit stepLimits[] = {
    { "true-peak", &StepLimits::truePeakDbtp, &LoudnessStep::truePeakDbtp },
    { "short-term", &StepLimits::shortTermLufs, &LoudnessStep::shortTermLufs },
    { "momentary", &StepLimits::momentaryLufs, &LoudnessStep::momentaryLufs },
};
} // namespace

// Names are joined by ";" in table order.
std::string limitsBrokenBy (const StepLimits& limits, const LoudnessStep& step)
{
    std::string names;
    for (const auto& limit : stepLimits)
        if (breaksCeiling (step.*limit.value, limits.*limit.threshold))
            names += (names.empty() ? "" : ";") + std::string (limit.name);
    return names;
}

// Each limit is scanned separately. Merging compares every breaking step with the stretch still
// open, so it expects steps in time order.
std::vector<LimitViolation> findViolations (const StepLimits& limits, const std::vector<LoudnessStep>& steps)
{
    std::vector<LimitViolation> all;
    for (const auto& limit : stepLimits)
    {
        std::optional<LimitViolation> open;
        for (const auto& step : steps)
        {
            const double value = step.*limit.value;
            if (! breaksCeiling (value, limits.*limit.threshold))
                continue;
            // A step stands for the 100 ms it closes.
            const double start = std::max (0.0, step.timeSeconds - stepSeconds);
            // Example: the open stretch ends at 5.0; a step at 5.9 starts at 5.8, 0.8 s later, and
            // extends it to 5.9. A step at 6.2 starts at 6.1, 1.1 s later, and opens a new
            // stretch.
            if (open.has_value() && start - open->endSeconds < mergeGapSeconds - slack)
            {
                open->endSeconds = step.timeSeconds;
                open->worst = std::max (open->worst, value);
                continue;
            }
            if (open.has_value())
                all.push_back (*open);
            // A new stretch spans the one step, and its value is the worst so far.
            open = LimitViolation { limit.name, start, step.timeSeconds, value };
        }
        if (open.has_value())
            all.push_back (*open);
    }
    // Merges the per-limit lists into time order. The sort is stable, so equal starts keep the
    // table order: true-peak, short-term, momentary.
    std::stable_sort (all.begin(),
                      all.end(),
                      [] (const LimitViolation& a, const LimitViolation& b)
                      { return a.startSeconds < b.startSeconds; });
    return all;
}

// Every limit key is present, with null where unset. Values are rounded to hundredths and times to
// thousandths.
nlohmann::ordered_json TargetReport::json (const DeliveryTarget& target, const TargetVerdict& verdict)
{
    auto violations = nlohmann::ordered_json::array();
    for (const auto& v : verdict.violations)
        violations.push_back ({ { "limit", v.limit },
                                { "startSeconds", thousandths (v.startSeconds) },
                                { "endSeconds", thousandths (v.endSeconds) },
                                { "worst", hundredths (v.worst) } });
    return { { "name", target.name },
             { "integratedLufs", hundredths (target.integratedLufs) },
             { "toleranceLu", hundredths (target.toleranceLu) },
             { "maxTruePeakDbtp", hundredths (target.maxTruePeakDbtp) },
             { "maxShortTermLufs", hundredths (target.maxShortTermLufs) },
             { "maxMomentaryLufs", hundredths (target.maxMomentaryLufs) },
             { "maxLoudnessRangeLu", hundredths (target.maxLoudnessRangeLu) },
             { "minLoudnessRangeLu", hundredths (target.minLoudnessRangeLu) },
             { "pass", verdict.pass },
             { "reasons", verdict.reasons },
             { "gainDb", hundredths (verdict.gainDb) },
             { "truePeakAfterGainDbtp", hundredths (verdict.truePeakAfterGainDbtp) },
             { "overAfterGain", verdict.overAfterGain },
             { "violations", violations } };
}

// The floor on the loudness range is written before its ceiling. An after-gain target says which
// peak its ceiling applies to.
std::string TargetReport::describe (const DeliveryTarget& target)
{
    auto text = format ("%.1f LUFS", target.integratedLufs);
    text += target.toleranceLu.has_value() ? format (" +/- %.1f LU", *target.toleranceLu) : ", no tolerance";
    text += target.peakAfterGain ? ", true peak after the gain <= " : ", true peak <= ";
    text += format ("%.1f dBTP", target.maxTruePeakDbtp);
    if (target.maxShortTermLufs.has_value())
        text += format (", short-term <= %.1f LUFS", *target.maxShortTermLufs);
    if (target.maxMomentaryLufs.has_value())
        text += format (", momentary <= %.1f LUFS", *target.maxMomentaryLufs);
    if (target.minLoudnessRangeLu.has_value())
        text += format (", loudness range >= %.1f LU", *target.minLoudnessRangeLu);
    if (target.maxLoudnessRangeLu.has_value())
        text += format (", loudness range <= %.1f LU", *target.maxLoudnessRangeLu);
    return text;
}

std::string TargetReport::timecode (double seconds)
{
    // Negative times clamp to zero. Hours do not wrap, so past 99 hours the field widens. Example:
    // 3723.45 s gives 3723450 ms and "01:02:03.450".
    const auto ms = (long long) std::llround (std::max (0.0, seconds) * 1000.0);
    char text[48];
    std::snprintf (
        text, sizeof (text), "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string TargetReport::text (const DeliveryTarget& target, const TargetVerdict& verdict)
{
    // Only the first ten stretches are printed; the rest are counted and left to --json.
    constexpr size_t violationsListed = 10;
    std::string text =
        "Target " + target.name + " (" + describe (target) + "): " + (verdict.pass ? "PASS" : "FAIL") + "\n";
    for (const auto& reason : verdict.reasons)
        text += "  " + reason + "\n";
    if (verdict.gainDb.has_value())
    {
        text += "  Gain to target: " + format ("%+.1f dB", tenths (*verdict.gainDb));
        // The peak after the gain gets the extra digits that show the breach only when it is over;
        // otherwise it is printed to one decimal.
        if (verdict.truePeakAfterGainDbtp.has_value())
            text +=
                ", true peak after it: "
                + (verdict.overAfterGain ? breakingText (*verdict.truePeakAfterGainDbtp, target.maxTruePeakDbtp, true)
                                         : tenthsText (*verdict.truePeakAfterGainDbtp))
                + " dBTP (" + (verdict.overAfterGain ? "over " : "within ") + tenthsText (target.maxTruePeakDbtp) + ")";
        text += "\n";
    }
    if (! verdict.violations.empty())
    {
        text += "  Where: " + std::to_string (verdict.violations.size())
                + (verdict.violations.size() == 1 ? " stretch" : " stretches") + " over a limit\n";
        for (size_t i = 0; i < verdict.violations.size() && i < violationsListed; ++i)
        {
            const auto& v = verdict.violations[i];
            // Chooses the unit by name, so it must match the names in stepLimits.
            const auto unit = v.limit == "true-peak" ? " dBTP" : " LUFS";
            text += "    " + timecode (v.startSeconds) + " - " + timecode (v.endSeconds) + "  " + v.limit + " up to "
                    + format ("%.2f", v.worst) + unit + "\n";
        }
        if (verdict.violations.size() > violationsListed)
            text += "    ... and " + std::to_string (verdict.violations.size() - violationsListed)
                    + " more (all of them in --json)\n";
    }
    return text;
}

std::string TargetReport::summary (const DeliveryTarget& target,
                                   int filesFailed,
                                   int filesJudged,
                                   std::optional<bool> albumPassed)
{
    // "file" is singular only when exactly one was judged. The album clause appears only when
    // albumPassed is given.
    auto text = "Target " + target.name + ": " + std::to_string (filesFailed) + " of " + std::to_string (filesJudged)
                + (filesJudged == 1 ? " file" : " files") + " failed";
    if (albumPassed.has_value())
        text += *albumPassed ? "; the album passed" : "; the album failed";
    return text + "\n";
}

std::string TargetReport::presetHelp()
{
    std::string text = "Targets (--target; --list-targets gives their sources):\n";
    for (const auto& preset : targetPresets())
    {
        text += "  " + std::string (preset.name) + ": " + preset.title + ": " + describe (preset.target);
        // A preset's note follows a ";" only when it is not empty.
        text += std::string (preset.note).empty() ? "\n" : "; " + std::string (preset.note) + "\n";
    }
    // This line describes the numeric target built in makeDeliveryTarget, so the two must change
    // together.
    return text
           + "  a number: that loudness in LUFS, +/- 1 LU, true peak <= -1 dBTP\n"
             "The integrated loudness is judged as printed (0.1 LU); every ceiling on the measured value.";
}

std::string TargetReport::presetList()
{
    std::string text;
    for (const auto& preset : targetPresets())
    {
        // Each preset takes three or four lines: its name, then title, numbers, any note and its
        // source, each indented.
        text += std::string (preset.name) + "\n  " + preset.title + "\n  " + describe (preset.target) + "\n";
        if (std::string (preset.note).size() > 0)
            text += "  " + std::string (preset.note) + "\n";
        text += "  Source: " + std::string (preset.document) + "\n";
    }
    return text;
}
