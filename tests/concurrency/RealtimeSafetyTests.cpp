/*
 * Checks first that the probe is not blind, then that the processor's processBlock makes no heap
 * call, lock, wake or wait while a probe scope is open. The two probe tests each open a Scope,
 * make calls whose effect is known and read counts() before the scope closes. The two processor
 * tests set everything up outside any scope, open a fresh scope around each processBlock only, and
 * sum the counts over hundreds of blocks. Every test skips when available() reports the hooks
 * absent, because without them the zero checks would pass on counts that never moved.
 */
#include "RealtimeProbe.h"
#include "TransportPlayHead.h"
#include "analysis/AnalysisWake.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

TEST (RealtimeSafety, ProbeSeesAllocationsAndLocks)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the probe's hooks are left out of sanitizer builds";

    // Volatile pointers keep the compiler from eliding the pairs.
    static int* volatile value = nullptr;
    static void* volatile raw = nullptr;
    juce::CriticalSection section;
    // The scope opens after the CriticalSection exists, so only the calls below are counted.
    realtimeprobe::Scope probe;
    value = new int (3);
    delete value;
    raw = std::malloc (16);
    std::free (raw);
    {
        const juce::ScopedLock sl (section);
    }
    juce::WaitableEvent event;
    event.signal();
    const auto counts = probe.counts();
    // Exactly two each (new and malloc, delete and free): the lock and the event must add no heap
    // call of their own.
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.deallocations, 2);
    // At least one rather than exactly one, since a ScopedLock or signal() may reach more than one
    // hooked call.
    EXPECT_GE (counts.locks, 1);
    EXPECT_GE (counts.wakes, 1);
}

// The analysis thread's wake is a raw futex call, not a library function: the
// probe must see it, or "the audio thread never wakes it" would hold by blindness.
TEST (RealtimeSafety, ProbeSeesTheAnalysisWakeAndEveryKindOfWait)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the probe's hooks are left out of sanitizer builds";

    // Built outside every scope so that its setup is not counted in any of the checks below.
    AnalysisWake wake;
    {
        realtimeprobe::Scope probe;
        wake.wake();
        // One wake() must show as exactly one wake and touch no lock and no wait.
        EXPECT_EQ (probe.counts().wakes, 1);
        EXPECT_EQ (probe.counts().waits, 0);
        EXPECT_EQ (probe.counts().locks, 0);
    }
    {
        realtimeprobe::Scope probe;
        // Sleeping on the current ticket with a bound of 1 must count as exactly one wait and no
        // wake.
        wake.sleep (wake.ticket(), 1);
        EXPECT_EQ (probe.counts().waits, 1);
        EXPECT_EQ (probe.counts().wakes, 0);
    }
    {
        realtimeprobe::Scope probe;
        // Even a 10 µs sleep must register; at least one, since the library may reach more than
        // one hooked call.
        std::this_thread::sleep_for (std::chrono::microseconds (10));
        EXPECT_GE (probe.counts().waits, 1);
    }
    {
        // The event is built before the scope opens and is never signalled, so wait (1) waits out
        // its 1 ms timeout.
        juce::WaitableEvent event;
        realtimeprobe::Scope probe;
        event.wait (1);
        EXPECT_GE (probe.counts().waits, 1);
    }
}

// Blocks of every size up to 4096 with captures completing, the transport
// starting and stopping, the tone switching and scope resets, while the
// analysis thread drains the ring: not one heap call, lock, wake or wait.
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the probe's hooks are left out of sanitizer builds";

    OrvalenProcessor processor;
    TransportPlayHead playHead;
    processor.setPlayHead (&playHead);
    // Prepared for 4096, the largest block the loop sends, so every block fits what was prepared.
    processor.prepareToPlay (48000.0, 4096);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    // A fixed seed repeats the same block sizes and samples on every run.
    std::mt19937 rng (42);
    std::uniform_int_distribution<int> sizes (1, 4096);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    realtimeprobe::Counts total;
    long captures = 0, framesProcessed = 0;
    for (int block = 0; block < 600; ++block)
    {
        // Blocks 0, 50, 100 and so on are forced to the full 4096; the rest draw from 1 to 4096.
        const int n = block % 50 == 0 ? 4096 : sizes (rng);
        // Outside the probe scope; the last flag keeps the 4096-sample storage, so growing back to
        // 4096 reuses it.
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, sample (rng) * 0.5f);

        // Blocks 0 to 36 play, 37 to 73 stop, and so on: about sixteen starts and stops over 600
        // blocks.
        playHead.playing = (block / 37) % 2 == 0;
        // Off for blocks 0 to 22, on for 23 to 45, out of step with the transport so all four
        // combinations occur.
        processor.toneActive = (block / 23) % 2 == 1;
        // Resets on blocks 0, 97, 194, 291, 388, 485 and 582.
        if (block % 97 == 0)
            processor.scopeResetRequest = true;

        const int before = processor.scopeCapturePos;
        {
            // The scope covers processBlock alone; filling the buffer and setting flags above are
            // not counted.
            realtimeprobe::Scope probe;
            processor.processBlock (buffer, midi);
            const auto counts = probe.counts();
            total.allocations += counts.allocations;
            total.deallocations += counts.deallocations;
            total.locks += counts.locks;
            total.wakes += counts.wakes;
            total.waits += counts.waits;
        }
        // Whole capture lengths crossed in this block, taking the position to advance by n: a
        // position of scopeCaptureSize − 10 and n = 30 adds one.
        captures += (before + n) / OrvalenProcessor::scopeCaptureSize;
        framesProcessed += n;
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.deallocations, 0);
    EXPECT_EQ (total.locks, 0);
    // The analysis thread paces itself: the audio thread never wakes it.
    EXPECT_EQ (total.wakes, 0);
    EXPECT_EQ (total.waits, 0);
    // Guards against a run in which captures never completed and the capture path went
    // unexercised.
    EXPECT_GT (captures, 100);
    // Shows the loudness path actually measured the noise.
    EXPECT_GT (processor.momentaryLufs.load(), -90.0f);
    RecordProperty ("frames", std::to_string (framesProcessed));
}

// A mono layout takes the other branches of the capture and the ring feed.
TEST (RealtimeSafety, MonoProcessBlockNeitherAllocatesNorLocks)
{
    if (! realtimeprobe::available())
        GTEST_SKIP() << "the probe's hooks are left out of sanitizer builds";

    OrvalenProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // ASSERT rather than EXPECT: a rejected layout would leave the processor stereo and the test
    // would measure the wrong branches.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    TransportPlayHead playHead;
    playHead.playing = true;
    processor.setPlayHead (&playHead);
    // Prepared at 1024, the size of every block below.
    processor.prepareToPlay (44100.0, 1024);
    processor.toneActive = true;

    juce::AudioBuffer<float> buffer (1, 1024);
    juce::MidiBuffer midi;
    long locks = 0, allocations = 0, wakes = 0, waits = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 1024; ++i)
            buffer.setSample (0, i, 0.1f * (float) std::sin (0.05 * (block * 1024 + i)));
        realtimeprobe::Scope probe;
        processor.processBlock (buffer, midi);
        locks += probe.counts().locks;
        wakes += probe.counts().wakes;
        waits += probe.counts().waits;
        // Allocations and deallocations are summed together, since both must be zero.
        allocations += probe.counts().allocations + probe.counts().deallocations;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (wakes, 0);
    EXPECT_EQ (waits, 0);
}
