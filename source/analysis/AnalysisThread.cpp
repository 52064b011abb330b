#include "analysis/AnalysisGate.h"
#include "analysis/AnalysisPacing.h"
#include "analysis/CurveSlotUpdate.h"
#include "analysis/IdleWatch.h"
#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <cstring>

void OrvalenProcessor::run()
{
    analysisThreadEnded.reset();
    AnalysisWake::setUpCallingThread (AnalysisPacing::timerSlackNs, AnalysisPacing::niceness);
    AnalysisPacing pacing;
    IdleWatch& watch = IdleWatch::shared();
    IdleWatch::Member member (analysisWake, analysisFifoWrite);
    for (;;)
    {
        // Taken before the exit check, so an exit signalled after it cuts the
        // sleep short. An idle wake reads a few atomics and sleeps again.
        const unsigned ticket = analysisWake.ticket();
        if (threadShouldExit())
            break;
        adoptRequestedFftOrder();
        const int writeIndex = analysisFifoWrite.load();
        const auto step = pacing.next (
            availableAnalysisSamples(), writeIndex, analysisBatchSize, pacingSampleRate.load(), batchesPerWake());
        // The role may also have been handed to this thread in its sleep.
        if (! step.idle && member.watching.load())
            watch.resign (member);

        if (step.passes > 0)
            runGatedPasses (step.passes);
        else if (! step.idle)
            analysisWake.sleep (ticket, step.waitMs);
        else
        {
            const bool watching = watch.sleepStarts (member, writeIndex);
            analysisWake.sleep (ticket, watching ? step.waitMs : IdleWatch::unwatchedSleepMs);
            watch.sleepEnded (member);
        }
    }
    watch.resign (member);
    analysisThreadEnded.signal();
}

int OrvalenProcessor::servedFftOrder (int requested)
{
    return requested == AnalysisSettings::lowFftOrder ? AnalysisSettings::lowFftOrder : AnalysisSettings::highFftOrder;
}

int OrvalenProcessor::batchesPerWake() const { return viewers.load() > 0 ? 1 : batchesPerUnviewedWake; }

void OrvalenProcessor::runGatedPasses (int passes)
{
    // Idle wakes never queue at the gate. A group of passes holds one place;
    // more batches than one group can serve go through as several groups,
    // each queueing on its own, so other instances get their turns between.
    for (int done = 0; done < passes && ! threadShouldExit();)
    {
        const AnalysisGate::Pass pass (AnalysisGate::shared());
        const int grouped = passes - done > 1 ? runAnalysisGroup (passes - done) : 0;
        if (grouped > 0)
            done += grouped;
        else if (runAnalysisStep())
            ++done;
        else
            return;
    }
}

bool OrvalenProcessor::runAnalysisStep()
{
    adoptRequestedFftOrder();
    if (availableAnalysisSamples() < analysisBatchSize)
        return false;

    // Read once, so the check for an unchanged spectrum and the pass use the
    // same settings.
    SpectrumSettings used { weighting.load(), smoothing.load(), 0.0f, 0 };
    bool unchanged = false;
    {
        // prepareToPlay empties the ring and the history under the same lock,
        // so a batch is never taken half before and half after such a reset.
        const juce::ScopedLock sl (fftLock);
        if (! takeAnalysisBatch())
            return false;
        if (! spectrumOfWindow (0, used, unchanged))
            return true;
    }

    finishAnalysisPass (used, unchanged);
    return true;
}

