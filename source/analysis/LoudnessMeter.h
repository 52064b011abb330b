#pragma once

#include "analysis/FallbackSampleRate.h"
#include "analysis/WeightingStage.h"
#include "loudness/LoudnessConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The four published readings.
struct LoudnessReadings
{
    // A reading of this or less is none: the editor shows "--".
    static constexpr float none = -90.0f;

    std::atomic<float>& truePeakDb;
    std::atomic<float>& rmsDb;
    std::atomic<float>& momentaryLufs;
    std::atomic<float>& integratedLufs;
};

// A sliding window over the squares of both channels: a ring of the last
// `length` entries (left² + right², each square in single precision) and
// their sum, which equals the sum of the entries at every level. A running
// sum that adds each new entry and subtracts each leaving one keeps the
// rounding of every loud entry it ever held, enough to swamp a quiet window
// for good; here every chunk of the ring is summed afresh from its own entries
// as it is rewritten, and the window's sum from the chunks' sums, so nothing
// of an entry is left once it has gone.
struct SquareWindow
{
    std::vector<float> squares;
    std::vector<double> chunkSums;
    int length = 0, pos = 0;
    int chunkLength = 1;
    // The chunk that pos lies in, and where it ends.
    int chunk = 0, chunkEnd = 0;
    // The sum of every other chunk's entries; of this chunk's entries written
    // in this lap of the ring; of the previous lap's entries still in it.
    double othersSum = 0.0, freshSum = 0.0, staleSum = 0.0;

    void resize (int newLength);
    void clear();
    double sum() const { return othersSum + freshSum + staleSum; }
    // Entries that can be written before the ring wraps.
    int room() const { return length - pos; }
    // Writes n <= room() entries from the two channels' samples. Returns true
    // when the ring wrapped to its start.
    bool slide (const float* left, const float* right, int n);

private:
    // Writes n entries that end at or before the current chunk's end.
    void slideWithinChunk (const float* left, const float* right, int n);
    void startChunk (int index);
};

// Sample peak, 0.5 s RMS, 1 s K-weighted momentary loudness and gated
// integrated loudness, measured only while the transport plays.
struct LoudnessMeter
{
    double sampleRate = constructionSampleRate;
    bool wasPlaying = false;
    bool resetPending = true;
    WeightingStage shelfLeft, shelfRight;
    WeightingStage highPassLeft, highPassRight;
    // Raw squares over rmsLength samples, K-weighted ones over loudnessLength.
    SquareWindow rmsWindow, loudnessWindow;
    int rmsLength = 0;
    int loudnessLength = 0;
    double gatedSum = 0.0;
    std::uint64_t gatedCount = 0;
    float peak = 0.0f;

    // A rate that is not positive is replaced by analysisFallbackSampleRate
    // (48000), as in the DC blocker and the spectrum pass; the display and the
    // audition tone, which only show or play, take 44100.
    void prepare (double newSampleRate);
    void reset (LoudnessReadings* target);
    void processBlock (bool playing, const float* left, const float* right, int numSamples, LoudnessReadings& readings);

    // Stage-2 high-pass of the K-weighting for a sample rate.
    static juce::IIRCoefficients makeKWeightingHighPass (double rate);
    // Loudness of a mean square, in LUFS: used for the gate of each 1 s block.
    static double blockLoudness (double meanSquare);
    static constexpr double absoluteGateLufs = LoudnessConstants::absoluteGateLufs;

private:
    void measure (const float* left, const float* right, int numSamples);
    void publish (LoudnessReadings& readings) const;
};
