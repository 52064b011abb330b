#include "analysis/EngineTestSupport.h"
#include "common/SpectrumReference.h"

#include <gtest/gtest.h>

namespace
{
constexpr int batch = OrvalenProcessor::analysisBatchSize;

void pushBatch (OrvalenProcessor& p, const float* samples)
{
    const int w = p.analysisFifoWrite.load();
    for (int i = 0; i < batch; ++i)
        p.analysisFifo[(size_t) ((w + i) % p.analysisFifoSize)] = samples[i];
    p.analysisFifoWrite.store ((w + batch) % p.analysisFifoSize);
}

struct Spectra
{
    std::vector<float> spectrum, power;
};

// The whole pass worked out afresh from the processor's history and settings.
Spectra directPass (OrvalenProcessor& p)
{
    Spectra out;
    const float rate = SpectrumAnalysis::analysisSampleRate (p.preparedSampleRate);
    SpectrumAnalysis::SmoothingScratch scratch;
    SpectrumReference::computeSpectrum (*p.fft, p.windowTable, p.sampleHistory, p.fftSize, rate, out.power);
    SpectrumReference::weightAndClamp (out.power, p.weighting.load(), rate);
    SpectrumAnalysis::smooth (out.power, p.smoothing.load(), rate, out.spectrum, scratch);
    return out;
}
} // namespace

// A stopped transport sends silence for hours, and the passes over a silent
// window keep the spectrum they already hold. Whatever changes meanwhile
// (settings, resolution, rate, audio again), each pass must still give what
// a pass worked out afresh gives, bit for bit.
TEST (SilentPasses, GiveWhatAFreshPassGives)
{
    auto p = enginetest::makeQuietProcessor();
    p->weighting = 3;
    p->smoothing = 3;
    const auto noise = enginetest::whiteNoise (batch, 0.5f, 7);
    const std::vector<float> silence ((size_t) batch, 0.0f);

    struct Step
    {
        int batches;
        bool silent;
        std::function<void (OrvalenProcessor&)> change;
    };
    const auto none = [] (OrvalenProcessor&) {};
    const Step steps[] = {
        { 10, false, none },
        { 12, true, none },
        { 3, true, [] (OrvalenProcessor& q) { q.weighting = 1; } },
        { 3, true, [] (OrvalenProcessor& q) { q.smoothing = 0; } },
        { 3, true, [] (OrvalenProcessor& q) { q.smoothing = 4; } },
        { 3, true, [] (OrvalenProcessor& q) { q.requestedFftOrder = 12; } },
        { 3, true, [] (OrvalenProcessor& q) { q.requestedFftOrder = 13; } },
        { 3,
          true,
          [] (OrvalenProcessor& q)
          {
              q.prepareToPlay (44100.0, 4096);
              q.stopThread (3000);
          } },
        { 2, false, none },
        { 10, true, none },
    };
    int index = 0;
    for (const auto& step : steps)
    {
        step.change (*p);
        for (int b = 0; b < step.batches; ++b, ++index)
        {
            pushBatch (*p, step.silent ? silence.data() : noise.data());
            ASSERT_TRUE (p->runAnalysisStep());
            const auto direct = directPass (*p);
            EXPECT_EQ (p->spectrumDb, direct.spectrum) << "pass " << index;
            EXPECT_EQ (p->powerScratch, direct.power) << "pass " << index;
        }
    }

    // And the transform is indeed skipped once the window is silent.
    p->fft->input()[0] = 123.0f;
    pushBatch (*p, silence.data());
    ASSERT_TRUE (p->runAnalysisStep());
    EXPECT_EQ (p->fft->input()[0], 123.0f);
}

TEST (SilentPasses, SilenceIsZeroOfEitherSign)
{
    std::vector<float> v (1000, 0.0f);
    EXPECT_TRUE (SpectrumAnalysis::isSilent (v.data(), (int) v.size()));
    v[999] = -0.0f;
    EXPECT_TRUE (SpectrumAnalysis::isSilent (v.data(), (int) v.size()));
    for (float odd : { 1e-30f, -1e-30f, std::numeric_limits<float>::quiet_NaN() })
    {
        v[517] = odd;
        EXPECT_FALSE (SpectrumAnalysis::isSilent (v.data(), (int) v.size())) << odd;
        v[517] = 0.0f;
    }
    EXPECT_TRUE (SpectrumAnalysis::isSilent (v.data(), 0));
}
