#include "analysis/ScopeSectors.h"
#include "loudness/FiniteSample.h"
#include "processor/OrvalenProcessor.h"

#include <algorithm>
#include <cmath>

// Some hosts report a position only in blocks where the transport changed
// (jalv through the framework's LV2 client): a block without one keeps the
// state of the last block that had one, or the meter would restart at every
// other block.
bool OrvalenProcessor::transportIsPlaying()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return lastReportedPlaying = false;

    if (const auto position = head->getPosition(); position.hasValue())
        lastReportedPlaying = position->getIsPlaying();
    return lastReportedPlaying;
}

void OrvalenProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    const bool playing = transportIsPlaying();
    const float* left = buffer.getReadPointer (0);
    const float* right = numChannels > 1 ? buffer.getReadPointer (1) : left;
    LoudnessReadings readings { truePeakDb, rmsDb, momentaryLufs, integratedLufs };
    loudnessMeter->processBlock (playing, left, right, n, readings);

    // Nobody sees the scope: its transforms are skipped. A viewer that
    // arrives after that starts from an empty capture, not from old sectors.
    const bool scopeViewed = viewers.load() > 0;
    if (scopeResetRequest.exchange (false) || (scopeViewed && scopeSkipped))
        resetScopeCapture();
    scopeSkipped = ! scopeViewed;

    if (numChannels >= 2 && scopeViewed)
        captureScope (left, right, n);

    const float* monoRight = getTotalNumInputChannels() > 1 && numChannels > 1 ? right : left;
    feedAnalysisFifo (left, monoRight, n);

    // The standalone app listens to a live input: passing it on to the
    // speakers could feed back, so its output is the audition tone alone.
    if (wrapperType == wrapperType_Standalone)
        buffer.clear();
    addAuditionTone (buffer);

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < numChannels)
            buffer.clear (channel, 0, n);
}

// A bypassed block (the LV2's "enabled" port off) measures nothing, but the
// position the host sent with it still counts: it may be the only one.
void OrvalenProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    transportIsPlaying();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void OrvalenProcessor::resetScopeCapture()
{
    for (auto& sector : scopeSectors)
        sector.store (0.0f, std::memory_order_relaxed);
    scopeGeneration.store (scopeGeneration.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    std::fill (std::begin (scopeCaptureLeft), std::end (scopeCaptureLeft), 0.0f);
    std::fill (std::begin (scopeCaptureRight), std::end (scopeCaptureRight), 0.0f);
    scopeCapturePos = 0;
}

void OrvalenProcessor::captureScope (const float* left, const float* right, int n)
{
    int done = 0;
    while (done < n)
    {
        const int count = std::min (n - done, scopeCaptureSize - scopeCapturePos);
        for (int i = 0; i < count; ++i)
        {
            scopeCaptureLeft[scopeCapturePos + i] = finiteOrSilence (left[done + i]);
            scopeCaptureRight[scopeCapturePos + i] = finiteOrSilence (right[done + i]);
        }
        scopeCapturePos += count;
        done += count;

        if (scopeCapturePos == scopeCaptureSize)
        {
            scopeCapturePos = 0;
            float sectors[numScopeSectors];
            ScopeSectors::analyseCapture (
                scopeCaptureLeft, scopeCaptureRight, scopeFftLeft, scopeFftRight, scopeFft, scopeWindow, sectors);
            for (int k = 0; k < numScopeSectors; ++k)
                scopeSectors[k].store (sectors[k], std::memory_order_relaxed);
            scopeGeneration.store (scopeGeneration.load (std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
}

void OrvalenProcessor::feedAnalysisFifo (const float* left, const float* right, int n)
{
    const int r = analysisFifoRead.load();
    const int w = analysisFifoWrite.load();
    const int size = analysisFifoSize;
    const int freeSpace = w < r ? r - w - 1 : size - w + r - 1;
    const int m = std::min (freeSpace, n);
    if (m <= 0)
        return;

    const int first = std::min (m, size - w);
    const int second = std::min (m - first, r);
    float* fifo = analysisFifo.data();

    // The filter's state stays in locals: as members they would be stored and
    // reloaded around every store into the ring, which might alias them.
    float prevInput = dcPrevInput, prevOutput = dcPrevOutput;
    const float coefficient = dcCoefficient;
    constexpr int chunk = 256;
    float mono[chunk];
    int j = 0;

    const auto push = [&] (float* out, int count)
    {
        for (int done = 0; done < count;)
        {
            const int c = std::min (chunk, count - done);
            // Vectorised: only the recursion below runs sample by sample.
            for (int i = 0; i < c; ++i)
                mono[i] = 0.5f * (finiteOrSilence (left[j + i]) + finiteOrSilence (right[j + i]));
            for (int i = 0; i < c; ++i)
            {
                const float y = mono[i] - prevInput + coefficient * prevOutput;
                prevInput = mono[i];
                prevOutput = y;
                out[done + i] = y;
            }
            done += c;
            j += c;
        }
    };

    push (fifo + w, first);
    push (fifo, second);
    dcPrevInput = prevInput;
    dcPrevOutput = prevOutput;

    int newWrite = w + first + second;
    if (newWrite >= size)
        newWrite -= size;
    analysisFifoWrite.store (newWrite);
}

void OrvalenProcessor::addAuditionTone (juce::AudioBuffer<float>& buffer)
{
    // The flag before the level: the display writes the level first.
    const bool on = toneActive.load();
    if (! on && ! auditionTone.sounding())
        return;

    const float levelDb = toneLevelDb.load();
    const float frequencyHz = toneFrequencyHz.load();
    float* first = buffer.getWritePointer (0);
    float* second =
        getTotalNumOutputChannels() > 1 && buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    auditionTone.addTo (first, second, buffer.getNumSamples(), on, levelDb, frequencyHz, preparedSampleRate);
    toneSounding.store (auditionTone.sounding());
}
