#pragma once

#include <array>
#include <cstddef>

// The four settings that steer the analysis, each stored as the index of the
// chosen option in button order. This table is their one description: the
// processor's members and state attributes, the parameter strips and the
// analyse tool read it, and the analysis decodes the indices by the names
// below. Nothing is validated: a restored state may store any number, and the
// analysis gives every value a meaning.
namespace AnalysisSettings
{
inline constexpr int maxOptions = 4;

struct Setting
{
    int position; // place in `all`, the order of the state's attributes
    const char* name; // the processor's member and the state's attribute
    const char* captionUtf8; // caption of its parameter strip
    std::array<const char*, maxOptions> texts; // button texts, in index order
    int count; // number of options
    int defaultIndex;
    const char* toolKey; // the analyse tool's option ("--" and this) and its key in JSON and CSV

    // Whether a button shows the value.
    constexpr bool isOption (int value) const { return value >= 0 && value < count; }
};

// The options' indices.
struct MeasureMode
{
    enum : int
    {
        rms,
        peak,
        count
    };
};
struct Weighting
{
    enum : int
    {
        flat,
        a,
        c,
        k,
        count
    };
};
struct Smoothing
{
    enum : int
    {
        off,
        twelfthOctave,
        sixthOctave,
        thirdOctave,
        count
    };
};
struct Response
{
    enum : int
    {
        fast,
        mid,
        slow,
        count
    };
};

inline constexpr Setting measureMode {
    0, "measureMode", "Medici\xc3\xb3n", { "RMS", "Peak" }, MeasureMode::count, MeasureMode::rms, "mode"
};
inline constexpr Setting weighting {
    1, "weighting", "Ponderaci\xc3\xb3n", { "Flat", "A", "C", "K" }, Weighting::count, Weighting::k, "weighting"
};
inline constexpr Setting smoothing {
    2,          "smoothing", "Suavizado", { "Off", "1/12", "1/6", "1/3" }, Smoothing::count, Smoothing::twelfthOctave,
    "smoothing"
};
inline constexpr Setting responseMs {
    3, "responseMs", "Respuesta", { "Fast", "Mid", "Slow" }, Response::count, Response::mid, "response"
};

inline constexpr std::array all { measureMode, weighting, smoothing, responseMs };
inline constexpr int count = (int) all.size();

// Every setting has a text for each index and none beyond, sits at its
// position, defaults to one of its options and has a key in the tool.
constexpr bool isWellFormed (const Setting& s, int position)
{
    for (int i = 0; i < maxOptions; ++i)
        if ((s.texts[(std::size_t) i] != nullptr) != (i < s.count))
            return false;
    return s.position == position && s.isOption (s.defaultIndex) && s.toolKey != nullptr;
}
constexpr bool allWellFormed()
{
    for (int i = 0; i < count; ++i)
        if (! isWellFormed (all[(std::size_t) i], i))
            return false;
    return true;
}
static_assert (allWellFormed());

// The transform's resolution ("Lo" and "Hi" on the switch beside the
// strips): a power of two, set apart from the table's settings.
inline constexpr int lowFftOrder = 12;
inline constexpr int highFftOrder = 13;
inline constexpr int defaultFftOrder = highFftOrder;
} // namespace AnalysisSettings
