#include "FileAnalysis.h"

#include "DemoSignal.h"
#include "TransportPlayHead.h"
#include "editor/EditorSize.h"
#include "editor/OrvalenEditor.h"
#include "editor/SpectrumCurveRenderer.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"
#include "processor/StateFormat.h"
#include "reading/AudioReader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int blockSize = 512;
// Decoded at once, then played in the host's blocks: fewer calls into the
// decoder, the same blocks for the processor.
constexpr int framesPerRead = 16 * blockSize;
constexpr double frameSeconds = 0.016;
constexpr double demoSampleRate = 48000.0;
constexpr double demoSeconds = 6.0;

void applySettings (OrvalenProcessor& p, const ResolvedSettings& s)
{
    for (const auto& setting : AnalysisSettings::all)
        p.setting (setting).exchange (s.values[(size_t) setting.position]);
    p.requestedFftOrder.exchange (s.fftOrder);
}

std::atomic<std::int64_t> processorCount { 0 };

std::shared_ptr<OrvalenProcessor> makeProcessor (int channels, double rate, const AnalysisRequest& request)
{
    processorCount.fetch_add (1);
    auto processor = std::make_shared<OrvalenProcessor>();
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (mono);
    }
    applySettings (*processor, request.settings);
    // A picture reads the scope as an open editor would; without one the
    // processor skips the scope's capture, which nothing else reads.
    if (request.picture)
        processor->addViewer();
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    // The analysis runs in step with the blocks below, so that the curves and
    // the picture do not depend on how the threads happened to be scheduled.
    processor->stopThread (3000);
    return processor;
}

void advanceScope (const OrvalenProcessor& processor, ScopeSmoothing& scope)
{
    const int selected = processor.selectedSlot.load();
    if (selected < 0 || selected >= numCurveSlots || ! processor.curveSlots[(size_t) selected].visible.load())
    {
        std::fill (std::begin (scope.smoothed), std::end (scope.smoothed), 0.0f);
        return;
    }
    StereoScope::advanceSmoothing (processor.scopeSectors, scope.smoothed, scope.held[selected]);
}

// A slot holds a curve when its peak rises to where the display starts drawing.
bool holdsCurve (const CurveSlot& slot)
{
    return std::any_of (slot.peakCurve.begin(),
                        slot.peakCurve.end(),
                        [] (float v) { return v > SpectrumCurveRenderer::drawThresholdDb; });
}

std::vector<SlotCurve> storedCurves (OrvalenProcessor& processor)
{
    std::vector<SlotCurve> curves;
    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = processor.curveSlots[(size_t) i];
        const juce::ScopedLock sl (slot.lock);
        if (holdsCurve (slot))
            curves.push_back ({ i, slot.curve, slot.peakCurve });
    }
    return curves;
}

