// A statically initialised process-wide exclusive lock that never throws,
// and quick access to the library's thread-local records.
#pragma once

#if defined(_WIN32)
#include <windows.h>
struct kdra_mutex {
    SRWLOCK m = SRWLOCK_INIT;
    void lock() noexcept;
    void unlock() noexcept;
};
#else
#include <pthread.h>
struct kdra_mutex {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    void lock() noexcept;
    void unlock() noexcept;
};
#endif

class kdra_lock_guard {
  public:
    explicit kdra_lock_guard(kdra_mutex &m) noexcept : m_(m) { m_.lock(); }
    kdra_lock_guard(const kdra_lock_guard &) = delete;
    kdra_lock_guard &operator=(const kdra_lock_guard &) = delete;
    ~kdra_lock_guard() { m_.unlock(); }

  private:
    kdra_mutex &m_;
};

// A thread-local record, looked up once by the caller: each lookup of a
// thread-local in a loaded library is a call into the dynamic linker, and
// compilers would otherwise repeat it after each call the caller makes. The
// address is held as a value they cannot recompute.
template <class T> inline T &kdra_pinned(T &record) noexcept {
    T *p = &record;
    __asm__("" : "+r"(p));
    return *p;
}
