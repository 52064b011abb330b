#include "DeliveryTarget.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double gatingBlockSeconds = 0.4;
// Comparisons are made on figures rounded to 0.1; this keeps -23.5 within
// -23 +/- 0.5 whatever the binary fraction says.
constexpr double slack = 1e-9;

double tenths (double value) { return std::round (value * 10.0) / 10.0 + 0.0; }

std::string format (const char* pattern, double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), pattern, value + 0.0);
    return text;
}

// One decimal, never "-0.0".
std::string tenthsText (double value) { return format ("%.1f", tenths (value)); }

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

nlohmann::ordered_json hundredths (std::optional<double> value)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return nullptr;
    return std::round (*value * 100.0) / 100.0 + 0.0;
}
} // namespace

const std::vector<TargetPreset>& targetPresets()
{
    static const std::vector<TargetPreset> presets {
        { "ebu-r128",
          { "ebu-r128", -23.0, 0.5, -1.0, false },
          "EBU R 128 (broadcast, Europe): -23 LUFS +/- 0.5 LU, true peak <= -1 dBTP" },
        { "atsc-a85",
          { "atsc-a85", -24.0, 2.0, -2.0, false },
          "ATSC A/85 (broadcast, US; CALM Act): -24 LKFS +/- 2 dB, true peak <= -2 dBTP" },
        { "streaming",
          { "streaming", -14.0, 1.0, -1.0, false },
          "-14 LUFS +/- 1 LU, true peak <= -1 dBTP: the level the large music streaming services normalise "
          "to and the peak they advise; a convention, not a standard" },
        { "replaygain",
          { "replaygain", -18.0, std::nullopt, 0.0, true },
          "ReplayGain 2.0: the -18 LUFS reference; reports the gain and fails only when the true peak after "
          "it would clip (over 0 dBTP), since ReplayGain has no tolerance" },
    };
    return presets;
}

std::optional<DeliveryTarget> makeDeliveryTarget (const std::string& text,
                                                  std::optional<double> toleranceLu,
                                                  std::optional<double> maxTruePeakDbtp,
                                                  std::string& error)
{
    std::optional<DeliveryTarget> target;
    for (const auto& preset : targetPresets())
        if (text == preset.name)
            target = preset.target;
    if (! target.has_value())
    {
        const auto lufs = parseNumber (text);
        if (! lufs.has_value())
        {
            error = "--target: '" + text + "' is neither a preset (ebu-r128, atsc-a85, streaming, replaygain) nor "
                    + "a loudness in LUFS";
            return std::nullopt;
        }
        if (*lufs < -70.0 || *lufs > 0.0)
        {
            error = "--target: " + text + " LUFS is outside -70 to 0";
            return std::nullopt;
        }
        target = DeliveryTarget { tenthsText (*lufs) + " LUFS", *lufs, 1.0, -1.0, false };
    }
    if (toleranceLu.has_value())
    {
        if (! (*toleranceLu > 0.0 && *toleranceLu <= 20.0))
        {
            error = "--tolerance: " + format ("%g", *toleranceLu) + " LU is outside 0 (excluded) to 20";
            return std::nullopt;
        }
        target->toleranceLu = toleranceLu;
    }
    if (maxTruePeakDbtp.has_value())
    {
        if (! (*maxTruePeakDbtp >= -30.0 && *maxTruePeakDbtp <= 6.0))
        {
            error = "--max-true-peak: " + format ("%g", *maxTruePeakDbtp) + " dBTP is outside -30 to 6";
            return std::nullopt;
        }
        target->maxTruePeakDbtp = *maxTruePeakDbtp;
    }
    return target;
}

