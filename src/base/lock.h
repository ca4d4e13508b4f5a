// A statically initialised process-wide exclusive lock that never throws.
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
