// The one vector instruction level that every fast path reads: UTF-8
// checking, line joining, the code-page kernels and the widget kit's count
// of UTF-16 units all choose by cpu::LevelInForce(), so a test forces every
// one of them at once. Header-only and free of anything else of ours, so
// that the widget kit shares it without linking the platform.
#pragma once

#include <atomic>

namespace loomfold::cpu {

// The instruction sets the fast paths are written for, in rising order.
enum class Level { kBaseline, kSsse3, kAvx2 };

// The highest level this processor runs; decided once.
[[nodiscard]] inline Level DetectedLevel() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  static const Level level = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
                                 ? Level::kAvx2
                             : __builtin_cpu_supports("ssse3") ? Level::kSsse3
                                                               : Level::kBaseline;
  return level;
#else
  return Level::kBaseline;
#endif
}

namespace detail {
// The level forced by a ScopedLevelOverride, or the detected one: one for
// the whole program, since an inline function's static is.
inline std::atomic<Level>& ForcedLevel() noexcept {
  static std::atomic<Level> level{DetectedLevel()};
  return level;
}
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

}  // namespace loomfold::cpu
