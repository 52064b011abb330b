/*
 * Maps frequencies and levels onto the plot's pixels and picks the frequency ticks that label it.
 * Horizontal placement is logarithmic between minFrequency and maxFrequency; vertical placement is
 * linear, with 0 dB at plotTop and -levelRangeDb at the top edge of the zoom band.
 * rebuildPixelFrequencies fills a per-column frequency table that isOverColumns and
 * frequencyAtColumn read, so it has to run again whenever the width or the range changes.
 * buildTicks starts from the coarse table and, in a zoomed view that would show too few labels,
 * adds finer ones where they don't crowd the others. noteName and hoverText turn the hovered point
 * into read-out text.
 */
#include "editor/SpectrumDisplay.h"

#include <algorithm>
#include <cmath>

// Where frequencies and levels lie on the plot, and which ticks label it.

namespace
{
// Smallest gap in pixels between two tick labels; a plot of width pw is taken to have room for pw
// / 42 labels.
constexpr float tickSpacingPx = 42.0f;

using Tick = SpectrumDisplay::Tick;

const std::vector<Tick>& mainTicks()
{
    static const std::vector<Tick> table { { 20.0f, "20" },    { 50.0f, "50" },   { 100.0f, "100" },
                                           { 200.0f, "200" },  { 500.0f, "500" }, { 1000.0f, "1K" },
                                           { 2000.0f, "2K" },  { 5000.0f, "5K" }, { 10000.0f, "10K" },
                                           { 20000.0f, "20K" } };
    return table;
}

// Denser labels, offered only when a zoomed range would otherwise show too few of the main ones.
const std::vector<Tick>& fillInTicks()
{
    static const std::vector<Tick> table {
        { 10.0f, "10" },      { 12.5f, "12" },       { 16.0f, "16" },     { 20.0f, "20" },     { 25.0f, "25" },
        { 31.5f, "32" },      { 40.0f, "40" },       { 50.0f, "50" },     { 63.0f, "63" },     { 80.0f, "80" },
        { 100.0f, "100" },    { 125.0f, "125" },     { 160.0f, "160" },   { 200.0f, "200" },   { 250.0f, "250" },
        { 315.0f, "315" },    { 400.0f, "400" },     { 500.0f, "500" },   { 630.0f, "630" },   { 800.0f, "800" },
        { 1000.0f, "1K" },    { 1250.0f, "1.25K" },  { 1600.0f, "1.6K" }, { 2000.0f, "2K" },   { 2500.0f, "2.5K" },
        { 3150.0f, "3.15K" }, { 4000.0f, "4K" },     { 5000.0f, "5K" },   { 6300.0f, "6.3K" }, { 8000.0f, "8K" },
        { 10000.0f, "10K" },  { 12500.0f, "12.5K" }, { 16000.0f, "16K" }, { 20000.0f, "20K" }
    };
    return table;
}
} // namespace

// This can be zero or negative on a small component, which is why callers check for a positive
// width.
float SpectrumDisplay::plotWidth() const { return (float) getWidth() - plotLeft - rightMargin; }

// The zoom band of bandHeight pixels at the bottom is kept out of the plot.
float SpectrumDisplay::plotHeight() const { return (float) getHeight() - plotTop - bandHeight; }

float SpectrumDisplay::xOfFrequency (float f) const
{
    // f must be positive. Example: over 20 to 20000 Hz (3 decades), 632 Hz gives log10(31.6) / 3 ≈
    // 0.5, which is the middle of the width.
    return plotLeft + plotWidth() * std::log10 (f / minFrequency) / std::log10 (maxFrequency / minFrequency);
}

float SpectrumDisplay::yOfLevel (float db) const { return plotTop + (0.0f - db) / levelRangeDb * plotHeight(); }

bool SpectrumDisplay::isInZoomBand (int x, int y) const
{
    const auto pw = plotWidth();
    const auto ph = plotHeight();
    const auto fx = (float) x;
    const auto fy = (float) y;
    // This is the strip of bandHeight pixels just under the plot, across the plot's width, with
    // inclusive edges.
    return fx >= plotLeft && fx <= plotLeft + pw && fy >= plotTop + ph && fy <= plotTop + ph + bandHeight;
}

bool SpectrumDisplay::isOverColumns (int x) const
{
    const auto offset = (float) x - plotLeft;
    // Stays false until the table is built, so hover and tone never read an empty table.
    return offset >= 0.0f && offset <= plotWidth() && ! pixelFrequencies.empty();
}

