#pragma once

#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisWake.h"
#include "analysis/AuditionTone.h"
#include "analysis/CurveSlot.h"
#include "analysis/FallbackSampleRate.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/RealFft.h"
#include "analysis/ScopeSectors.h"
#include "analysis/SpectrumAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The plug-in: identity, buses, all analysis state, the audio-thread block
// step, and the analysis thread "KLA_FFT_Thread" (this object's Thread base).
// The editor and its components read and write the public members directly.
class OrvalenProcessor : public juce::AudioProcessor, public juce::Thread
{
public:
    OrvalenProcessor();
    ~OrvalenProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void run() override;

    // One iteration of the analysis loop: adopts a new resolution, then runs
    // one pass when a full batch waits. Returns false when it found too few
    // samples. run() calls it; tests drive it directly after stopThread.
    bool runAnalysisStep();
    // Up to `passes` passes over as many batches, with one move of the
    // history for all; each pass reads the window that ended with its batch,
    // so the results are those of as many runAnalysisStep calls. A group
    // takes at most as many batches as the history holds windows for (9 at
    // 8192 points, 13 at 4096). Returns the batches taken, 0 when fewer than
    // two wait (runAnalysisStep deals with one).
    int runAnalysisGroup (int passes);

    static constexpr int scopeCaptureSize = ScopeSectors::captureSize;
    static constexpr int numScopeSectors = ScopeSectors::numSectors;
    static constexpr int historySize = 16384;
    static constexpr int analysisBatchSize = 1024;

    // Analysis settings: the index of the chosen option in button order.
    std::atomic<int> measureMode { AnalysisSettings::measureMode.defaultIndex };
    std::atomic<int> weighting { AnalysisSettings::weighting.defaultIndex };
    std::atomic<int> smoothing { AnalysisSettings::smoothing.defaultIndex };
    std::atomic<int> responseMs { AnalysisSettings::responseMs.defaultIndex };
    // The member that holds a setting of the table.
    std::atomic<int>& setting (const AnalysisSettings::Setting& s);
    const std::atomic<int>& setting (const AnalysisSettings::Setting& s) const;

    std::array<CurveSlot, numCurveSlots> curveSlots;
    std::atomic<int> selectedSlot { 0 };

    std::atomic<bool> toneActive { false };
    // The tone audible or fading at the end of the last block: a host that
    // stops its device waits for it to fall silent first.
    std::atomic<bool> toneSounding { false };
    std::atomic<float> toneFrequencyHz { 1000.0f };
    std::atomic<float> toneLevelDb { -18.0f };

    std::atomic<int> requestedFftOrder { AnalysisSettings::defaultFftOrder };
    // Ends the analysis thread's sleep, e.g. after requestedFftOrder changed.
    // Never from the audio thread: it is a system call.
    void wakeAnalysisThread();

    // Whoever shows or reads the curves and the scope as they are made (an
    // editor, the analyse tool) counts itself in while it does. While nobody
    // does, the audio thread skips the scope's capture and the analysis
    // thread takes steady audio a group of batches per wake; a viewer that
    // arrives gets the waiting batches analysed at once and a fresh scope.
    void addViewer();
    void removeViewer();
    static constexpr int batchesPerUnviewedWake = 8;

    std::unique_ptr<LoudnessMeter> loudnessMeter;

    int scopeCapturePos = 0;
    std::atomic<bool> scopeResetRequest { false };
    float scopeCaptureLeft[scopeCaptureSize] {};
    float scopeCaptureRight[scopeCaptureSize] {};
    float scopeFftLeft[2 * scopeCaptureSize] {};
    float scopeFftRight[2 * scopeCaptureSize] {};
    RealFft scopeFft { ScopeSectors::fftOrder };
    juce::dsp::WindowingFunction<float> scopeWindow { (size_t) scopeCaptureSize,
                                                      juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                      true,
                                                      0.0f };

    std::atomic<float> truePeakDb { LoudnessReadings::none };
    std::atomic<float> rmsDb { LoudnessReadings::none };
    std::atomic<float> momentaryLufs { LoudnessReadings::none };
    std::atomic<float> integratedLufs { LoudnessReadings::none };

