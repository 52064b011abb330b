#include "analysis/AnalysisWake.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert (sizeof (std::atomic<unsigned>) == sizeof (unsigned) && std::atomic<unsigned>::is_always_lock_free,
               "the futex word must be a plain 32-bit word");

void AnalysisWake::sleep (unsigned ticket, int ms)
{
    const timespec timeout { ms / 1000, (long) (ms % 1000) * 1000000L };
    // A relative timeout: no clock to read; EAGAIN when woken in between.
    syscall (SYS_futex, reinterpret_cast<unsigned*> (&word), FUTEX_WAIT_PRIVATE, ticket, &timeout, nullptr, 0);
}

void AnalysisWake::wake()
{
    word.fetch_add (1);
    syscall (SYS_futex, reinterpret_cast<unsigned*> (&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void AnalysisWake::setUpCallingThread (long timerSlackNs, int niceness)
{
    // The framework's thread priorities map to nothing on Linux, so the
    // thread sets its policy itself. SCHED_BATCH keeps a share (it still
    // ends promptly when a busy host deletes it) but its wake-ups do not
    // preempt the host's threads, and a raised nice value keeps it from
    // taking long slices of the host's audio thread's core. Neither needs a
    // privilege.
    prctl (PR_SET_TIMERSLACK, (unsigned long) timerSlackNs, 0UL, 0UL, 0UL);
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), niceness);
    const sched_param none {};
    pthread_setschedparam (pthread_self(), SCHED_BATCH, &none);
}
