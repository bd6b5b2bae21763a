// What the benchmarks read of a run going on: the last progress its worker
// reported.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/busy_run.h"

namespace loomfold {

class BusyRunTestPeer {
 public:
  // Any thread.
  [[nodiscard]] static std::uint64_t DoneSoFar(const BusyRun& run) noexcept {
    return run.done_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] static std::uint64_t TotalSoFar(const BusyRun& run) noexcept {
    return run.total_.load(std::memory_order_relaxed);
  }
};

}  // namespace loomfold
