/*
 * Runs one processor for three seconds with one thread acting as the host's audio callback and
 * another as the editor's message thread, both driven by seeded random choices. The audio side
 * feeds noise in random block sizes, toggles the shared TransportPlayHead and re-prepares at
 * random rates. The message side changes settings, slot flags and viewers, and reads curves and
 * meters under the slot locks the way a paint does. Each counter and the range flag is a plain
 * variable written by one thread and read only after both threads are joined.
 */
#include "TransportPlayHead.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

namespace
{
constexpr auto stressDuration = std::chrono::milliseconds (3000);

// The host's audio thread: random block sizes, transport toggling and, now
// and then, a new sample rate through prepareToPlay.
void audioThread (OrvalenProcessor& p,
                  TransportPlayHead& playHead,
                  std::atomic<bool>& stop,
                  long& blocks,
                  long& prepares)
{
    // The fixed seeds on both threads make every run pick the same sequence of choices.
    std::mt19937 rng (1);
    std::uniform_int_distribution<int> sizes (1, 4096);
    std::uniform_real_distribution<float> sample (-0.7f, 0.7f);
    // The zero rate makes prepareToPlay also run with a rate of nothing.
    const double rates[] = { 44100.0, 48000.0, 96000.0, 0.0 };
    std::vector<float> noise (2 * 8192);
    for (auto& x : noise)
        x = sample (rng);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    while (! stop.load())
    {
        const int n = sizes (rng);
        // The buffer was built with 4096 samples and n never exceeds that, so with
        // avoidReallocating set the resize never allocates.
        buffer.setSize (2, n, false, false, true);
        // The offset is at most 4095, so channel 0 reads up to index 8190 in the first half, and
        // channel 1 reads up to 16382 in the second half.
        buffer.copyFrom (0, 0, noise.data() + rng() % 4096, n);
        buffer.copyFrom (1, 0, noise.data() + 8192 + rng() % 4096, n);

        if (rng() % 50 == 0)
            playHead.playing = ! playHead.playing.load();
        if (rng() % 30 == 0)
        {
            // About one block in 30 re-prepares, using that block's own size as the maximum block
            // size.
            p.prepareToPlay (rates[rng() % 4], n);
            ++prepares;
        }

        p.processBlock (buffer, midi);
        ++blocks;
    }
}

// The editor's side: settings, resolution, the strip's buttons, the display's
// and the scope's paints, all as the message thread performs them.
void messageThread (OrvalenProcessor& p, std::atomic<bool>& stop, long& paints, bool& curvesInRange)
{
    std::mt19937 rng (2);
    // An editor comes and goes now and then, so the block step's scope
    // capture stops and restarts under way.
    p.addViewer();
    bool viewing = true;
    while (! stop.load())
    {
        if (rng() % 64 == 0)
        {
            viewing ? p.removeViewer() : p.addViewer();
            viewing = ! viewing;
        }
        // Choices 7 to 9 are paints, so about three steps in ten read the slots.
        const auto choice = rng() % 10;
        const int slotIndex = (int) (rng() % 4);
        auto& slot = p.curveSlots[(size_t) slotIndex];

        if (choice == 0)
        {
            p.measureMode.exchange ((int) (rng() % 2));
            p.weighting.exchange ((int) (rng() % 4));
            p.smoothing.exchange ((int) (rng() % 4));
            p.responseMs.exchange ((int) (rng() % 3));
        }
        else if (choice == 1)
        {
            p.requestedFftOrder.exchange (rng() % 2 == 0 ? 12 : 13);
        }
        else if (choice == 2)
        {
            p.selectedSlot.exchange (slotIndex);
            for (int j = 0; j < 4; ++j)
                p.curveSlots[(size_t) j].selected.exchange (j == slotIndex);
        }
        else if (choice == 3)
        {
            slot.visible.exchange (! slot.visible.load());
        }
        else if (choice == 4)
        {
            // Entering hold resets the peak curve under the slot's lock before the flag is raised.
            if (! slot.hold.load())
            {
                {
                    const juce::ScopedLock sl (slot.lock);
                    std::fill (slot.peakCurve.begin(), slot.peakCurve.end(), -150.0f);
                }
                slot.hold.exchange (true);
            }
            else
            {
                slot.hold.exchange (false);
            }
        }
        else if (choice == 5)
        {
            // The paint branch later clears clearRequest under the lock and drops every
            // scopeClearRequest.
            slot.clearRequest.exchange (true);
            slot.scopeClearRequest.exchange (true);
        }
        else if (choice == 6)
        {
            p.toneActive.exchange (! p.toneActive.load());
            p.toneFrequencyHz.exchange (20.0f + (float) (rng() % 20000));
            p.toneLevelDb.exchange (-(float) (rng() % 120));
        }
        else
        {
            for (auto& s : p.curveSlots)
            {
                const juce::ScopedLock sl (s.lock);
                if (s.clearRequest.exchange (false))
                {
                    std::fill (s.curve.begin(), s.curve.end(), -150.0f);
                    std::fill (s.peakCurve.begin(), s.peakCurve.end(), -150.0f);
                }
                // Once curvesInRange becomes false it stays false, so one bad paint fails the
                // test.
                curvesInRange = curvesInRange && s.curve.size() == s.peakCurve.size();
                for (float v : s.curve)
                    curvesInRange = curvesInRange && v >= -150.0f && v <= 0.0f;
            }
            for (auto& s : p.curveSlots)
                s.scopeClearRequest.exchange (false);

            // A NaN anywhere in the sectors or meters makes the whole sum NaN, so a single check
            // covers them all.
            float sum = 0.0f;
            for (auto& sector : p.scopeSectors)
                sum += sector.load (std::memory_order_relaxed);
            sum += p.truePeakDb.load() + p.rmsDb.load() + p.momentaryLufs.load() + p.integratedLufs.load();
            curvesInRange = curvesInRange && ! std::isnan (sum);
            ++paints;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    if (viewing)
        p.removeViewer();
}
} // namespace

TEST (EngineStress, AudioAnalysisAndMessageThreadsTogether)
{
    long blocks = 0, paints = 0, prepares = 0;
    bool curvesInRange = true;
    {
        OrvalenProcessor processor;
        TransportPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 4096);

        std::atomic<bool> stop { false };
        std::thread audio ([&] { audioThread (processor, playHead, stop, blocks, prepares); });
        std::thread message ([&] { messageThread (processor, stop, paints, curvesInRange); });
        std::this_thread::sleep_for (stressDuration);
        // Both threads are joined before the processor is touched again, and before blocks, paints
        // and prepares are read.
        stop = true;
        audio.join();
        message.join();
        EXPECT_TRUE (processor.isThreadRunning());

        // The analysis thread ran passes: some live curve left its start value.
        bool anyCurveMoved = false;
        for (auto& slot : processor.curveSlots)
        {
            const juce::ScopedLock sl (slot.lock);
            for (float v : slot.curve)
                anyCurveMoved = anyCurveMoved || v != -90.0f;
        }
        EXPECT_TRUE (anyCurveMoved);
    }

    EXPECT_TRUE (curvesInRange);
    // These lower bounds only prove that each side did real work during the run.
    EXPECT_GT (blocks, 100);
    EXPECT_GT (paints, 100);
    EXPECT_GT (prepares, 2);
    RecordProperty ("audioBlocks", std::to_string (blocks));
    RecordProperty ("paints", std::to_string (paints));
    std::cout << "stress: " << blocks << " audio blocks, " << prepares << " prepares, " << paints << " paints in "
              << stressDuration.count() << " ms\n";
}
