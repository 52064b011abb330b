#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
int waiting (const OrvalenProcessor& p)
{
    const int r = p.analysisFifoRead.load(), w = p.analysisFifoWrite.load();
    return w >= r ? w - r : p.analysisFifoSize - r + w;
}

int passesUntilIdle (OrvalenProcessor& p)
{
    int passes = 0;
    while (p.runAnalysisStep())
        ++passes;
    return passes;
}
} // namespace

TEST (AnalysisRing, PassesRunPerFullBatch)
{
    struct Case
    {
        int fed, passes, left;
    };
    const Case cases[] = { { 1023, 0, 1023 }, { 1024, 1, 0 }, { 5000, 4, 904 }, { 0, 0, 0 } };
    for (const auto& c : cases)
    {
        auto p = enginetest::makeQuietProcessor();
        const auto x = enginetest::whiteNoise (c.fed, 0.1f, 9);
        enginetest::processSignal (*p, x, &x, 700);
        EXPECT_EQ (passesUntilIdle (*p), c.passes) << c.fed;
        EXPECT_EQ (waiting (*p), c.left) << c.fed;
    }
}

TEST (AnalysisRing, BatchWrapsAroundTheEnd)
{
    auto p = enginetest::makeQuietProcessor();
    const int start = p->analysisFifoSize - 300;
    p->analysisFifoRead = start;
    p->analysisFifoWrite = start;

    const auto x = enginetest::whiteNoise (1024, 0.5f, 4);
    enginetest::processSignal (*p, x, &x, 1024);
    ASSERT_EQ (p->analysisFifoWrite.load(), 724);

    std::vector<float> ringOrder (p->analysisFifo.begin() + start, p->analysisFifo.end());
    ringOrder.insert (ringOrder.end(), p->analysisFifo.begin(), p->analysisFifo.begin() + 724);

    ASSERT_TRUE (p->runAnalysisStep());
    EXPECT_EQ (p->analysisFifoRead.load(), 724);
    const std::vector<float> newest (p->sampleHistory.end() - 1024, p->sampleHistory.end());
    EXPECT_EQ (newest, ringOrder);
    EXPECT_NE (ringOrder[299], 0.0f);
    EXPECT_NE (ringOrder[300], 0.0f);
}

TEST (AnalysisRing, HistoryKeepsTheNewestSamplesInOrder)
{
    auto p = enginetest::makeQuietProcessor();
    const auto x = enginetest::whiteNoise (3 * 1024, 0.5f, 8);
    enginetest::processSignal (*p, x, &x, 1024);
    std::vector<float> fed (p->analysisFifo.begin(), p->analysisFifo.begin() + 3 * 1024);
    ASSERT_EQ (passesUntilIdle (*p), 3);

    const std::vector<float> newest (p->sampleHistory.end() - 3 * 1024, p->sampleHistory.end());
    EXPECT_EQ (newest, fed);
    EXPECT_EQ (p->sampleHistory[p->sampleHistory.size() - 3 * 1024 - 1], 0.0f);
}

TEST (AnalysisRing, FullRingDropsTheExcess)
{
    auto p = enginetest::makeQuietProcessor();
    const int capacity = p->analysisFifoSize - 1;
    const auto x = enginetest::whiteNoise (capacity + 5000, 0.1f, 2);
    enginetest::processSignal (*p, x, &x, 4096);
    EXPECT_EQ (waiting (*p), capacity);
    EXPECT_EQ (p->analysisFifoWrite.load(), capacity);
    const float lastStored = p->analysisFifo[(size_t) capacity - 1];

    // After one batch is drained exactly 1024 more fit; the write index stops
    // one short of the read index.
    p->analysisFifoRead = 1024;
    enginetest::processSignal (*p, x, &x, 4096);
    EXPECT_EQ (waiting (*p), capacity);
    EXPECT_EQ (p->analysisFifoWrite.load(), 1023);
    EXPECT_EQ (p->analysisFifoRead.load(), 1024);
    EXPECT_EQ (p->analysisFifo[(size_t) capacity - 1], lastStored);
}

