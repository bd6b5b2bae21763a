// The processor's vector level, detected once; the override lives in cpu.h.
#include "platform/cpu.h"

namespace loomfold::cpu {

Level DetectedLevel() noexcept {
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

std::atomic<Level>& ForcedLevel() noexcept {
  static std::atomic<Level> level{DetectedLevel()};
  return level;
}

}  // namespace detail

}  // namespace loomfold::cpu
