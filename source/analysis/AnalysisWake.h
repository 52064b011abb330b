#pragma once

#include <atomic>

// The analysis thread's timed sleep: one futex wait on a word of its own, so
// an idle wake is a single system call with no mutex to take back. Other
// threads (never the audio thread) cut the sleep short with wake().
class AnalysisWake
{
public:
    // Read before checking whether to go on; a wake() after this read makes
    // the following sleep return at once.
    unsigned ticket() const { return word.load(); }

    // Sleeps up to `ms` milliseconds unless wake() was called since `ticket`.
    void sleep (unsigned ticket, int ms);

    void wake();

    // Called by the analysis thread on itself: its wake-ups do not preempt
    // other threads (SCHED_BATCH), it runs at the given nice value, and the
    // kernel may end its timed sleeps up to `timerSlackNs` late, so their
    // expiry can share an interrupt with other timers.
    static void setUpCallingThread (long timerSlackNs, int niceness);

private:
    std::atomic<unsigned> word { 0 };
};
