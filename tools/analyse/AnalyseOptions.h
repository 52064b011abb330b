#pragma once

#include "DeliveryTarget.h"
#include "LoudnessPlot.h"
#include "analysis/AnalysisSettings.h"
#include "editor/EditorSize.h"
#include "reading/AudioReader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

// Command-line options of lumaspan-analyse. Setting values use the editor's
// button texts and are stored as the processor's option indices.
struct AnalyseOptions
{
    std::vector<std::string> inputs; // "-" is standard input; one empty name: the built-in demo signal (--demo)
    std::string pngPattern; // empty: no picture
    std::string curvePattern; // empty: no curve file
    std::string statePath; // empty: no saved state to load
    std::string timelinePattern; // empty: no timeline; "-": standard output
    std::string plotPattern; // empty: no loudness plot
    int plotWidth = LoudnessPlot::defaultWidth;
    int plotHeight = LoudnessPlot::defaultHeight;
    std::optional<DeliveryTarget> target;
    std::string normalisePattern; // empty: no normalised copy
    bool allowPeakOver = false; // normalise even when the true peak breaks the ceiling
    bool selfTest = false; // run the conformance self-test instead of analysing files
    bool json = false;
    bool quiet = false;
    bool dualMono = false; // a mono file counts as two identical channels in the standard figures
    bool perChannel = false; // each channel's own figures too
    bool plugin = false; // --plugin: the plug-in's read-outs too
    ReadRequest read; // --stream N, --tracks, --layout
    bool allStreams = false; // --stream all: each audio stream its own entry
    int width = EditorSize::baseWidth;
    int height = EditorSize::baseHeight;
    int jobs = 0; // 0: one worker per core
    // The option chosen for each analysis setting, in AnalysisSettings::all
    // order; empty: left to the saved state or the default.
    std::array<std::optional<int>, AnalysisSettings::count> settings;
    std::optional<int> fftOrder;

    bool wantsPicture() const { return ! pngPattern.empty(); }
    bool wantsCurves() const { return ! curvePattern.empty(); }
    bool wantsTimeline() const { return ! timelinePattern.empty(); }
    bool wantsPlot() const { return ! plotPattern.empty(); }
    bool wantsNormalised() const { return ! normalisePattern.empty(); }
    // The file plays through the plug-in's processor only for what it alone
    // gives: its read-outs, the editor's picture, the curves, or the settings
    // those are drawn with.
    bool wantsPlugin() const
    {
        return plugin || wantsPicture() || wantsCurves() || ! statePath.empty() || fftOrder.has_value()
               || std::any_of (settings.begin(), settings.end(), [] (const auto& s) { return s.has_value(); });
    }
    // The timeline then takes standard output and the results go to standard error.
    bool timelineToStandardOutput() const { return timelinePattern == "-"; }
};

struct ParsedOptions
{
    std::optional<AnalyseOptions> options; // empty: stop with exitCode
    int exitCode = 0; // 0 after --help or --version, 2 for a usage error
    std::string output; // help or version text for standard output
    std::string error; // one line for standard error
};

// Parses the arguments after the program name.
ParsedOptions parseAnalyseOptions (const std::vector<std::string>& args);

// The name an input gives to its output files: the file name without its
// extension, "stdin" for "-", "demo" for the demo signal.
std::string outputStem (const std::string& input);

// An output pattern with "{}" replaced by the input's stem.
std::string outputPathFor (const std::string& pattern, const std::string& input);

namespace SettingTexts
{
// The button text of a value, or the number itself for a value no button
// shows (a saved state may hold any number).
std::string textOf (const AnalysisSettings::Setting& setting, int value);
std::string resolutionText (int fftOrder);
} // namespace SettingTexts
