#pragma once

#include "DeliveryTarget.h"
#include "StandardLoudness.h"

#include <optional>

#include <string>
#include <vector>

// Loudness every 100 ms as a file: one row per step, stamped with the end of
// the 100 ms it closes. A value with no reading (window not yet full, below
// the absolute gate, digital silence) is an empty field in CSV, null in JSON.
namespace LoudnessTimeline
{
inline constexpr const char* csvHeader = "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp";

// With a target's limits, a last column names those each step breaks
// ("true-peak;short-term"), empty where it breaks none.
inline constexpr const char* limitsColumn = "limits_broken";

std::string csv (const std::vector<LoudnessStep>& steps, const std::optional<StepLimits>& limits = std::nullopt);

// { "schemaVersion", "input", "steps": [ { "timeSeconds", "momentaryLufs",
// "shortTermLufs", "integratedLufs", "truePeakDbtp" }, ... ] }; with limits,
// each step has "limitsBroken": [ names ].
std::string json (const std::string& input,
                  const std::vector<LoudnessStep>& steps,
                  const std::optional<StepLimits>& limits = std::nullopt);

// True for a name ending in ".json".
bool wantsJson (const std::string& path);
} // namespace LoudnessTimeline
