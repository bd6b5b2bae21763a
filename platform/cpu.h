// The one vector instruction level that every fast path reads: UTF-8
// checking, line joining and the code-page kernels all choose by
// cpu::LevelInForce(), so a test forces every one of them at once. Also the
// short spin that threads sharing a briefly held lock use.
#pragma once

#include <atomic>
#include <mutex>

namespace loomfold::cpu {

// The instruction sets the fast paths are written for, in rising order.
enum class Level { kBaseline, kSsse3, kAvx2 };

// The highest level this processor runs; decided once.
[[nodiscard]] Level DetectedLevel() noexcept;

namespace detail {
// The level forced by a ScopedLevelOverride, or the detected one.
std::atomic<Level>& ForcedLevel() noexcept;
}  // namespace detail

// The level the fast paths use now: DetectedLevel() unless a test has
// lowered it.
[[nodiscard]] inline Level LevelInForce() noexcept {
  return detail::ForcedLevel().load(std::memory_order_relaxed);
}

// Runs the fast paths of one level for a scope; a level above DetectedLevel()
// gives the detected one. Not for concurrent use: tests set it while no
// other thread converts.
class ScopedLevelOverride {
 public:
  explicit ScopedLevelOverride(Level level) noexcept
      : saved_(detail::ForcedLevel().exchange(level < DetectedLevel() ? level : DetectedLevel(),
                                              std::memory_order_relaxed)) {}
  ~ScopedLevelOverride() { detail::ForcedLevel().store(saved_, std::memory_order_relaxed); }
  ScopedLevelOverride(const ScopedLevelOverride&) = delete;
  ScopedLevelOverride& operator=(const ScopedLevelOverride&) = delete;

 private:
  Level saved_;
};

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