    // Written by the audio thread and read by the scope's paint without a
    // lock; each entry is accessed as a relaxed atomic.
    std::atomic<float> scopeSectors[numScopeSectors] {};
    // Bumped by the audio thread after each rewrite of scopeSectors, so the
    // editor can tell new sectors from old without reading them.
    std::atomic<juce::uint32> scopeGeneration { 0 };

    // Guards the FFT objects; also taken by prepareToPlay around the rate and
    // the ring reset, and by the analysis thread while it takes a batch.
    juce::CriticalSection fftLock;
    double preparedSampleRate = constructionSampleRate;
    int currentFftOrder = AnalysisSettings::defaultFftOrder;
    int fftSize = 1 << AnalysisSettings::defaultFftOrder;
    // The tone the display asks for, with its fades; audio thread only.
    AuditionTone auditionTone;
    float dcPrevInput = 0.0f, dcPrevOutput = 0.0f;
    float dcCoefficient = 0.995f;
    const int analysisFifoSize = 131072;
    std::atomic<int> analysisFifoRead { 0 };
    std::atomic<int> analysisFifoWrite { 0 };
    std::vector<float> analysisFifo;
    std::vector<float> chunkBuffer, sampleHistory;
    std::vector<float> fftData;
    std::unique_ptr<RealFft> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    // The window's values, multiplied in as the samples are copied.
    std::vector<float> windowTable;
    std::vector<float> spectrumDb, powerScratch;
    SpectrumAnalysis::SmoothingScratch smoothingScratch;
    SpectrumAnalysis::WeightingTable weightingTable;

private:
    // What a pass's spectrum depends on besides the samples.
    struct SpectrumSettings
    {
        int weighting = -1, smoothing = -1;
        float sampleRate = 0.0f;
        int fftSize = 0;
        bool operator== (const SpectrumSettings& o) const
        {
            return weighting == o.weighting && smoothing == o.smoothing && sampleRate == o.sampleRate
                   && fftSize == o.fftSize;
        }
    };
    // The settings of the last pass if its window was silent, else none.
    SpectrumSettings lastSilentPass;
    // Up to `passes` calls of runAnalysisStep on one place in the
    // process-wide analysis gate.
    void runGatedPasses (int passes);
    int batchesPerWake() const;
    std::atomic<int> viewers { 0 };
    // Audio thread only: the last block skipped the scope's capture.
    bool scopeSkipped = false;

    // The rate the analysis thread paces its sleep by, stored by prepareToPlay.
    std::atomic<double> pacingSampleRate { constructionSampleRate };
    // currentFftOrder as last set up, so an idle wake can see that nothing
    // changed without taking fftLock.
    std::atomic<int> adoptedFftOrder { AnalysisSettings::defaultFftOrder };
    AnalysisWake analysisWake;

    // stopThread and the destructor signal the exit; this ends the sleep.
    struct ExitWaker final : juce::Thread::Listener
    {
        explicit ExitWaker (AnalysisWake& w)
            : wake (w)
        {
        }
        void exitSignalSent() override { wake.wake(); }
        AnalysisWake& wake;
    };
    ExitWaker exitWaker { analysisWake };
    // Set as run() returns, so the destructor can wait for exactly that.
    juce::WaitableEvent analysisThreadEnded { true };

    // Only 4096 and 8192 points can be served from the history; anything but
    // 12 is taken as the default 13.
    static int servedFftOrder (int requested);
    void setUpFft (int order);
    void adoptRequestedFftOrder();
    int availableAnalysisSamples() const;
    bool takeAnalysisBatch();
    void takeIntoHistory (int from, int n);
    // Under fftLock: the spectrum of the fftSize samples that end `back`
    // samples before the newest. False when there is no transform to use.
    bool spectrumOfWindow (int back, SpectrumSettings& used, bool& unchanged);
    // Bumped under fftLock whenever prepareToPlay empties the history.
    unsigned historyGeneration = 0;
    void finishAnalysisPass (const SpectrumSettings& settings, bool spectrumUnchanged);
    void resetScopeCapture();
    void captureScope (const float* left, const float* right, int n);
    void feedAnalysisFifo (const float* left, const float* right, int n);
    void addAuditionTone (juce::AudioBuffer<float>& buffer);
    // Audio thread only: whether the play head's last reported position said
    // playing. Kept through prepareToPlay: preparing does not move the host's
    // transport, and a host may report it once only.
    bool lastReportedPlaying = false;
    bool transportIsPlaying();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvalenProcessor)
};