void deinterleave (const float* interleaved, int channels, int n, juce::AudioBuffer<float>& buffer)
{
    buffer.setSize (channels, n, false, false, true);
    if (channels == 1)
    {
        std::copy (interleaved, interleaved + n, buffer.getWritePointer (0));
        return;
    }
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

// The editor draws the live curve, not the running peak (its "HOLD" is off),
// and the live curve forgets old spectra by at least 2 % a pass: after 1200
// passes their weight is below 3e-11, far under a float's resolution. So a
// picture alone needs only the passes of the last 1200 batches, plus a full
// history before them. Only formats that state their exact length qualify,
// and only from a file: a stream's length is not known before its end.
juce::int64 firstFrameThePictureNeeds (const AudioReader& decoder)
{
    constexpr juce::int64 convergencePasses = 1200;
    const auto kind = decoder.container();
    const bool exactLength = kind == Container::wav || kind == Container::rf64 || kind == Container::w64
                             || kind == Container::aiff || kind == Container::caf || kind == Container::flac;
    const auto frames = decoder.frames().value_or (0);
    if (! exactLength || frames <= 0)
        return 0;
    const auto needed = convergencePasses * OrvalenProcessor::analysisBatchSize + OrvalenProcessor::historySize;
    // On a batch boundary, so that every pass sees the samples it would have.
    const auto from = std::max<juce::int64> (0, frames - needed);
    return from - from % OrvalenProcessor::analysisBatchSize;
}

// Plays decoded audio through the processor in the host's blocks, with the
// spectrum passes and the editor's frames in step.
class Player
{
public:
    Player (OrvalenProcessor& p, const AnalysisRequest& r, const AudioReader& decoder, FileReport& report)
        : processor (p)
        , request (r)
        , rate (decoder.sampleRate())
        , scope (report.scope)
        , highestMomentary (report.plugin.highestMomentaryLufs)
        , buffer (decoder.channels(), blockSize)
        , analyse (r.curves || r.picture)
        , analyseFrom (r.curves ? 0 : firstFrameThePictureNeeds (decoder))
        , skipping (analyseFrom > 0)
    {
        processor.setPlayHead (&head);
    }

    ~Player() { processor.setPlayHead (nullptr); }

    void play (const float* interleaved, int frames)
    {
        const int channels = buffer.getNumChannels();
        for (int start = 0; start < frames; start += blockSize)
        {
            const int n = std::min (blockSize, frames - start);
            deinterleave (interleaved + (std::size_t) start * (std::size_t) channels, channels, n, buffer);
            playBlock (n);
        }
    }

private:
    void playBlock (int n)
    {
        head.position = position;
        processor.processBlock (buffer, midi);
        highestMomentary = std::max (highestMomentary, processor.momentaryLufs.load());
        position += n;

        if (skipping && position >= analyseFrom)
        {
            // What waited in the ring is dropped, as a host's ring drops what
            // the analysis does not take in time.
            processor.analysisFifoRead.exchange (processor.analysisFifoWrite.load());
            skipping = false;
        }
        if (analyse && ! skipping)
            while (processor.runAnalysisStep())
            {
            }
        if (request.picture)
        {
            // A paint every 16 ms of audio, as the editor's repaint timer.
            for (; nextFrame <= position; nextFrame = (juce::int64) std::llround (++frameCount * frameSeconds * rate))
                if (request.onFrame)
                    request.onFrame (processor);
                else
                    advanceScope (processor, scope);
        }
    }

    OrvalenProcessor& processor;
    const AnalysisRequest& request;
    const double rate;
    ScopeSmoothing& scope;
    float& highestMomentary;
    TransportPlayHead head { true };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const bool analyse;
    const juce::int64 analyseFrom;
    bool skipping;
    juce::int64 position = 0;
    juce::int64 nextFrame = 0;
    int frameCount = 0;
};

// Each channel's own figures, measured alongside the programme when asked for.
class ChannelMeters
{
public:
    ChannelMeters (double rate, int channels, bool wanted)
    {
        if (! wanted)
            return;
        for (int c = 0; c < channels; ++c)
            meters.push_back (std::make_unique<StandardLoudness> (rate, std::vector<double> { 1.0 }));
    }

    void add (const float* interleaved, std::size_t frames)
    {
        const auto channels = meters.size();
        if (channels == 0)
            return;
        single.resize (frames);
        for (std::size_t c = 0; c < channels; ++c)
        {
            for (std::size_t i = 0; i < frames; ++i)
                single[i] = interleaved[i * channels + c];
            meters[c]->add (single.data(), frames);
        }
    }

    std::vector<ChannelFigures> finish (const ChannelLayout& layout, const std::vector<double>& weights) const
    {
        std::vector<ChannelFigures> figures;
        const auto labels = layout.labels();
        for (std::size_t c = 0; c < meters.size(); ++c)
        {
            const auto f = meters[c]->finish();
            figures.push_back ({ c < labels.size() ? labels[c] : std::to_string (c + 1),
                                 c < weights.size() ? weights[c] : 1.0,
                                 f.samplePeakDbfs,
                                 f.truePeakDbtp,
                                 f.integratedLufs });
        }
        return figures;
    }

private:
    std::vector<std::unique_ptr<StandardLoudness>> meters;
    std::vector<float> single;
};

// Reads until the buffer is full or the input ends, so that the blocks played
// do not depend on where a decoder happened to stop a read.
std::size_t readFull (AudioReader& decoder, float* interleaved, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames)
    {
        const auto got = decoder.read (interleaved + done * (std::size_t) decoder.channels(), frames - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Inf and NaN have every exponent bit set; testing the bits, not calling
// isfinite, keeps the loop vectorised at the speed of the copy beside it.
std::size_t countNonFinite (const float* samples, std::size_t count)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found += (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }
    return found;
}

// Feeds everything that decodes through the processor (when it takes the
// channels) and the standard meter. Returns the frames read.
juce::int64 play (AudioReader& decoder,
                  InputSource& source,
                  OrvalenProcessor* processor,
                  StandardLoudness& standard,
                  ChannelMeters& channelMeters,
                  const AnalysisRequest& request,
                  FileReport& report)
{
    std::optional<Player> player;
    if (processor != nullptr)
        player.emplace (*processor, request, decoder, report);

    std::vector<float> interleaved ((std::size_t) framesPerRead * (std::size_t) decoder.channels()), doubled;
    // Progress counts the bytes read, which a stream's made-up length cannot give.
    const auto length = source.knownLength();
    juce::int64 frames = 0;
    for (;;)
    {
        const auto got = readFull (decoder, interleaved.data(), (std::size_t) framesPerRead);
        if (got == 0)
            break;
        const auto samples = got * (std::size_t) decoder.channels();
        if (const auto bad = countNonFinite (interleaved.data(), samples); bad > 0)
        {
            if (report.nonFiniteSamples == 0)
            {
                const auto first = (std::size_t) (std::find_if_not (interleaved.data(),
                                                                    interleaved.data() + samples,
                                                                    [] (float v) { return std::isfinite (v); })
                                                  - interleaved.data());
                report.firstNonFiniteSeconds =
                    (double) (frames + (juce::int64) (first / (std::size_t) decoder.channels())) / decoder.sampleRate();
            }
            report.nonFiniteSamples += (std::int64_t) bad;
        }
        if (report.dualMono)
        {
            // Two identical channels, the way some deliveries count a mono programme.
            doubled.resize (2 * got);
            for (std::size_t i = 0; i < got; ++i)
                doubled[2 * i] = doubled[2 * i + 1] = interleaved[i];
            standard.add (doubled.data(), got);
        }
        else
            standard.add (interleaved.data(), got);
        channelMeters.add (interleaved.data(), got);
        if (player.has_value())
            player->play (interleaved.data(), (int) got);
        frames += (juce::int64) got;
        if (request.progress && length.has_value() && *length > 0)
            request.progress (std::min (0.99, (double) source.tell() / (double) *length));
    }
    return frames;
}

std::optional<Truncation> truncationOf (const AudioReader::Length& length)
{
    if (! length.truncated)
        return std::nullopt;
    return Truncation { length.headerSeconds, length.dataSeconds };
}

void collectReadouts (const OrvalenProcessor& processor, PluginReadouts& readouts)
{
    readouts.truePeakDb = processor.truePeakDb.load();
    readouts.rmsDb = processor.rmsDb.load();
    readouts.momentaryLufs = processor.momentaryLufs.load();
    readouts.integratedLufs = processor.integratedLufs.load();
}
} // namespace

std::string truncationText (const Truncation& t)
{
    const auto seconds = [] (double s)
    {
        char text[32];
        std::snprintf (text, sizeof (text), std::isfinite (s) ? "%.2f s" : "? s", s);
        return std::string (text);
    };
    return "truncated: header " + seconds (t.headerSeconds) + ", data " + seconds (t.dataSeconds);
}

std::string nonFiniteText (std::int64_t count, double firstSeconds)
{
    char first[48];
    std::snprintf (first, sizeof (first), "%.3f s", firstSeconds);
    return std::to_string (count) + (count == 1 ? " non-finite sample" : " non-finite samples")
           + " (Inf or NaN), the first at " + first;
}

std::string pluginChannelsReason (int channels)
{
    return "the plug-in takes mono or stereo; this file has " + std::to_string (channels) + " channels";
}

std::string pluginNotAskedReason()
{
    return "not asked for: --plugin (or --png, --curve, --state, a setting option) plays the file through the "
           "plug-in for its read-outs";
}

std::int64_t processorsMade() { return processorCount.load(); }

FileReport analyseInput (const std::string& input, InputSource& source, const AnalysisRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    FileReport report;
    report.input = input;

    AudioReader decoder;
    if (! decoder.open (source, request.read, report.error))
        return report;
    report.format = decoder.format();
    report.codec = decoder.codec();
    report.decoder = decoder.decoderName();
    report.audioStream = decoder.audioStream();
    report.audioStreams = decoder.audioStreams();
    report.tracks = request.read.tracks;
    report.tracksAcrossStreams = ! report.tracks.empty() && ! request.read.stream.has_value();
    report.sampleRate = (int) decoder.sampleRate();
    report.channels = decoder.channels();
    report.layout = decoder.layout();
    if (request.dualMono && report.channels != 1)
    {
        report.error =
            "--dual-mono counts a mono file twice; this input has " + std::to_string (report.channels) + " channels";
        report.usageError = true;
        return report;
    }
    report.dualMono = request.dualMono;
    report.weights = report.dualMono ? std::vector<double> { 1.0, 1.0 } : report.layout.weights();

    // The plug-in's meter costs more than the standard one: it plays only for
    // what it alone gives.
    report.pluginAsked = request.plugin || request.curves || request.picture;
    std::shared_ptr<OrvalenProcessor> processor;
    if (report.channels > 2)
        report.pluginSkipped = pluginChannelsReason (report.channels);
    else if (! report.pluginAsked)
        report.pluginSkipped = pluginNotAskedReason();
    else
        processor = makeProcessor (report.channels, report.sampleRate, request);

    StandardLoudness standard (decoder.sampleRate(), report.weights);
    ChannelMeters channelMeters (decoder.sampleRate(), report.channels, request.perChannel);
    if (request.steps)
        standard.setStepListener ([&report] (const LoudnessStep& step) { report.steps.push_back (step); });
    const auto frames = play (decoder, source, processor.get(), standard, channelMeters, request, report);

    report.seconds = (double) frames / decoder.sampleRate();
    const auto length = decoder.finish (frames);
    report.declaredSeconds = length.declaredSeconds;
    report.truncation = truncationOf (length);
    if (! source.failure().empty())
    {
        report.error = "cannot be read to its end: " + source.failure();
        return report;
    }
    if (frames == 0)
    {
        report.error = report.truncation.has_value() ? truncationText (*report.truncation) + "; no audio to analyse"
                                                     : "no audio decodes from this " + report.format + " file";
        return report;
    }

    if (processor != nullptr)
        collectReadouts (*processor, report.plugin);
    report.standard = standard.finish();
    report.perChannel = channelMeters.finish (report.layout, report.weights);
    if (request.gatingBlocks)
        report.gatingBlocks = standard.gatingBlocks();
    if (request.curves && processor != nullptr)
        report.curves = storedCurves (*processor);
    if (request.picture)
        report.processor = std::move (processor);

    report.elapsedSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return report;
}

std::vector<std::uint8_t> demoSignalWav()
{
    const auto demo = makeDemoSignal (demoSampleRate, demoSeconds);
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), demoSampleRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples());
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}

