#pragma once

#include "FileAnalysis.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What the tool prints and writes. Nothing here depends on timing, so the
// same input gives the same bytes on every run.
namespace ReportFormat
{
// 2: files of 1 to 8 channels, with their channel layout, "dualMono", and
// "plugin" null with a "pluginSkipped" reason for more than two channels.
// 3: every entry has the same keys, "error" and the figures null where they
// are not known; "nonFiniteSamples" and "firstNonFiniteSeconds".
// "plugin" holds the plug-in's read-outs only when they were asked for
// (--plugin or an option that plays the plug-in); otherwise it is null with
// "pluginSkipped" saying how to ask, the keys as they were.
inline constexpr int schemaVersion = 3;

// Settings named by the editor's button texts.
nlohmann::ordered_json settingsJson (const ResolvedSettings& settings);

nlohmann::ordered_json fileJson (const FileReport& report);

// The whole document of a run: schema, tool, settings, one entry per file in
// the order given, and a summary.
nlohmann::ordered_json runJson (const ResolvedSettings& settings,
                                const std::vector<nlohmann::ordered_json>& files,
                                int failed,
                                int truncated);

std::string fileText (const FileReport& report);

// The line that says what the plug-in's own read-outs are.
std::string readoutsMeaning();

std::string summaryText (int files, int failed, int truncated);

// The stored curves as CSV (one row per slot and bin) or, for a name ending in
// ".json", as a JSON document.
std::string curveFile (const FileReport& report, const ResolvedSettings& settings, bool asJson);

// "mix.wav", "standard input" or "demo signal", made printable.
std::string inputLabel (const std::string& input);

// A name as text for a terminal: control characters (C0, DEL, C1) written as
// escapes (\n, \t, \r, \x1b, \u009b), so that a file name cannot forge
// report lines or move the cursor. Everything else is kept as it is.
std::string printable (const std::string& name);
} // namespace ReportFormat
