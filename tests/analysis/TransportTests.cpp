#include "analysis/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A host that sends a position only in the blocks where its transport changed,
// as jalv does; the framework's LV2 client then reports a position in those
// blocks alone. With `reportsAtAll` false it never reports one.
class ChangesOnlyPlayHead final : public juce::AudioPlayHead
{
public:
    explicit ChangesOnlyPlayHead (bool reports = true)
        : reportsAtAll (reports)
    {
    }

    void setPlaying (bool p)
    {
        playing = p;
        changed = true;
    }

    // The framework's LV2 client forgets a report at the next block, whether
    // or not the processor read it.
    void endBlock() { changed = false; }

    // Called once per block by processBlock.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reportsAtAll || ! changed)
            return {};
        changed = false;
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }

private:
    bool reportsAtAll;
    bool playing = false;
    mutable bool changed = false;
};

constexpr double rate = 48000.0;
constexpr int block = 512;

void play (OrvalenProcessor& p, const std::vector<float>& x) { enginetest::processSignal (p, x, &x, block); }

// The readings of a meter that measured all of `x` in one playback.
void measuredThroughout (const std::vector<float>& x, std::atomic<float> (&readings)[4])
{
    LoudnessMeter meter;
    meter.prepare (rate);
    LoudnessReadings target { readings[0], readings[1], readings[2], readings[3] };
    for (size_t start = 0; start < x.size(); start += block)
    {
        const int n = (int) std::min ((size_t) block, x.size() - start);
        meter.processBlock (true, x.data() + start, x.data() + start, n, target);
    }
}
} // namespace

// jalv's transport: the meter froze on one snapshot and "I" never appeared,
// because every block without a position counted as stopped and every
// reported start restarted the meter. Now the read-outs follow the signal while
// it plays, "I" integrates from the start, and a stop still freezes them.
TEST (Transport, ABlockWithoutAPositionKeepsTheLastReportedState)
{
    auto p = enginetest::makeQuietProcessor (rate);
    ChangesOnlyPlayHead head;
    p->setPlayHead (&head);

    // About -15 dB RMS, then 6 dB louder: the readings follow.
    const auto quieter = enginetest::sine ((int) (2.5 * rate), 997.0, rate, 0.25f);
    const auto louder = enginetest::sine ((int) (2.5 * rate), 997.0, rate, 0.5f);
    head.setPlaying (true);
    play (*p, quieter);
    EXPECT_NEAR (p->rmsDb.load(), 20.0f * std::log10 (0.25f / std::sqrt (2.0f)), 0.01f);
    play (*p, louder);
    EXPECT_NEAR (p->rmsDb.load(), 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.01f);

    auto both = quieter;
    both.insert (both.end(), louder.begin(), louder.end());
    std::atomic<float> throughout[4] {};
    measuredThroughout (both, throughout);
    EXPECT_NEAR (p->momentaryLufs.load(), throughout[2].load(), 1e-4f);
    EXPECT_NEAR (p->integratedLufs.load(), throughout[3].load(), 1e-4f) << "integrated from the start";

    // Stopped: frozen over the following blocks, which report nothing.
    head.setPlaying (false);
    const float frozen = p->momentaryLufs.load();
    play (*p, quieter);
    EXPECT_EQ (p->momentaryLufs.load(), frozen);

    // Started again: a fresh measurement.
    head.setPlaying (true);
    play (*p, std::vector<float> ((size_t) block, 0.1f));
    EXPECT_EQ (p->integratedLufs.load(), -90.0f);
    EXPECT_GT (p->truePeakDb.load(), -90.0f);
}

// Without any reported position the transport is stopped: a host that never
// reports one, and no play head at all.
TEST (Transport, NothingReportedMeansStopped)
{
    const auto x = enginetest::sine ((int) rate, 997.0, rate, 0.5f);
    {
        auto p = enginetest::makeQuietProcessor (rate);
        ChangesOnlyPlayHead silentHost (false);
        p->setPlayHead (&silentHost);
        play (*p, x);
        EXPECT_EQ (p->rmsDb.load(), -90.0f) << "a host that never reports a position";
    }
    {
        auto p = enginetest::makeQuietProcessor (rate);
        play (*p, x);
        EXPECT_EQ (p->rmsDb.load(), -90.0f) << "no play head";
    }
    {
        auto p = enginetest::makeQuietProcessor (rate);
        ChangesOnlyPlayHead head;
        p->setPlayHead (&head);
        head.setPlaying (true);
        play (*p, x);
        const float measured = p->rmsDb.load();
        ASSERT_GT (measured, -10.0f);

        p->setPlayHead (nullptr);
        play (*p, x);
        p->setPlayHead (&head);
        play (*p, enginetest::sine ((int) rate, 997.0, rate, 0.01f));
        EXPECT_EQ (p->rmsDb.load(), measured) << "after a block without a play head";
    }
}

// jalv started while the JACK transport already rolls reports "playing" once,
// in its first cycle, and never again until the transport changes. That one
// report must start the meter whenever it arrives: in a block before the
// host prepares again (preparing does not stop its transport), in the first
// block after prepareToPlay, or in a block the host runs bypassed.
TEST (Transport, OneReportOfPlayingStartsTheMeterWheneverItArrives)
{
    const auto x = enginetest::sine ((int) (1.5 * rate), 997.0, rate, 0.5f);
    const float expectedRms = 20.0f * std::log10 (0.5f / std::sqrt (2.0f));
    const std::vector<float> oneBlock ((size_t) block, 0.0f);
    juce::AudioBuffer<float> silentBlock (2, block);
    juce::MidiBuffer midi;

    enum class When
    {
        beforePrepare,
        firstBlockAfterPrepare,
        bypassedBlock
    };
    for (const auto when : { When::beforePrepare, When::firstBlockAfterPrepare, When::bypassedBlock })
    {
        SCOPED_TRACE ((int) when);
        auto p = std::make_unique<OrvalenProcessor>();
        ChangesOnlyPlayHead head;
        p->setPlayHead (&head);
        p->prepareToPlay (rate, block);
        head.setPlaying (true);
        if (when == When::beforePrepare)
        {
            play (*p, oneBlock);
            p->prepareToPlay (rate, block);
        }
        p->stopThread (3000);
        if (when == When::bypassedBlock)
        {
            p->processBlockBypassed (silentBlock, midi);
            head.endBlock();
        }

        play (*p, x);
        EXPECT_NEAR (p->rmsDb.load(), expectedRms, 0.01f);
        EXPECT_GT (p->integratedLufs.load(), -90.0f);
        p->setPlayHead (nullptr);
    }
}
