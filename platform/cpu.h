// The CPU level in force (cpu_level.h), and the short spin that threads
// sharing a briefly held lock use.
#pragma once

#include "platform/cpu_level.h"

#include <mutex>

namespace loomfold::cpu {

// Tells the processor that this thread spins waiting for another.
inline void Relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Takes the lock, trying a while before sleeping on it: for a lock held for
// a few instructions at a time, since a thread put to sleep on it wakes up
// much later than that.
inline void LockBriefly(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 200; ++i) {
    if (lock.try_lock()) return;
    Relax();
  }
  lock.lock();
}

}  // namespace loomfold::cpu
