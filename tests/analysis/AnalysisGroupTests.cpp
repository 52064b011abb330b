#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr int batch = OrvalenProcessor::analysisBatchSize;

void push (OrvalenProcessor& p, const std::vector<float>& samples)
{
    int w = p.analysisFifoWrite.load();
    for (float v : samples)
    {
        p.analysisFifo[(size_t) w] = v;
        w = (w + 1) % p.analysisFifoSize;
    }
    p.analysisFifoWrite.store (w);
}

void expectSameState (OrvalenProcessor& a, OrvalenProcessor& b, const std::string& what)
{
    EXPECT_EQ (a.sampleHistory, b.sampleHistory) << what;
    EXPECT_EQ (a.analysisFifoRead.load(), b.analysisFifoRead.load()) << what;
    EXPECT_EQ (a.spectrumDb, b.spectrumDb) << what;
    EXPECT_EQ (a.powerScratch, b.powerScratch) << what;
    for (size_t s = 0; s < a.curveSlots.size(); ++s)
    {
        EXPECT_EQ (a.curveSlots[s].curve, b.curveSlots[s].curve) << what << ", slot " << s;
        EXPECT_EQ (a.curveSlots[s].peakCurve, b.curveSlots[s].peakCurve) << what << ", slot " << s;
    }
}
} // namespace

// A group of passes over batches that waited together leaves exactly what
// one pass per batch leaves: history, ring, spectrum and every slot's curves,
// also where the group runs into silence.
TEST (AnalysisGroup, LeavesWhatOnePassPerBatchLeaves)
{
    struct Case
    {
        int measureMode, weighting, smoothing, order, groupSize;
        bool endsInSilence;
    };
    const Case cases[] = { { 1, 3, 3, 13, 8, false },
                           { 0, 0, 0, 13, 8, true },
                           { 0, 2, 4, 12, 5, false },
                           { 1, 1, 1, 12, 8, true },
                           { 0, 3, 3, 13, 2, false } };
    for (const auto& c : cases)
    {
        const std::string what = "mode " + std::to_string (c.measureMode) + ", order " + std::to_string (c.order)
                                 + ", group " + std::to_string (c.groupSize);
        auto single = enginetest::makeQuietProcessor();
        auto grouped = enginetest::makeQuietProcessor();
        for (auto* p : { single.get(), grouped.get() })
        {
            p->measureMode = c.measureMode;
            p->weighting = c.weighting;
            p->smoothing = c.smoothing;
            p->requestedFftOrder = c.order;
            // Some history and curves to start from, taken one batch at a time.
            push (*p, enginetest::pinkNoise (12 * batch, 0.3f, 11));
            while (p->runAnalysisStep())
            {
            }
        }
        auto next = enginetest::whiteNoise (c.groupSize * batch, 0.4f, 12);
        if (c.endsInSilence)
            std::fill (next.begin() + batch, next.end(), 0.0f);
        push (*single, next);
        push (*grouped, next);
        for (int i = 0; i < c.groupSize; ++i)
            ASSERT_TRUE (single->runAnalysisStep());
        ASSERT_EQ (grouped->runAnalysisGroup (c.groupSize), c.groupSize) << what;
        expectSameState (*single, *grouped, what);
    }
}

// A group leaves a lone batch to a single pass and takes no more batches than
// the history holds windows for; a long backlog is taken group by group.
TEST (AnalysisGroup, TakesWhatTheHistoryCanServe)
{
    struct Case
    {
        int waiting, asked, order, taken;
    };
    const Case cases[] = { { batch - 1, 8, 13, 0 },     { batch, 8, 13, 0 },          { 2 * batch, 8, 13, 2 },
                           { 3 * batch + 5, 2, 13, 2 }, { 16 * batch + 1, 8, 13, 8 }, { 96 * batch, 96, 13, 9 },
                           { 96 * batch, 96, 12, 13 } };
    for (const auto& c : cases)
    {
        auto p = enginetest::makeQuietProcessor();
        p->requestedFftOrder = c.order;
        push (*p, enginetest::whiteNoise (c.waiting, 0.4f, 3));
        EXPECT_EQ (p->runAnalysisGroup (c.asked), c.taken) << c.waiting;
        EXPECT_EQ (p->analysisFifoRead.load(), c.taken * batch) << c.waiting;
    }
}