float SpectrumDisplay::frequencyAtColumn (float offset) const
{
    if (pixelFrequencies.empty())
        return minFrequency;
    // The offset is truncated to a column index. Negatives clamp to 0 and offsets past the end
    // clamp to the last entry; for example, 3.7 reads entry 3.
    const auto index = std::min ((size_t) std::max ((int) offset, 0), pixelFrequencies.size() - 1);
    return pixelFrequencies[index];
}

// Entry i holds min * ratio^(i / pw): entry 0 is minFrequency, and entry pw is maxFrequency when
// pw is whole. There are columns + 1 entries, so the right edge (offset pw) has one. A NaN or
// non-positive width leaves the old table in place.
void SpectrumDisplay::rebuildPixelFrequencies()
{
    const auto pw = plotWidth();
    if (! (pw > 0.0f))
        return;

    ++tableGeneration;
    const auto columns = (int) pw;
    const auto ratio = (double) maxFrequency / (double) minFrequency;
    pixelFrequencies.resize ((size_t) columns + 1);
    for (int i = 0; i <= columns; ++i)
        pixelFrequencies[(size_t) i] = (float) (minFrequency * std::pow (ratio, (double) i / (double) pw));
}

void SpectrumDisplay::buildTicks (std::vector<Tick>& out, float pw) const
{
    out.clear();
    // The 0.01 tolerance keeps a tick that sits exactly on a range edge despite float rounding.
    for (const auto& tick : mainTicks())
        if (tick.frequency >= minFrequency - 0.01f && tick.frequency <= maxFrequency + 0.01f)
            out.push_back (tick);

    const auto zoomed = minFrequency > 10.01f || maxFrequency < 21999.99f;
    // Fill-ins are added only when the main ticks number fewer than 60% of the room, which is
    // taken as at least 2. Example: pw 420 gives room for 10, so the threshold is 6; with 3 main
    // ticks, fill-ins are considered.
    if (! zoomed || (float) out.size() >= 0.6f * std::max (pw / tickSpacingPx, 2.0f))
        return;

    const auto span = std::log10 (maxFrequency / minFrequency);
    const auto offsetOf = [&] (float f) { return pw * std::log10 (f / minFrequency) / span; };

    // Each candidate is checked against every tick kept so far, earlier fill-ins included, so
    // which ones survive depends on the table's ascending order.
    for (const auto& tick : fillInTicks())
    {
        if (tick.frequency < minFrequency || tick.frequency > maxFrequency)
            continue;
        const auto x = offsetOf (tick.frequency);
        const auto crowded =
            std::any_of (out.begin(),
                         out.end(),
                         [&] (const Tick& other) { return std::abs (offsetOf (other.frequency) - x) < tickSpacingPx; });
        if (! crowded)
            out.push_back (tick);
    }
    // Fill-ins were appended after the main ticks, so the list is put back into frequency order.
    std::sort (out.begin(), out.end(), [] (const Tick& a, const Tick& b) { return a.frequency < b.frequency; });
}

std::vector<SpectrumDisplay::Tick> SpectrumDisplay::computeTicks() const
{
    std::vector<Tick> list;
    buildTicks (list, plotWidth());
    return list;
}

juce::String SpectrumDisplay::noteName (float frequency)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (! (frequency > 0.0f))
        return {};

    // Nearest note number with 440 Hz as 69. Example: 261.6 Hz gives log2(0.5946) * 12 ≈ -9, which
    // rounds to 60.
    const auto m = std::round (std::log2 (frequency / 440.0f) * 12.0f + 69.0f);
    // NaN fails this test as well, and the range keeps names[] and the octave in bounds.
    if (! (m >= 0.0f && m <= 127.0f))
        return {};

    const auto note = (int) m;
    // Note 60 gives "C" plus 60 / 12 - 1 = 4, so "C4"; note 0 gives "C-1".
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

juce::String SpectrumDisplay::hoverText() const
{
    // 1234.5 Hz becomes "1.23 kHz"; 440.7 Hz is truncated to "440 Hz".
    const auto frequencyText = hoverFrequency >= 1000.0f ? juce::String (hoverFrequency / 1000.0f, 2) + " kHz"
                                                         : juce::String ((int) hoverFrequency) + " Hz";
    auto text = frequencyText + "  " + juce::String (hoverLevelDb, 1) + " dB";
    const auto note = noteName (hoverFrequency);
    if (note.isNotEmpty())
        text << "  " << note;
    return text;
}
