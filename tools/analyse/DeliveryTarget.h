#pragma once

#include "StandardLoudness.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// A delivery's loudness target: an integrated loudness with its tolerance and
// a ceiling for the true peak.
struct DeliveryTarget
{
    std::string name; // the preset's name, or "-16 LUFS" for a number
    double integratedLufs = -23.0;
    // None: the level is not judged, only the gain to it (ReplayGain).
    std::optional<double> toleranceLu;
    double maxTruePeakDbtp = -1.0;
    // ReplayGain's player applies the gain, so the peak that counts is the one
    // after it; a delivery is judged as it is.
    bool peakAfterGain = false;
};

struct TargetPreset
{
    const char* name;
    DeliveryTarget target;
    const char* source; // one line for --help
};

const std::vector<TargetPreset>& targetPresets();

// The target of --target (a preset's name or a number in LUFS) with the
// overrides of --tolerance and --max-true-peak; nullopt with a one-line error.
std::optional<DeliveryTarget> makeDeliveryTarget (const std::string& text,
                                                  std::optional<double> toleranceLu,
                                                  std::optional<double> maxTruePeakDbtp,
                                                  std::string& error);

struct TargetVerdict
{
    bool pass = false;
    std::vector<std::string> reasons; // why it failed, empty when it passed
    std::optional<double> gainDb; // none without an integrated loudness
    std::optional<double> truePeakAfterGainDbtp;
    bool overAfterGain = false; // the true peak after the gain would exceed the ceiling
};

// Judges a programme's figures, rounded to the 0.1 the report prints, so that
// a reason never reads "too loud by 0.0 LU". Silence and a programme shorter
// than one gating block fail with their own reason.
TargetVerdict judgeTarget (const DeliveryTarget& target, const StandardFigures& figures, double seconds);

namespace TargetReport
{
// The `target` object of a file or of the album in the JSON.
nlohmann::ordered_json json (const DeliveryTarget& target, const TargetVerdict& verdict);

// "-23.0 LUFS +/- 0.5 LU, true peak <= -1.0 dBTP"
std::string describe (const DeliveryTarget& target);

// The lines the text output prints under a file's figures or the album's.
std::string text (const DeliveryTarget& target, const TargetVerdict& verdict);

// The last word of a run of several files: "Target ebu-r128: 1 of 3 files
// failed; the album passed".
std::string summary (const DeliveryTarget& target, int filesFailed, int filesJudged, std::optional<bool> albumPassed);

// The presets and their sources, for --help.
std::string presetHelp();
} // namespace TargetReport