TargetVerdict judgeTarget (const DeliveryTarget& target, const StandardFigures& figures, double seconds)
{
    TargetVerdict verdict;
    if (! std::isfinite (figures.integratedLufs))
    {
        verdict.reasons.push_back (seconds < gatingBlockSeconds
                                       ? "too short to gate: " + format ("%.2f", seconds)
                                             + " s, less than one 0.4 s block"
                                       : std::string ("silent: nothing above the -70 LUFS gate"));
        return verdict;
    }

    const double deviation = tenths (tenths (figures.integratedLufs) - target.integratedLufs);
    if (target.toleranceLu.has_value() && std::abs (deviation) > *target.toleranceLu + slack)
        verdict.reasons.push_back ((deviation > 0.0 ? "too loud by " : "too quiet by ")
                                   + tenthsText (std::abs (deviation)) + " LU");

    verdict.gainDb = target.integratedLufs - figures.integratedLufs;
    const bool hasPeak = std::isfinite (figures.truePeakDbtp);
    if (hasPeak)
    {
        verdict.truePeakAfterGainDbtp = figures.truePeakDbtp + *verdict.gainDb;
        verdict.overAfterGain = tenths (*verdict.truePeakAfterGainDbtp) > target.maxTruePeakDbtp + slack;
    }
    const auto ceiling = tenthsText (target.maxTruePeakDbtp);
    if (target.peakAfterGain)
    {
        if (verdict.overAfterGain)
            verdict.reasons.push_back ("would clip: true peak " + tenthsText (*verdict.truePeakAfterGainDbtp)
                                       + " dBTP after the gain, over " + ceiling);
    }
    else if (hasPeak && tenths (figures.truePeakDbtp) > target.maxTruePeakDbtp + slack)
        verdict.reasons.push_back ("true peak " + tenthsText (figures.truePeakDbtp) + " dBTP over " + ceiling);

    verdict.pass = verdict.reasons.empty();
    return verdict;
}

nlohmann::ordered_json TargetReport::json (const DeliveryTarget& target, const TargetVerdict& verdict)
{
    return { { "name", target.name },
             { "integratedLufs", hundredths (target.integratedLufs) },
             { "toleranceLu", hundredths (target.toleranceLu) },
             { "maxTruePeakDbtp", hundredths (target.maxTruePeakDbtp) },
             { "pass", verdict.pass },
             { "reasons", verdict.reasons },
             { "gainDb", hundredths (verdict.gainDb) },
             { "truePeakAfterGainDbtp", hundredths (verdict.truePeakAfterGainDbtp) },
             { "overAfterGain", verdict.overAfterGain } };
}

std::string TargetReport::describe (const DeliveryTarget& target)
{
    auto text = format ("%.1f LUFS", target.integratedLufs);
    text += target.toleranceLu.has_value() ? format (" +/- %.1f LU", *target.toleranceLu) : ", no tolerance";
    text += target.peakAfterGain ? ", true peak after the gain <= " : ", true peak <= ";
    return text + format ("%.1f dBTP", target.maxTruePeakDbtp);
}

std::string TargetReport::text (const DeliveryTarget& target, const TargetVerdict& verdict)
{
    std::string text =
        "Target " + target.name + " (" + describe (target) + "): " + (verdict.pass ? "PASS" : "FAIL") + "\n";
    for (const auto& reason : verdict.reasons)
        text += "  " + reason + "\n";
    if (verdict.gainDb.has_value())
    {
        text += "  Gain to target: " + format ("%+.1f dB", tenths (*verdict.gainDb));
        if (verdict.truePeakAfterGainDbtp.has_value())
            text += ", true peak after it: " + tenthsText (*verdict.truePeakAfterGainDbtp) + " dBTP" + " ("
                    + (verdict.overAfterGain ? "over " : "within ") + tenthsText (target.maxTruePeakDbtp) + ")";
        text += "\n";
    }
    return text;
}

std::string TargetReport::summary (const DeliveryTarget& target,
                                   int filesFailed,
                                   int filesJudged,
                                   std::optional<bool> albumPassed)
{
    auto text = "Target " + target.name + ": " + std::to_string (filesFailed) + " of " + std::to_string (filesJudged)
                + (filesJudged == 1 ? " file" : " files") + " failed";
    if (albumPassed.has_value())
        text += *albumPassed ? "; the album passed" : "; the album failed";
    return text + "\n";
}

std::string TargetReport::presetHelp()
{
    std::string text = "Targets (--target):\n";
    for (const auto& preset : targetPresets())
        text += "  " + std::string (preset.name) + ": " + preset.source + "\n";
    return text
           + "  a number: that loudness in LUFS, +/- 1 LU, true peak <= -1 dBTP\n"
             "Figures are judged as printed, rounded to 0.1.";
}
