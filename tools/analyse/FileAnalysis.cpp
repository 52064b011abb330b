#include "FileAnalysis.h"

#include "DemoSignal.h"
#include "SoundFileDecoder.h"
#include "editor/OrvalenEditor.h"
#include "editor/StereoScope.h"
#include "processor/OrvalenProcessor.h"
#include "processor/StateFormat.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int blockSize = 512;
constexpr double frameSeconds = 0.016;
constexpr double demoSampleRate = 48000.0;
constexpr double demoSeconds = 6.0;

class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        return info;
    }

    juce::int64 position = 0;
};

void applySettings (OrvalenProcessor& p, const ResolvedSettings& s)
{
    p.measureMode.exchange (s.measureMode);
    p.weighting.exchange (s.weighting);
    p.smoothing.exchange (s.smoothing);
    p.responseMs.exchange (s.responseMs);
    p.requestedFftOrder.exchange (s.fftOrder);
}

std::shared_ptr<OrvalenProcessor> makeProcessor (int channels, double rate, const ResolvedSettings& settings)
{
    auto processor = std::make_shared<OrvalenProcessor>();
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (mono);
    }
    applySettings (*processor, settings);
    // The tool reads the curves and the scope as an open editor would.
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
    return std::any_of (slot.peakCurve.begin(), slot.peakCurve.end(), [] (float v) { return v > -88.0f; });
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
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = interleaved[i * channels + ch];
    }
}

// The editor draws the live curve, not the running peak (its "HOLD" is off),
// and the live curve forgets old spectra by at least 2 % a pass: after 1200
// passes their weight is below 3e-11, far under a float's resolution. So a
// picture alone needs only the passes of the last 1200 batches, plus a full
// history before them. Only formats that state their exact length qualify.
juce::int64 firstFrameThePictureNeeds (const SoundFileDecoder& decoder)
{
    constexpr juce::int64 convergencePasses = 1200;
    const auto kind = decoder.container();
    const bool exactLength = kind == Container::wav || kind == Container::rf64 || kind == Container::w64
                             || kind == Container::aiff || kind == Container::caf || kind == Container::flac;
    if (! exactLength || decoder.frames() <= 0)
        return 0;
    const auto needed = convergencePasses * OrvalenProcessor::analysisBatchSize + OrvalenProcessor::historySize;
    // On a batch boundary, so that every pass sees the samples it would have.
    const auto from = std::max<juce::int64> (0, decoder.frames() - needed);
    return from - from % OrvalenProcessor::analysisBatchSize;
}

// Feeds every block that decodes through the processor and the standard meter.
// Returns the frames played.
juce::int64 play (SoundFileDecoder& decoder,
                  OrvalenProcessor& processor,
                  StandardLoudness& standard,
                  const AnalysisRequest& request,
                  FileReport& report)
{
    const int channels = decoder.channels();
    const double rate = decoder.sampleRate();
    PlayingHead head;
    processor.setPlayHead (&head);

    std::vector<float> interleaved ((size_t) (blockSize * channels));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const bool analyse = request.curves || request.picture;
    const juce::int64 analyseFrom = request.curves ? 0 : firstFrameThePictureNeeds (decoder);
    bool skipping = analyseFrom > 0;
    const double expected = (double) std::max<std::int64_t> (decoder.frames(), 1);
    juce::int64 position = 0;
    juce::int64 nextFrame = 0;
    int frameCount = 0;

    for (;;)
    {
        const int n = (int) decoder.read (interleaved.data(), (size_t) blockSize);
        if (n == 0)
            break;
        deinterleave (interleaved.data(), channels, n, buffer);
        standard.add (interleaved.data(), (size_t) n);

        head.position = position;
        processor.processBlock (buffer, midi);
        report.plugin.highestMomentaryLufs =
            std::max (report.plugin.highestMomentaryLufs, processor.momentaryLufs.load());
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
                    advanceScope (processor, report.scope);
        }
        if (request.progress)
            request.progress (std::min (0.99, (double) position / expected));
    }
    processor.setPlayHead (nullptr);
    return position;
}

