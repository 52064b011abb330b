#pragma once

#include "DeliveryTarget.h"
#include "Normaliser.h"
#include "StandardLoudness.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/CurveSlot.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/ScopeSectors.h"
#include "reading/AudioReader.h"
#include "reading/ChannelLayout.h"
#include "reading/InputSource.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OrvalenProcessor;

// The settings a run applies to every file, as the processor's option indices.
struct ResolvedSettings
{
    // Per analysis setting, in AnalysisSettings::all order.
    std::array<int, AnalysisSettings::count> values = defaults();
    int fftOrder = AnalysisSettings::defaultFftOrder;

    static constexpr std::array<int, AnalysisSettings::count> defaults()
    {
        std::array<int, AnalysisSettings::count> v {};
        for (const auto& s : AnalysisSettings::all)
            v[(size_t) s.position] = s.defaultIndex;
        return v;
    }
};

// The editor's four read-outs at the end of playback and the highest "M" seen;
// LoudnessReadings::none or below is no reading ("--" in the editor).
struct PluginReadouts
{
    float truePeakDb = LoudnessReadings::none;
    float rmsDb = LoudnessReadings::none;
    float momentaryLufs = LoudnessReadings::none;
    float integratedLufs = LoudnessReadings::none;
    float highestMomentaryLufs = LoudnessReadings::none;
};

struct Truncation
{
    double headerSeconds; // NaN when the header's length cannot be told in time
    double dataSeconds;
};

// "truncated: header 3.00 s, data 1.50 s"
std::string truncationText (const Truncation& truncation);

// "2 non-finite samples (Inf or NaN), the first at 1.250 s"
std::string nonFiniteText (std::int64_t count, double firstSeconds);

// The stereo scope's smoothing as the editor's paints leave it: the live slot's
// smoothed sectors and every slot's held outline.
struct ScopeSmoothing
{
    static constexpr int numSectors = ScopeSectors::numSectors;
    float smoothed[numSectors] {};
    float held[numCurveSlots][numSectors] {};
};

struct SlotCurve
{
    int slot; // 0 to 3
    std::vector<float> live, peak; // dB per FFT bin
};

// One channel measured on its own (--per-channel).
struct ChannelFigures
{
    std::string label;
    double weight;
    double samplePeakDbfs, truePeakDbtp, integratedLufs;
};

struct FileReport
{
    std::string input; // as given on the command line; empty for the demo signal
    std::string error; // set when the file could not be analysed at all
    bool usageError = false; // the error is an option that does not fit the file (--dual-mono on stereo)
    std::string format;
    std::string codec; // where the container may carry several; else empty
    std::string decoder; // "libsndfile" or "FFmpeg"
    int audioStream = 0; // from 0
    int audioStreams = 1;
    std::vector<int> tracks; // the channels picked with --tracks, from 0; empty: all
    bool tracksAcrossStreams = false; // the tracks are counted over every audio stream
    int sampleRate = 0;
    int channels = 0;
    ChannelLayout layout;
    bool dualMono = false; // a mono file counted as two identical channels
    double seconds = 0.0; // what decoded and was analysed
    // The length the file's header or stream states; nothing when it does not say.
    std::optional<double> declaredSeconds;
    // Inf and NaN samples (measured as silence) and where the first lies.
    std::int64_t nonFiniteSamples = 0;
    double firstNonFiniteSeconds = 0.0;
    std::optional<Truncation> truncation;
    PluginReadouts plugin;
    // The plug-in's output was asked for (its read-outs, a picture or curves).
    bool pluginAsked = false;
    // Why the plug-in did not play the file (not asked for, or it takes mono
    // or stereo); empty when it did.
    std::string pluginSkipped;
    StandardFigures standard;
    std::vector<double> weights; // of each channel in the standard figures
    std::vector<ChannelFigures> perChannel; // when asked for
    std::vector<SlotCurve> curves;
    double elapsedSeconds = 0.0;
    std::vector<LoudnessStep> steps; // every 100 ms, when asked for
    GatingBlocks gatingBlocks; // kept for the album, when asked for
    std::optional<DeliveryTarget> target;
    std::optional<TargetVerdict> verdict; // with target
    std::optional<NormalisedCopy> normalised; // with --normalise

    // Kept for the picture, which is painted later on the message thread.
    std::shared_ptr<OrvalenProcessor> processor;
    ScopeSmoothing scope;

    bool failed() const { return ! error.empty(); }
};

struct AnalysisRequest
{
    ResolvedSettings settings;
    bool plugin = false; // the plug-in's read-outs; curves and a picture play it too
    bool curves = false;
    bool picture = false;
    bool dualMono = false;
    bool perChannel = false;
    ReadRequest read; // stream, tracks and layout
    bool steps = false; // keep the loudness of every 100 ms
    bool gatingBlocks = false; // keep the blocks for pooling with other files
    // Called at each 16 ms frame of audio instead of taking the scope's
    // smoothing step; a test paints a real editor there to compare.
    std::function<void (OrvalenProcessor&)> onFrame;
    std::function<void (double)> progress;
};

// Measures the standard figures of decoded audio. When the plug-in's output is
// asked for, also plays it through a fresh processor as a host would
// (transport playing, 512-sample blocks) and runs the spectrum analysis in
// step with it when curves or a picture are wanted. The plug-in takes mono and
// stereo; more channels get the standard figures alone. Runs on any thread;
// nothing in it touches the message thread.
FileReport analyseInput (const std::string& input, InputSource& source, const AnalysisRequest& request);

// A few seconds of the built-in demo signal as a WAV file.
std::vector<std::uint8_t> demoSignalWav();

// The one-line reason the plug-in's read-outs, --png and --curve are missing
// for a file of that many channels.
std::string pluginChannelsReason (int channels);

// The reason the plug-in's read-outs are missing when nothing asked for them.
std::string pluginNotAskedReason();

// Processors analyseInput has made in this process so far: the standard
// figures alone must cost none.
std::int64_t processorsMade();

// Paints the editor of an analysed file at the given size and returns it as
// PNG bytes. Must run on the message thread.
std::vector<std::uint8_t> paintEditorPicture (FileReport& report, int width, int height);

// Applies a saved state block (if any) and then the options chosen (per
// setting in AnalysisSettings::all order), as the tool does before analysing;
// false when the block is not one the plug-in would load.
bool resolveSettings (const std::vector<std::uint8_t>* stateBlock,
                      const std::array<std::optional<int>, AnalysisSettings::count>& chosen,
                      std::optional<int> fftOrder,
                      ResolvedSettings& settings);