namespace
{
// Two seconds of programme with a short loud tone in it, the kind of peak the
// peak curve and "HOLD" must not miss.
std::vector<float> exportProgramme (int batches)
{
    auto x = enginetest::pinkNoise (batches * OrvalenProcessor::analysisBatchSize, 0.3f, 21);
    const auto tone = enginetest::sine (3000, 3000.0, 48000.0, 0.9f);
    std::copy (tone.begin(), tone.end(), x.begin() + 20 * OrvalenProcessor::analysisBatchSize);
    return x;
}

void expectSameCurves (OrvalenProcessor& a, OrvalenProcessor& b, const std::string& what)
{
    EXPECT_EQ (a.sampleHistory, b.sampleHistory) << what;
    for (size_t s = 0; s < a.curveSlots.size(); ++s)
    {
        EXPECT_EQ (a.curveSlots[s].curve, b.curveSlots[s].curve) << what << ", slot " << s;
        EXPECT_EQ (a.curveSlots[s].peakCurve, b.curveSlots[s].peakCurve) << what << ", slot " << s;
    }
}

// The same audio, each batch analysed before the next arrives.
std::unique_ptr<OrvalenProcessor> analysedBatchByBatch (const std::vector<float>& x, int measureMode, int order)
{
    auto p = enginetest::makeQuietProcessor();
    p->measureMode = measureMode;
    p->requestedFftOrder = order;
    const int batch = OrvalenProcessor::analysisBatchSize;
    for (size_t start = 0; start < x.size(); start += (size_t) batch)
    {
        const std::vector<float> one (x.begin() + (long) start, x.begin() + (long) start + batch);
        enginetest::processSignal (*p, one, &one, batch);
        EXPECT_EQ (passesUntilIdle (*p), 1);
    }
    return p;
}
} // namespace

// An export runs the plug-in faster than real time: 96 batches wait before the
// thread looks. Each still gets its own pass, in order, with its own window,
// so the curves and peak curves are those of the audio analysed a batch at a
// time, also when the backlog starts near the end of the ring.
TEST (AnalysisRing, ABacklogGetsOnePassPerBatch)
{
    constexpr int batches = 96;
    const auto x = exportProgramme (batches);
    for (const int mode : { 0, 1 })
        for (const int order : { 12, 13 })
            for (const int start : { 0, 131072 - 5000 })
            {
                const std::string what = "mode " + std::to_string (mode) + ", order " + std::to_string (order)
                                         + ", from " + std::to_string (start);
                auto reference = analysedBatchByBatch (x, mode, order);
                auto p = enginetest::makeQuietProcessor();
                p->measureMode = mode;
                p->requestedFftOrder = order;
                p->analysisFifoRead = start;
                p->analysisFifoWrite = start;
                enginetest::processSignal (*p, x, &x, 4096);
                EXPECT_EQ (passesUntilIdle (*p), batches) << what;
                EXPECT_EQ (waiting (*p), 0) << what;
                expectSameCurves (*reference, *p, what);
            }
}

// The same through the running thread, with and without a viewer (in groups
// of passes while nobody views).
TEST (AnalysisRing, TheThreadAnalysesAnExportsEveryBatch)
{
    constexpr int batches = 96;
    const auto x = exportProgramme (batches);
    auto reference = analysedBatchByBatch (x, 1, 13);
    for (const bool viewed : { false, true })
    {
        OrvalenProcessor p;
        if (viewed)
            p.addViewer();
        p.measureMode = 1;
        p.prepareToPlay (48000.0, 4096);
        enginetest::processSignal (p, x, &x, 4096);
        // Once every batch is taken, every pass over them has run or runs
        // before the thread can end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (waiting (p) > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        p.stopThread (3000);
        ASSERT_EQ (waiting (p), 0);
        expectSameCurves (*reference, p, viewed ? "viewed" : "not viewed");
    }
}

TEST (AnalysisRing, DcBlockerRemovesOffsetAndPassesAudio)
{
    auto p = enginetest::makeQuietProcessor();
    EXPECT_NEAR (p->dcCoefficient, 1.0f - (float) (4.0 * juce::MathConstants<double>::pi / 48000.0), 1e-9f);

    std::vector<float> offset (48000 * 5 / 2, 0.5f);
    const auto tone = enginetest::sine ((int) offset.size(), 1000.0, 48000.0, 0.25f);
    for (size_t i = 0; i < offset.size(); ++i)
        offset[i] += tone[i];
    const std::vector<float> silence (offset.size(), 0.0f);
    enginetest::processSignal (*p, offset, &silence, 1000);

    // The mono mix halves the signal: 0.125 peak of tone, no offset left.
    float peak = 0.0f, mean = 0.0f;
    for (int i = 48000 * 2; i < 48000 * 5 / 2; ++i)
    {
        peak = std::max (peak, std::abs (p->analysisFifo[(size_t) i]));
        mean += p->analysisFifo[(size_t) i] / 24000.0f;
    }
    EXPECT_NEAR (peak, 0.125f, 0.002f);
    EXPECT_NEAR (mean, 0.0f, 1e-3f);
}

TEST (AnalysisRing, PrepareEmptiesTheRingAndHistory)
{
    auto p = enginetest::makeQuietProcessor();
    const auto x = enginetest::whiteNoise (3000, 0.5f, 3);
    enginetest::processSignal (*p, x, &x, 1000);
    ASSERT_TRUE (p->runAnalysisStep());

    p->prepareToPlay (44100.0, 512);
    p->stopThread (3000);
    EXPECT_EQ (p->analysisFifoRead.load(), 0);
    EXPECT_EQ (p->analysisFifoWrite.load(), 0);
    for (float v : p->sampleHistory)
        ASSERT_EQ (v, 0.0f);
    EXPECT_FALSE (p->runAnalysisStep());
}
