#pragma once

#include "analysis/AnalysisWake.h"

#include <atomic>
#include <mutex>
#include <vector>

// Lets the idle analysis threads of a process share one timed wake. One idle
// thread, the watcher, sleeps with a timeout as before and, each time it
// wakes, wakes those whose ring received samples meanwhile; the others sleep
// until woken. So a project full of idle instances costs the wakes of one.
// Only analysis threads and the threads that wake them come here; never the
// audio thread.
class IdleWatch
{
public:
    // One analysis thread as the watch sees it.
    struct Member
    {
        Member (AnalysisWake& w, const std::atomic<int>& writeIndex)
            : wake (w)
            , ringWrite (writeIndex)
        {
        }
        AnalysisWake& wake;
        const std::atomic<int>& ringWrite;
        int seenWrite = 0;
        // Set by the watch (under its lock) while this member is the
        // watcher, also when the role was handed to it in its sleep; its
        // thread reads it to know whether it has a role to give up.
        std::atomic<bool> watching { false };
    };

    // Longest sleep of a thread that is not the watcher, in case it is never
    // woken for a reason nobody foresaw.
    static constexpr int unwatchedSleepMs = 10000;

    // The watch every instance in this process shares.
    static IdleWatch& shared();

    // `m` is about to sleep with nothing to do, its ring's write index being
    // `seenWrite`. Returns true when it is (or stays) the watcher and must
    // sleep with its own timeout; false when it may sleep until woken (up to
    // unwatchedSleepMs). Call sleepEnded after the sleep either way.
    bool sleepStarts (Member& m, int seenWrite);

    // After the sleep. The watcher wakes everyone whose ring moved and keeps
    // its role; another member leaves the sleepers.
    void sleepEnded (Member& m);

    // `m` has work or ends: it gives up the role of watcher, if it had it,
    // and hands it to a sleeper, which it wakes. The new watcher looks at
    // every sleeper's ring on waking and keeps the role, or hands it on in
    // turn if work waits for it too; so whoever sleeps without a timeout
    // always has a watcher.
    void resign (Member& m);

    // How many members sleep until woken; for tests.
    int sleepers();

private:
    void makeWatcher (Member* m);

    std::mutex lock;
    Member* watcher = nullptr;
    std::vector<Member*> sleeping;
};