std::vector<std::uint8_t> paintEditorPicture (FileReport& report, int width, int height)
{
    if (report.processor == nullptr)
        return {};
    auto& processor = *report.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // The editor lays itself out no larger than 1200 x 870; a larger picture
    // shows it drawn at a higher scale, as on a HiDPI screen, filling the picture.
    const auto scale =
        juce::jmax (1.0f, (float) width / (float) EditorSize::maxWidth, (float) height / (float) EditorSize::maxHeight);
    editor->setSize (juce::roundToInt ((float) width / scale), juce::roundToInt ((float) height / scale));
    if (auto* orvalen = dynamic_cast<OrvalenEditor*> (editor.get()))
    {
        auto& scope = orvalen->getStereoScope();
        std::copy (std::begin (report.scope.smoothed), std::end (report.scope.smoothed), scope.smoothedSectors);
        for (int m = 0; m < numCurveSlots; ++m)
            std::copy (std::begin (report.scope.held[m]), std::end (report.scope.held[m]), scope.heldSectors[m]);
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        if (scale > 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
        editor->paintEntireComponent (g, true);
    }
    editor.reset();

    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        return {};
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return std::vector<std::uint8_t> (data, data + out.getDataSize());
}

bool resolveSettings (const std::vector<std::uint8_t>* stateBlock,
                      const std::array<std::optional<int>, AnalysisSettings::count>& chosen,
                      std::optional<int> fftOrder,
                      ResolvedSettings& settings)
{
    ResolvedSettings resolved;
    if (stateBlock != nullptr)
    {
        if (stateBlock->size() > (size_t) std::numeric_limits<int>::max()
            || StateFormat::parseStateBlock (stateBlock->data(), (int) stateBlock->size()) == nullptr)
            return false;
        OrvalenProcessor scratch;
        scratch.stopThread (3000);
        scratch.setStateInformation (stateBlock->data(), (int) stateBlock->size());
        for (const auto& setting : AnalysisSettings::all)
            resolved.values[(size_t) setting.position] = scratch.setting (setting).load();
        resolved.fftOrder = scratch.requestedFftOrder.load();
    }
    for (size_t i = 0; i < chosen.size(); ++i)
        resolved.values[i] = chosen[i].value_or (resolved.values[i]);
    resolved.fftOrder = fftOrder.value_or (resolved.fftOrder);
    settings = resolved;
    return true;
}
