/*
 * Builds the processor and keeps its shared state consistent across its life: the constructor
 * resets the readings, curve slots and buffers, then starts the analysis thread last, once
 * everything it reads exists. prepareToPlay rebuilds the FFT objects for the new rate and empties
 * the ring and history under fftLock, the lock the analysis thread holds while it reads them. The
 * destructor ends that thread before any member goes away. setting() maps an entry of the settings
 * table onto its atomic member through a table of member pointers.
 */
#include "processor/OrvalenProcessor.h"

#include "analysis/FallbackSampleRate.h"
#include "editor/OrvalenEditor.h"
#include "processor/StateFormat.h"

#include <iterator>
#include <thread>

namespace
{
constexpr int destructorStopTimeoutMs = 3000;
constexpr int destructorEndSpinMs = 5;
// The level every curve point holds before any analysis has written it.
constexpr float emptyCurveDb = -90.0f;

// The members of the settings, in the order of AnalysisSettings::all.
constexpr std::atomic<int> OrvalenProcessor::*settingMembers[] = { &OrvalenProcessor::measureMode,
                                                                   &OrvalenProcessor::weighting,
                                                                   &OrvalenProcessor::smoothing,
                                                                   &OrvalenProcessor::responseMs };
// Keeps the member table as long as the settings table, so a setting added to one but not the
// other fails to compile.
static_assert (std::size (settingMembers) == AnalysisSettings::all.size());
} // namespace

OrvalenProcessor::OrvalenProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , juce::Thread ("KLA_FFT_Thread")
{
    loudnessMeter = std::make_unique<LoudnessMeter>();

    truePeakDb.store (LoudnessReadings::none);
    rmsDb.store (LoudnessReadings::none);
    momentaryLufs.store (LoudnessReadings::none);
    integratedLufs.store (LoudnessReadings::none);
    for (auto& sector : scopeSectors)
        sector.store (0.0f, std::memory_order_relaxed);

    for (int i = 0; i < numCurveSlots; ++i)
    {
        auto& slot = curveSlots[(size_t) i];
        slot.visible.store (true);
        slot.selected.store (i == 0);
        slot.clearRequest.store (false);
        slot.scopeClearRequest.store (false);
        // Each slot's curve and peak curve start as 4096 points at emptyCurveDb.
        slot.curve.assign (4096, emptyCurveDb);
        slot.peakCurve.assign (4096, emptyCurveDb);
    }

    analysisFifo.assign ((size_t) analysisFifoSize, 0.0f);
    chunkBuffer.assign ((size_t) historySize, 0.0f);
    sampleHistory.assign ((size_t) historySize, 0.0f);

    // The listener is added before the thread starts, so any later exit signal wakes the analysis
    // thread's sleep.
    juce::Thread::addListener (&exitWaker);
    startThread (juce::Thread::Priority::normal);
}

// stopThread alone polls for the end in 2 ms steps, which adds up when a host
// deletes many instances at once; waking the thread and waiting for its own
// end signal lets it go within microseconds.
OrvalenProcessor::~OrvalenProcessor()
{
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        // Waits up to 3000 ms for the event run() sets as it returns.
        analysisThreadEnded.wait (destructorStopTimeoutMs);
        // The event fires just before the thread counts as ended, so this yields for up to 5 ms
        // more until isThreadRunning turns false.
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) destructorEndSpinMs;
        while (isThreadRunning() && juce::Time::getMillisecondCounter() < giveUp)
            std::this_thread::yield();
    }
    // Still called in case either wait ran out.
    stopThread (destructorStopTimeoutMs);
    // Removed only after the thread has been stopped, so no exit signal can reach a listener that
    // is going away.
    juce::Thread::removeListener (&exitWaker);
}

std::atomic<int>& OrvalenProcessor::setting (const AnalysisSettings::Setting& s)
{
    // The setting's position indexes the member table; for example, position 1 selects this
    // object's weighting.
    return this->*settingMembers[(size_t) s.position];
}

const std::atomic<int>& OrvalenProcessor::setting (const AnalysisSettings::Setting& s) const
{
    return this->*settingMembers[(size_t) s.position];
}

