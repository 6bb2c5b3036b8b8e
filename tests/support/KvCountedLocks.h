#pragma once
// Proves an audio path takes no lock: while `countingLocks` is set on a thread, every mutex,
// read-write lock and spin lock that thread takes through the POSIX calls adds one to `locks`
// (std::mutex, std::recursive_mutex, std::shared_mutex and the waits of
// std::condition_variable end in them). The calls then go on to the C library's own. It
// replaces those functions for the whole executable, so only one file of a test executable
// may include it.

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
/// Per thread: other threads of the test process may lock as they like meanwhile.
thread_local bool countingLocks = false;
std::atomic<int> locks{0};

/// The C library's definition of a function this file replaces, looked up on first use
/// (no function-local static: its guard could itself take a lock).
template <class Function> struct KvNextDefinition
{
    const char* name;
    std::atomic<Function> function{nullptr};

    Function get()
    {
        Function f = function.load(std::memory_order_relaxed);
        if (f == nullptr)
        {
            f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
            function.store(f, std::memory_order_relaxed);
        }
        if (countingLocks) locks.fetch_add(1, std::memory_order_relaxed);
        return f;
    }
};

KvNextDefinition<int (*)(pthread_mutex_t*)> realMutexLock{"pthread_mutex_lock"};
KvNextDefinition<int (*)(pthread_mutex_t*)> realMutexTryLock{"pthread_mutex_trylock"};
KvNextDefinition<int (*)(pthread_rwlock_t*)> realReadLock{"pthread_rwlock_rdlock"};
KvNextDefinition<int (*)(pthread_rwlock_t*)> realWriteLock{"pthread_rwlock_wrlock"};
KvNextDefinition<int (*)(pthread_spinlock_t*)> realSpinLock{"pthread_spin_lock"};
} // namespace

extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* m)
    {
        return realMutexLock.get()(m);
    }
    int pthread_mutex_trylock(pthread_mutex_t* m)
    {
        return realMutexTryLock.get()(m);
    }
    int pthread_rwlock_rdlock(pthread_rwlock_t* l)
    {
        return realReadLock.get()(l);
    }
    int pthread_rwlock_wrlock(pthread_rwlock_t* l)
    {
        return realWriteLock.get()(l);
    }
    int pthread_spin_lock(pthread_spinlock_t* l)
    {
        return realSpinLock.get()(l);
    }
}