int OrvalenProcessor::runAnalysisGroup (int passes)
{
    adoptRequestedFftOrder();
    const SpectrumSettings settings { weighting.load(), smoothing.load(), 0.0f, 0 };
    int taken = 0;
    unsigned generation = 0;
    {
        const juce::ScopedLock sl (fftLock);
        // Every pass reads its window from the history, so a group holds no
        // more batches than the history keeps behind the newest window.
        const int mostBatches = (historySize - fftSize) / analysisBatchSize + 1;
        taken = std::min ({ passes, availableAnalysisSamples() / analysisBatchSize, mostBatches });
        if (taken < 2)
            return 0;
        // The history moves once for the whole group; each pass then reads
        // the window that ended with its own batch.
        takeIntoHistory (analysisFifoRead.load(), taken * analysisBatchSize);
        generation = historyGeneration;
    }

    for (int i = 0; i < taken; ++i)
    {
        SpectrumSettings used = settings;
        bool unchanged = false;
        {
            const juce::ScopedLock sl (fftLock);
            // prepareToPlay emptied the history meanwhile: nothing is left.
            if (historyGeneration != generation)
                return taken;
            if (! spectrumOfWindow ((taken - 1 - i) * analysisBatchSize, used, unchanged))
                continue;
        }
        finishAnalysisPass (used, unchanged);
    }
    return taken;
}

bool OrvalenProcessor::spectrumOfWindow (int back, SpectrumSettings& used, bool& unchanged)
{
    used.sampleRate = SpectrumAnalysis::analysisSampleRate (preparedSampleRate);
    used.fftSize = fftSize;
    if (fft == nullptr || window == nullptr || fftSize + back > historySize)
        return false;

    // A silent window after a silent window with the same settings gives bit
    // for bit the spectrum the buffers already hold (a stopped transport
    // sends silence for hours), so the transform and the smoothing are
    // skipped.
    const float* newest = sampleHistory.data() + historySize - back;
    const bool silent = SpectrumAnalysis::isSilent (newest - fftSize, fftSize);
    unchanged = silent && lastSilentPass == used;
    lastSilentPass = silent ? used : SpectrumSettings {};
    if (! unchanged)
        SpectrumAnalysis::computeSpectrum (*fft, windowTable.data(), newest, fftSize, used.sampleRate, powerScratch);
    return true;
}

void OrvalenProcessor::adoptRequestedFftOrder()
{
    const int order = servedFftOrder (requestedFftOrder.load());
    if (order == adoptedFftOrder.load())
        return;
    const juce::ScopedLock sl (fftLock);
    if (order != currentFftOrder)
        setUpFft (order);
}

int OrvalenProcessor::availableAnalysisSamples() const
{
    const int r = analysisFifoRead.load();
    const int w = analysisFifoWrite.load();
    return w >= r ? w - r : analysisFifoSize - r + w;
}

bool OrvalenProcessor::takeAnalysisBatch()
{
    // However far behind the thread is, every batch gets its own pass, in
    // order: only the ring's own overflow loses samples.
    if (availableAnalysisSamples() < analysisBatchSize)
        return false;
    takeIntoHistory (analysisFifoRead.load(), analysisBatchSize);
    return true;
}

void OrvalenProcessor::takeIntoHistory (int from, int n)
{
    const int first = std::min (n, analysisFifoSize - from);
    std::memcpy (chunkBuffer.data(), analysisFifo.data() + from, sizeof (float) * (size_t) first);
    std::memcpy (chunkBuffer.data() + first, analysisFifo.data(), sizeof (float) * (size_t) (n - first));
    analysisFifoRead.exchange ((from + n) % analysisFifoSize);

    std::memmove (sampleHistory.data(), sampleHistory.data() + n, sizeof (float) * (size_t) (historySize - n));
    std::memcpy (sampleHistory.data() + historySize - n, chunkBuffer.data(), sizeof (float) * (size_t) n);
}

void OrvalenProcessor::finishAnalysisPass (const SpectrumSettings& settings, bool spectrumUnchanged)
{
    for (auto& slot : curveSlots)
        if (slot.scopeClearRequest.load())
            scopeResetRequest.exchange (true);

    if (! spectrumUnchanged)
    {
        SpectrumAnalysis::weightAndClamp (powerScratch, settings.weighting, settings.sampleRate, weightingTable);
        SpectrumAnalysis::smooth (powerScratch, settings.smoothing, settings.sampleRate, spectrumDb, smoothingScratch);
    }

    const int mode = measureMode.load();
    const float response = CurveSlotUpdate::responseCoefficient (responseMs.load());
    CurveSlotUpdate::updateAll (curveSlots, spectrumDb, selectedSlot.load(), mode, response);
}
