#pragma once

#include "StandardLoudness.h"

#include <string>
#include <vector>

// Loudness every 100 ms as a file: one row per step, stamped with the end of
// the 100 ms it closes. A value with no reading (window not yet full, below
// the absolute gate, digital silence) is an empty field in CSV, null in JSON.
namespace LoudnessTimeline
{
inline constexpr const char* csvHeader = "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp";

std::string csv (const std::vector<LoudnessStep>& steps);

// { "schemaVersion", "input", "steps": [ { "timeSeconds", "momentaryLufs",
// "shortTermLufs", "integratedLufs", "truePeakDbtp" }, ... ] }
std::string json (const std::string& input, const std::vector<LoudnessStep>& steps);

// True for a name ending in ".json".
bool wantsJson (const std::string& path);
} // namespace LoudnessTimeline
