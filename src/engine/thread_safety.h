// Clang's thread-safety analysis for the engine's locks: a data member says which lock guards
// it, and a build with -Wthread-safety fails where code touches it without holding that lock.
// Other compilers read the annotations as nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define HARVORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HARVORA_THREAD_ANNOTATION(x)
#endif

#define HARVORA_CAPABILITY(name) HARVORA_THREAD_ANNOTATION(capability(name))
#define HARVORA_SCOPED_CAPABILITY HARVORA_THREAD_ANNOTATION(scoped_lockable)
#define HARVORA_GUARDED_BY(lock) HARVORA_THREAD_ANNOTATION(guarded_by(lock))
#define HARVORA_REQUIRES(...) HARVORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define HARVORA_EXCLUDES(...) HARVORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define HARVORA_ACQUIRE(...) HARVORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define HARVORA_RELEASE(...) HARVORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace Engine {

// std::mutex as the analysis knows a lock (the standard library's own carries no annotations).
class HARVORA_CAPABILITY("mutex") Mutex {
public:
    void lock() HARVORA_ACQUIRE() { m_mutex.lock(); }
    void unlock() HARVORA_RELEASE() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for the scope.
class HARVORA_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) HARVORA_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() HARVORA_RELEASE() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

}  // namespace Engine
