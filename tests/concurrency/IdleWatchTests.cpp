#include "analysis/AnalysisPacing.h"
#include "analysis/IdleWatch.h"
#include "common/AnalysisThreadRuns.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FakeThread
{
    AnalysisWake wake;
    std::atomic<int> ringWrite { 0 };
    IdleWatch::Member member { wake, ringWrite };
};

bool eventually (const std::function<bool()>& condition, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void deliverOneBatch (OrvalenProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, OrvalenProcessor::analysisBatchSize);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

// The first idle thread watches; the others sleep until it sees their ring
// move, or until the watcher gives up its role to one of them.
TEST (IdleWatch, OneIdleThreadWatchesForTheOthers)
{
    IdleWatch watch;
    FakeThread a, b, c;
    EXPECT_TRUE (watch.sleepStarts (a.member, 0));
    EXPECT_FALSE (watch.sleepStarts (b.member, 0));
    EXPECT_FALSE (watch.sleepStarts (c.member, 0));
    EXPECT_EQ (watch.sleepers(), 2);

    // c's audio arrives: the watcher's next wake ends c's sleep, not b's.
    const unsigned bTicket = b.wake.ticket(), cTicket = c.wake.ticket();
    c.ringWrite = 512;
    watch.sleepEnded (a.member);
    EXPECT_EQ (b.wake.ticket(), bTicket);
    EXPECT_NE (c.wake.ticket(), cTicket);
    EXPECT_EQ (watch.sleepers(), 1);
    watch.sleepEnded (c.member);
    EXPECT_EQ (watch.sleepers(), 1);

    // The watcher stays the watcher while idle; c, idle again, sleeps.
    EXPECT_TRUE (watch.sleepStarts (a.member, 0));
    EXPECT_FALSE (watch.sleepStarts (c.member, 512));
    watch.sleepEnded (a.member);
    EXPECT_EQ (watch.sleepers(), 2);

    // Only the watcher resigns; it wakes a sleeper, who takes the role.
    watch.resign (b.member);
    EXPECT_EQ (watch.sleepers(), 2);
    const unsigned cBefore = c.wake.ticket(), bBefore = b.wake.ticket();
    watch.resign (a.member);
    EXPECT_TRUE (c.wake.ticket() != cBefore || b.wake.ticket() != bBefore);
    EXPECT_EQ (watch.sleepers(), 1);
    FakeThread& woken = c.wake.ticket() != cBefore ? c : b;
    watch.sleepEnded (woken.member);
    EXPECT_TRUE (watch.sleepStarts (woken.member, 0));
    EXPECT_FALSE (watch.sleepStarts (a.member, 0));
}

namespace
{
// N analysis threads stepped by hand through their dealings with a watch, as
// run() has them: each look at the ring either finds audio (the thread gives
// up the role, if it has it, and starts its passes) or finds none (it joins
// the watch and sleeps, with a timeout only as the watcher). A sleep without
// a timeout ends only when the thread's wake is signalled; a timed one may
// also end by itself, here at most twice per thread.
class WatchModel
{
public:
    struct Action
    {
        enum Kind
        {
            audioArrives,
            threadRuns
        } kind;
        int thread;
    };

    explicit WatchModel (int n)
        : threads ((size_t) n)
    {
    }

    std::vector<Action> enabled() const
    {
        std::vector<Action> out;
        for (int i = 0; i < (int) threads.size(); ++i)
        {
            const auto& t = threads[(size_t) i];
            if (! t.audio)
                out.push_back ({ Action::audioArrives, i });
            const bool woken = t.wake.ticket() != t.ticket;
            if (t.state == State::awake || woken || (t.state == State::timedSleep && t.timeouts < 2))
                out.push_back ({ Action::threadRuns, i });
        }
        return out;
    }

    void apply (const Action& a)
    {
        auto& t = threads[(size_t) a.thread];
        if (a.kind == Action::audioArrives)
        {
            t.audio = true;
            t.ringWrite.store (OrvalenProcessor::analysisBatchSize);
            return;
        }
        switch (t.state)
        {
            case State::awake:
                t.ticket = t.wake.ticket();
                if (t.audio)
                {
                    if (t.member.watching.load())
                        watch.resign (t.member);
                    t.state = State::started; // from here on it works and never sleeps untimed
                }
                else
                    t.state =
                        watch.sleepStarts (t.member, t.ringWrite.load()) ? State::timedSleep : State::untimedSleep;
                break;
            case State::timedSleep:
            case State::untimedSleep:
                if (t.wake.ticket() == t.ticket)
                    ++t.timeouts;
                watch.sleepEnded (t.member);
                t.state = State::awake;
                break;
            case State::started:
                break;
        }
    }

    // Empty when every thread asleep without a timeout has a watcher that is
    // not itself asleep without one.
    std::string unwatchedSleeper() const
    {
        bool watcherAwake = false;
        for (const auto& t : threads)
            watcherAwake = watcherAwake || (t.member.watching.load() && ! asleepUntimed (t));
        for (size_t i = 0; i < threads.size(); ++i)
            if (asleepUntimed (threads[i]) && ! watcherAwake)
                return "thread " + std::to_string (i) + " sleeps without a timeout and nobody watches";
        return {};
    }

    // The state as far as it decides what can happen next.
    std::string key()
    {
        std::string k;
        for (const auto& t : threads)
            k += std::to_string ((int) t.state) + (t.audio ? "a" : "-") + (t.wake.ticket() != t.ticket ? "w" : "-")
                 + (t.member.watching.load() ? "W" : "-") + std::to_string (t.timeouts) + "|";
        return k + std::to_string (watch.sleepers());
    }

private:
    enum class State
    {
        awake,
        timedSleep,
        untimedSleep,
        started
    };
    struct Thread
    {
        AnalysisWake wake;
        std::atomic<int> ringWrite { 0 };
        IdleWatch::Member member { wake, ringWrite };
        State state = State::awake;
        unsigned ticket = 0;
        int timeouts = 0;
        bool audio = false;
    };

    static bool asleepUntimed (const Thread& t)
    {
        return t.state == State::untimedSleep && t.wake.ticket() == t.ticket;
    }

    IdleWatch watch;
    std::vector<Thread> threads;
};

// Every schedule of a model that starts from `start` (actions replayed from
// scratch at each step, states seen before skipped). Returns the first
// schedule that broke the rule, described, or an empty string.
std::string firstUnwatchedSchedule (int n, const std::vector<WatchModel::Action>& start)
{
    std::set<std::string> seen;
    std::vector<WatchModel::Action> path = start;
    std::string failure;
    std::function<void()> explore = [&]
    {
        WatchModel model (n);
        for (const auto& a : path)
            model.apply (a);
        if (const auto problem = model.unwatchedSleeper(); ! problem.empty())
        {
            failure = problem + " after";
            for (const auto& a : path)
                failure += (a.kind == WatchModel::Action::audioArrives ? " audio" : " run") + std::to_string (a.thread);
            return;
        }
        if (! seen.insert (model.key()).second)
            return;
        for (const auto& a : model.enabled())
        {
            path.push_back (a);
            explore();
            path.pop_back();
            if (! failure.empty())
                return;
        }
    };
    explore();
    return failure;
}
} // namespace

// Several idle instances, one watching for the others; then their audio starts
// in every order and their threads run in every interleaving (a watcher's
// timed sleep may end at any moment): nobody is ever left asleep without a
// watcher, the fault that kept an instance asleep for ten seconds.
TEST (IdleWatch, NobodySleepsUnwatchedInAnyOrderOfStarts)
{
    for (const int n : { 2, 3, 4 })
    {
        // All idle first: each thread looks once, in every order.
        std::vector<int> order ((size_t) n);
        std::iota (order.begin(), order.end(), 0);
        do
        {
            std::vector<WatchModel::Action> start;
            for (const int i : order)
                start.push_back ({ WatchModel::Action::threadRuns, i });
            EXPECT_EQ (firstUnwatchedSchedule (n, start), "") << n << " instances";
        } while (n < 4 && std::next_permutation (order.begin(), order.end()));
    }
}

// Idle instances cost about the wakes of one, yet each still takes its first
// batch promptly, also after the watcher's instance is deleted.
TEST (IdleWatch, IdleInstancesShareOneTimedWake)
{
    constexpr int count = 6;
    std::vector<std::unique_ptr<OrvalenProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<OrvalenProcessor>());
        processors.back()->prepareToPlay (48000.0, 512);
    }
    ASSERT_TRUE (eventually ([] { return IdleWatch::shared().sleepers() == count - 1; }, 10000));

    const long long runsBefore = analysisThreadRuns();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    // One watcher at about 25 wakes a second; a thread each would be six times that.
    EXPECT_LT (analysisThreadRuns() - runsBefore, 2 * 1000 / AnalysisPacing::maxWaitMs + 10);

    // Delete the instances one by one, whichever watches; each time, audio
    // for one of the others is taken well before a sleeper's own timeout.
    while (processors.size() > 1)
    {
        processors.erase (processors.begin());
        auto& p = *processors.back();
        const int readBefore = p.analysisFifoRead.load();
        deliverOneBatch (p);
        EXPECT_TRUE (
            eventually ([&] { return p.analysisFifoRead.load() != readBefore; }, IdleWatch::unwatchedSleepMs / 2))
            << processors.size() << " instances left";
        ASSERT_TRUE (eventually ([&] { return IdleWatch::shared().sleepers() == (int) processors.size() - 1; }, 10000));
    }
}
