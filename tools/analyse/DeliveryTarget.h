#pragma once

#include "StandardLoudness.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// A delivery's loudness target: an integrated loudness with its tolerance, a
// ceiling for the true peak, and the limits some deliveries add on the
// short-term and momentary loudness and on the loudness range.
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
    std::optional<double> maxShortTermLufs;
    std::optional<double> maxMomentaryLufs;
    std::optional<double> maxLoudnessRangeLu;
    std::optional<double> minLoudnessRangeLu;
};

struct TargetPreset
{
    const char* name;
    DeliveryTarget target;
    // The tolerance of --live, for a standard that allows live programmes more.
    std::optional<double> liveToleranceLu;
    const char* title; // "EBU R 128 (broadcast, Europe)"
    const char* document; // where the numbers come from
    const char* note; // empty, or what the numbers alone do not say
};

const std::vector<TargetPreset>& targetPresets();

// What the command line sets on top of a target; each is checked for range.
struct TargetOverrides
{
    std::optional<double> toleranceLu, maxTruePeakDbtp, maxShortTermLufs, maxMomentaryLufs, maxLoudnessRangeLu,
        minLoudnessRangeLu;
    bool live = false;
};

// The target of --target (a preset's name or a number in LUFS) with the
// overrides of the command line; nullopt with a one-line error.
std::optional<DeliveryTarget>
    makeDeliveryTarget (const std::string& text, const TargetOverrides& overrides, std::string& error);
std::optional<DeliveryTarget> makeDeliveryTarget (const std::string& text,
                                                  std::optional<double> toleranceLu,
                                                  std::optional<double> maxTruePeakDbtp,
                                                  std::string& error);

// A stretch of the programme that breaks a limit: 100 ms steps closer than a
// second apart are one stretch.
struct LimitViolation
{
    std::string limit; // "true-peak", "short-term" or "momentary"
    double startSeconds, endSeconds;
    double worst; // the highest value within the stretch
};

struct TargetVerdict
{
    bool pass = false;
    std::vector<std::string> reasons; // why it failed, empty when it passed
    std::optional<double> gainDb; // none without an integrated loudness
    std::optional<double> truePeakAfterGainDbtp;
    bool overAfterGain = false; // the true peak after the gain would exceed the ceiling
    std::vector<LimitViolation> violations; // in time order, when the steps were measured
};

// Judges a programme's figures. The loudness window is judged on the
// integrated loudness as reported (0.1 LU, as the standards report it); every
// ceiling and floor on the measured value, printed with the digit that shows
// why it failed. Silence and a programme shorter than one gating block fail
// with their own reason.
TargetVerdict judgeTarget (const DeliveryTarget& target, const StandardFigures& figures, double seconds);

// The thresholds above which a 100 ms step breaks a limit, after the verdict
// (ReplayGain's ceiling counts after its gain).
struct StepLimits
{
    std::optional<double> truePeakDbtp, shortTermLufs, momentaryLufs;
};
StepLimits stepLimitsOf (const DeliveryTarget& target, const TargetVerdict& verdict);

// The names of the limits a step breaks, "true-peak;short-term"; empty when none.
std::string limitsBrokenBy (const StepLimits& limits, const LoudnessStep& step);

// Every stretch that breaks a limit, merged where less than a second apart.
std::vector<LimitViolation> findViolations (const StepLimits& limits, const std::vector<LoudnessStep>& steps);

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

// The presets in short, for --help.
std::string presetHelp();

// Every preset with its numbers and its source document, for --list-targets.
std::string presetList();

// "01:02:03.450"
std::string timecode (double seconds);
} // namespace TargetReport
