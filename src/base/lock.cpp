// The process-wide lock on each platform.
#include "base/lock.h"

#if defined(_WIN32)
// Takes the SRW lock in exclusive mode and blocks until it is free; SRWLOCK_INIT needs no setup
// call.
void kdra_mutex::lock() noexcept {
    AcquireSRWLockExclusive(&m);
}
void kdra_mutex::unlock() noexcept {
    ReleaseSRWLockExclusive(&m);
}
#else
// Blocks until the statically initialised mutex is free; kdra_lock_guard pairs this call with
// unlock.
void kdra_mutex::lock() noexcept {
    pthread_mutex_lock(&m);
}
void kdra_mutex::unlock() noexcept {
    pthread_mutex_unlock(&m);
}
#endif