void OrvalenProcessor::wakeAnalysisThread() { analysisWake.wake(); }

void OrvalenProcessor::addViewer()
{
    viewers.fetch_add (1);
    wakeAnalysisThread();
}

void OrvalenProcessor::removeViewer() { viewers.fetch_sub (1); }

const juce::String OrvalenProcessor::getName() const { return "KLV Lumaspan"; }

void OrvalenProcessor::releaseResources() {}

double OrvalenProcessor::getTailLengthSeconds() const { return 0.0; }

bool OrvalenProcessor::acceptsMidi() const { return false; }

bool OrvalenProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* OrvalenProcessor::createEditor() { return new OrvalenEditor (*this); }

bool OrvalenProcessor::hasEditor() const { return true; }

int OrvalenProcessor::getNumPrograms() { return 1; }

int OrvalenProcessor::getCurrentProgram() { return 0; }

void OrvalenProcessor::setCurrentProgram (int) {}

// Hosts list the single program in a "Factory Presets" list, where every entry
// needs a name.
const juce::String OrvalenProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }

void OrvalenProcessor::changeProgramName (int, const juce::String&) {}

bool OrvalenProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The input must match the output: mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == output;
}

void OrvalenProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Emptied first so the block holds this state alone.
    destData.reset();
    copyXmlToBinary (*StateFormat::createStateXml (*this), destData);
}

void OrvalenProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    StateFormat::applyState (*this, data, sizeInBytes);
}

void OrvalenProcessor::setUpFft (int order)
{
    currentFftOrder = order;
    adoptedFftOrder.store (order);
    // Order 13, for example, gives 8192 points and an fftData of 16384 floats.
    fftSize = 1 << order;
    fft = std::make_unique<RealFft> (order);
    window = std::make_unique<juce::dsp::WindowingFunction<float>> (
        (size_t) fftSize, juce::dsp::WindowingFunction<float>::blackmanHarris, true, 0.0f);
    windowTable = SpectrumAnalysis::windowTable (*window, fftSize);
    fftData.assign ((size_t) (2 * fftSize), 0.0f);
    // Forgets the last silent pass, so the next pass is not taken as unchanged from one made at
    // another size.
    lastSilentPass = {};
}

void OrvalenProcessor::prepareToPlay (double sampleRate, int)
{
    {
        // The analysis thread reads the rate, the FFT objects, the ring and
        // the history under this lock.
        const juce::ScopedLock sl (fftLock);
        preparedSampleRate = sampleRate;
        pacingSampleRate.store (sampleRate);
        setUpFft (servedFftOrder (requestedFftOrder.load()));
    }

    // A host may pass a rate of 0; the fallback rate keeps q finite. At 48000 Hz, q is about
    // 0.000262 and the coefficient about 0.99974.
    const double fs = sampleRate > 0.0 ? sampleRate : analysisFallbackSampleRate;
    const auto q = (float) (4.0 * juce::MathConstants<double>::pi / fs);
    dcCoefficient = 1.0f - q;
    // Cleared so the filter carries no memory of the previous stream into the new one.
    dcPrevInput = 0.0f;
    dcPrevOutput = 0.0f;

    {
        const juce::ScopedLock sl (fftLock);
        std::fill (analysisFifo.begin(), analysisFifo.end(), 0.0f);
        std::fill (sampleHistory.begin(), sampleHistory.end(), 0.0f);
        // Bumped together with the emptying, so the analysis thread can tell the history was
        // cleared. Setting read and write to 0 leaves the ring empty.
        ++historyGeneration;
        analysisFifoWrite.store (0);
        analysisFifoRead.store (0);
    }

    loudnessMeter->prepare (sampleRate);

    std::fill (std::begin (scopeCaptureLeft), std::end (scopeCaptureLeft), 0.0f);
    std::fill (std::begin (scopeCaptureRight), std::end (scopeCaptureRight), 0.0f);
    scopeCapturePos = 0;
    // Any pending reset is dropped because the capture was just cleared.
    scopeResetRequest.store (false);

    // Restarts the analysis thread if it was stopped, for example by stopThread.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

// The host's factory entry point; the host takes ownership of the new processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrvalenProcessor(); }
