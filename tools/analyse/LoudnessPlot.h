#pragma once

#include "DeliveryTarget.h"
#include "StandardLoudness.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A programme's loudness over time in the editor's look: momentary and
// short-term loudness as lines, the integrated loudness, the target with its
// tolerance as a band, true-peak overs marked on a strip above the plot.
struct LoudnessPlotInput
{
    std::string title; // the input's name
    std::string subtitle; // e.g. "WAV, 48000 Hz, stereo, 3:25.4"
    std::vector<LoudnessStep> steps;
    StandardFigures figures;
    double seconds = 0.0;
    std::optional<DeliveryTarget> target;
    std::optional<TargetVerdict> verdict;
};

namespace LoudnessPlot
{
// Pictures are written at twice their logical size, sharp on a HiDPI screen.
inline constexpr int scale = 2;
inline constexpr int defaultWidth = 1200, defaultHeight = 500;
inline constexpr int minWidth = 600, minHeight = 300, maxWidth = 4000, maxHeight = 2000;

// Without a target, overs are counted above the ceiling most deliveries ask.
inline constexpr double defaultOverDbtp = -1.0;

// Where the plot's axes lie, in logical pixels: the curves' area and the
// loudness at its top and bottom edge and the seconds at its right edge.
struct PlotLayout
{
    juce::Rectangle<float> area;
    double topLufs, bottomLufs, seconds;

    float x (double time) const { return area.getX() + (float) (time / seconds) * area.getWidth(); }
    float y (double lufs) const
    {
        return area.getY() + (float) ((topLufs - lufs) / (topLufs - bottomLufs)) * area.getHeight();
    }
};

PlotLayout layoutOf (const LoudnessPlotInput& input, int width, int height);

// The true peak above which a step counts as an over: the target's ceiling, or
// for ReplayGain the level that would clip once its gain is applied.
double overThreshold (const LoudnessPlotInput& input);

// Painted at scale into an image of (width x height) * scale pixels. Needs
// fonts, so runs on the message thread as the editor picture does.
juce::Image render (const LoudnessPlotInput& input, int width, int height);

// The same as PNG bytes; the same input gives the same bytes.
std::vector<std::uint8_t> png (const LoudnessPlotInput& input, int width, int height);

// "WAV, 48000 Hz, stereo, 3:25.4"
std::string subtitle (const std::string& format, int sampleRate, int channels, double seconds);

// "1:05", "1:00:00"
std::string timeLabel (double seconds, bool withHours);
} // namespace LoudnessPlot
