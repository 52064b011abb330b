/*
 * Counts, per thread, the heap allocations, frees, lock calls, wakes and waits made while a
 * realtimeprobe::Scope is alive, so tests can check that a code path makes none of them. The file
 * defines the C allocation functions, global operator new and delete, the pthread lock, condition
 * and semaphore calls, the sleep calls and syscall() in the executable itself. In a dynamically
 * linked program these definitions take the place of the C library's. Each one counts only while
 * probing is set, then passes the call to glibc's own implementation. Under AddressSanitizer or
 * ThreadSanitizer the hooks are compiled out, available() returns false, and a Scope only ever
 * reports zeros.
 */
#include "RealtimeProbe.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC signals the sanitizers with these macros and Clang with __has_feature; both sanitizers
// replace these same functions themselves.
#define LUMASPAN_PROBE_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMASPAN_PROBE_HOOKS 0
#endif
#endif
#ifndef LUMASPAN_PROBE_HOOKS
#define LUMASPAN_PROBE_HOOKS 1
#endif

namespace
{
// Plain thread-local counters: the hooks must neither allocate nor lock.
thread_local bool probing = false;
// Each Scope clears this, and because it is thread-local, calls made on other threads never reach
// it.
thread_local realtimeprobe::Counts current;
} // namespace

namespace realtimeprobe
{
// Lets a test skip its zero-count checks when the hooks are compiled out.
bool available() { return LUMASPAN_PROBE_HOOKS != 0; }

Scope::Scope()
{
    // Clearing before raising the flag keeps counts from an earlier Scope on this thread out of
    // the new one.
    current = {};
    probing = true;
}

Scope::~Scope() { probing = false; }

Counts Scope::counts() const { return current; }
} // namespace realtimeprobe

#if LUMASPAN_PROBE_HOOKS

#include <cstdarg>
#include <ctime>
#include <dlfcn.h>
#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>