std::optional<Truncation> truncationOf (const SoundFileDecoder& decoder, juce::int64 framesPlayed)
{
    const auto& chunk = decoder.dataChunk();
    if (! chunk.has_value() || ! chunk->truncated())
        return std::nullopt;
    if (chunk->bytesPerSecond > 0.0)
        return Truncation { (double) chunk->declaredBytes / chunk->bytesPerSecond,
                            (double) chunk->presentBytes / chunk->bytesPerSecond };
    const double data = (double) framesPlayed / decoder.sampleRate();
    const double header = chunk->presentBytes > 0 ? data * (double) chunk->declaredBytes / (double) chunk->presentBytes
                                                  : std::numeric_limits<double>::quiet_NaN();
    return Truncation { header, data };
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

FileReport analyseBytes (const std::string& input, const InputBytes& bytes, const AnalysisRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    FileReport report;
    report.input = input;

    SoundFileDecoder decoder;
    if (! decoder.open (bytes.data(), bytes.size(), report.error))
        return report;
    report.format = containerName (decoder.container());
    report.sampleRate = (int) decoder.sampleRate();
    report.channels = decoder.channels();

    auto processor = makeProcessor (report.channels, report.sampleRate, request.settings);
    StandardLoudness standard (report.sampleRate, std::vector<double> ((std::size_t) report.channels, 1.0));
    if (request.steps)
        standard.setStepListener ([&report] (const LoudnessStep& step) { report.steps.push_back (step); });
    const auto frames = play (decoder, *processor, standard, request, report);

    report.seconds = (double) frames / decoder.sampleRate();
    report.truncation = truncationOf (decoder, frames);
    if (frames == 0)
    {
        report.error = report.truncation.has_value() ? truncationText (*report.truncation) + "; no audio to analyse"
                                                     : "no audio decodes from this " + report.format + " file";
        return report;
    }

    collectReadouts (*processor, report.plugin);
    report.standard = standard.finish();
    if (request.gatingBlocks)
        report.gatingBlocks = standard.gatingBlocks();
    if (request.curves)
        report.curves = storedCurves (*processor);
    if (request.picture)
        report.processor = std::move (processor);

    report.elapsedSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return report;
}

InputBytes demoSignalBytes()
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
    return InputBytes (std::vector<std::uint8_t> (data, data + block.getSize()));
}

std::vector<std::uint8_t> paintEditorPicture (FileReport& report, int width, int height)
{
    if (report.processor == nullptr)
        return {};
    auto& processor = *report.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (width, height);
    if (auto* orvalen = dynamic_cast<OrvalenEditor*> (editor.get()))
    {
        auto& scope = orvalen->getStereoScope();
        std::copy (std::begin (report.scope.smoothed), std::end (report.scope.smoothed), scope.smoothedSectors);
        for (int m = 0; m < 4; ++m)
            std::copy (std::begin (report.scope.held[m]), std::end (report.scope.held[m]), scope.heldSectors[m]);
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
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
                      std::optional<int> measureMode,
                      std::optional<int> weighting,
                      std::optional<int> smoothing,
                      std::optional<int> responseMs,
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
        resolved = { scratch.measureMode.load(),
                     scratch.weighting.load(),
                     scratch.smoothing.load(),
                     scratch.responseMs.load(),
                     scratch.requestedFftOrder.load() };
    }
    resolved.measureMode = measureMode.value_or (resolved.measureMode);
    resolved.weighting = weighting.value_or (resolved.weighting);
    resolved.smoothing = smoothing.value_or (resolved.smoothing);
    resolved.responseMs = responseMs.value_or (resolved.responseMs);
    resolved.fftOrder = fftOrder.value_or (resolved.fftOrder);
    settings = resolved;
    return true;
}
