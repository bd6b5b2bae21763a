// What the read-ahead's tests and benchmarks read of its insides: the workers
// it started and the sizes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>

#include "merge/read_ahead.h"

namespace loomfold {

class ReadAheadTestPeer {
 public:
  [[nodiscard]] static std::size_t WorkerCount(const ReadAhead& reader) noexcept {
    return reader.worker_count_;
  }
  // The sizes given, in list order, and their sum.
  [[nodiscard]] static std::span<const std::uint64_t> FileSizes(const ReadAhead& reader) noexcept {
    return reader.sizes_;
  }
  [[nodiscard]] static std::uint64_t TotalFileBytes(const ReadAhead& reader) noexcept {
    return std::accumulate(reader.sizes_.begin(), reader.sizes_.end(), std::uint64_t{0});
  }
};

}  // namespace loomfold