extern "C"
{
    // glibc's internal allocator entry points; the overrides forward here, because calling malloc
    // itself would land back in the override.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // glibc's own entry points behind the public lock functions.
    int realPthreadMutexLock (pthread_mutex_t*);
    int realPthreadMutexTrylock (pthread_mutex_t*);
    int realPthreadRwlockRdlock (pthread_rwlock_t*);
    int realPthreadRwlockWrlock (pthread_rwlock_t*);
    // Binding to glibc's versioned internal symbols reaches the real lock without a lookup and
    // without calling the wrapper again.
    __asm__(".symver realPthreadMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
    __asm__(".symver realPthreadMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
    __asm__(".symver realPthreadRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
    __asm__(".symver realPthreadRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");
}

namespace
{
inline void countAllocation()
{
    if (probing)
        ++current.allocations;
}

inline void countDeallocation()
{
    if (probing)
        ++current.deallocations;
}

inline void countLock()
{
    if (probing)
        ++current.locks;
}

inline void countWake()
{
    if (probing)
        ++current.wakes;
}

inline void countWait()
{
    if (probing)
        ++current.waits;
}

// A raw futex call wakes other threads or waits; which one, its operation says.
void countFutex (long operation)
{
    // The mask removes option bits such as FUTEX_PRIVATE_FLAG, so a private wait still matches
    // FUTEX_WAIT.
    switch (operation & FUTEX_CMD_MASK)
    {
        case FUTEX_WAKE:
        case FUTEX_WAKE_OP:
        case FUTEX_WAKE_BITSET:
        case FUTEX_REQUEUE:
        case FUTEX_CMP_REQUEUE:
        // Unlocking a priority-inheritance futex may pass it to a waiter, so it counts as a wake,
        // while FUTEX_LOCK_PI blocks like a wait.
        case FUTEX_UNLOCK_PI:
            countWake();
            break;
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET:
        case FUTEX_WAIT_REQUEUE_PI:
        case FUTEX_LOCK_PI:
            countWait();
            break;
        // Any other command, such as the try-lock form, is not counted.
        default:
            break;
    }
}

// The wake-up functions have no second glibc name to call, so the real ones
// are looked up once, while the test executable starts.
using CondFunction = int (*) (pthread_cond_t*);
using SemFunction = int (*) (sem_t*);
template <typename Function>
Function realFunction (const char* name, const char* version)
{
    // RTLD_NEXT finds the next definition after this object in lookup order, which is the C
    // library's and not the one defined here.
    return reinterpret_cast<Function> (dlvsym (RTLD_NEXT, name, version));
}
// These are resolved during static initialisation; a call made before that sees null, and the
// wrappers then look the function up at call time.
const CondFunction realCondSignal = realFunction<CondFunction> ("pthread_cond_signal", "GLIBC_2.3.2");
const CondFunction realCondBroadcast = realFunction<CondFunction> ("pthread_cond_broadcast", "GLIBC_2.3.2");
const SemFunction realSemPost = realFunction<SemFunction> ("sem_post", "GLIBC_2.34");

// The waits and syscall() are looked up by their default version.
template <typename Function>
Function nextFunction (const char* name)
{
    // Without a version, dlsym returns the symbol's default version.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
using CondWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using SemWaitFunction = int (*) (sem_t*);
using SemTimedWaitFunction = int (*) (sem_t*, const timespec*);
using NanosleepFunction = int (*) (const timespec*, timespec*);
using ClockNanosleepFunction = int (*) (clockid_t, int, const timespec*, timespec*);
using SyscallFunction = long (*) (long, ...);
const auto realCondWait = nextFunction<CondWaitFunction> ("pthread_cond_wait");
const auto realCondTimedWait = nextFunction<CondTimedWaitFunction> ("pthread_cond_timedwait");
const auto realCondClockWait = nextFunction<CondClockWaitFunction> ("pthread_cond_clockwait");
const auto realSemWait = nextFunction<SemWaitFunction> ("sem_wait");
const auto realSemTimedWait = nextFunction<SemTimedWaitFunction> ("sem_timedwait");
const auto realNanosleep = nextFunction<NanosleepFunction> ("nanosleep");
const auto realClockNanosleep = nextFunction<ClockNanosleepFunction> ("clock_nanosleep");
const auto realSyscall = nextFunction<SyscallFunction> ("syscall");
} // namespace

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        // Every realloc counts as one allocation, whether it grows, shrinks or is given a null
        // pointer.
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        // aligned_alloc uses the same glibc entry as memalign.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        countAllocation();
        *out = __libc_memalign (alignment, size);
        // A null result is reported as success only when zero bytes were asked for; otherwise a
        // nonzero error code is returned.
        return *out != nullptr || size == 0 ? 0 : 12;
    }

    void free (void* pointer) noexcept
    {
        // free(nullptr) does nothing, so only real frees are counted, which keeps allocations and
        // deallocations comparable.
        if (pointer != nullptr)
            countDeallocation();
        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        countLock();
        return realPthreadMutexLock (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    {
        // A trylock counts as a lock even when it fails, because the call itself is what the probe
        // looks for.
        countLock();
        return realPthreadMutexTrylock (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        countLock();
        return realPthreadRwlockRdlock (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        countLock();
        return realPthreadRwlockWrlock (l);
    }

    int pthread_cond_signal (pthread_cond_t* c) noexcept
    {
        countWake();
        // The fallback covers a wake made before this file's static initialisers have run.
        return (realCondSignal != nullptr ? realCondSignal
                                          : realFunction<CondFunction> ("pthread_cond_signal", "GLIBC_2.3.2")) (c);
    }

    int pthread_cond_broadcast (pthread_cond_t* c) noexcept
    {
        countWake();
        return (realCondBroadcast != nullptr
                    ? realCondBroadcast
                    : realFunction<CondFunction> ("pthread_cond_broadcast", "GLIBC_2.3.2")) (c);
    }

    int sem_post (sem_t* s) noexcept
    {
        countWake();
        return (realSemPost != nullptr ? realSemPost : realFunction<SemFunction> ("sem_post", "GLIBC_2.34")) (s);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        countWait();
        return (realCondWait != nullptr ? realCondWait : nextFunction<CondWaitFunction> ("pthread_cond_wait")) (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        countWait();
        return (realCondTimedWait != nullptr
                    ? realCondTimedWait
                    : nextFunction<CondTimedWaitFunction> ("pthread_cond_timedwait")) (c, m, t);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
    {
        countWait();
        return (realCondClockWait != nullptr
                    ? realCondClockWait
                    : nextFunction<CondClockWaitFunction> ("pthread_cond_clockwait")) (c, m, clock, t);
    }

    int sem_wait (sem_t* s)
    {
        countWait();
        return (realSemWait != nullptr ? realSemWait : nextFunction<SemWaitFunction> ("sem_wait")) (s);
    }

    int sem_timedwait (sem_t* s, const timespec* t)
    {
        countWait();
        return (realSemTimedWait != nullptr ? realSemTimedWait
                                            : nextFunction<SemTimedWaitFunction> ("sem_timedwait")) (s, t);
    }

    int nanosleep (const timespec* duration, timespec* remaining)
    {
        // Any sleep counts as a wait, just like blocking on a condition or semaphore.
        countWait();
        return (realNanosleep != nullptr ? realNanosleep : nextFunction<NanosleepFunction> ("nanosleep")) (duration,
                                                                                                           remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* remaining)
    {
        countWait();
        return (realClockNanosleep != nullptr
                    ? realClockNanosleep
                    : nextFunction<ClockNanosleepFunction> ("clock_nanosleep")) (clock, flags, duration, remaining);
    }

    // AnalysisWake (and anything else that talks to the kernel's futex
    // directly) goes through here; the kernel takes at most six arguments.
    long syscall (long number, ...) noexcept
    {
        va_list list;
        va_start (list, number);
        long a[6];
        for (auto& argument : a)
            argument = va_arg (list, long);
        va_end (list);
        if (number == SYS_futex)
            countFutex (a[1]);
        return (realSyscall != nullptr ? realSyscall : nextFunction<SyscallFunction> ("syscall")) (
            number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

void* operator new (std::size_t size)
{
    countAllocation();
    // Asking for at least one byte keeps a zero-size new returning a non-null pointer, as the
    // standard requires.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The array forms forward to the scalar ones, so each call is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    // The nothrow form returns null on failure instead of throwing.
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    // __libc_memalign takes the alignment first, then the size.
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }

void operator delete (void* p) noexcept
{
    // Null deletes are not counted, the same rule as free.
    if (p != nullptr)
        countDeallocation();
    __libc_free (p);
}

// Every other delete form forwards to the plain one, so sized and aligned deletes are also counted
// once and freed through glibc.
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { operator delete (p); }

#endif
