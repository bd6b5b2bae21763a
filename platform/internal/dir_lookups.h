// The sizes and kinds of a folder's entries, looked up on helpers of the
// program's thread budget while the folder is still being read.
#pragma once

#include "platform/thread_budget.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

// What a lookup found of an entry, symbolic links followed.
struct LookedUp {
  std::uint64_t file_size = 0;  // of a regular file
  bool is_directory = false;
};

// Looks up entries by name on helpers of the program's thread budget while
// the calling thread goes on reading the folder: a lookup costs about as
// much as reading the entry, so one thread doing both would take twice as
// long. Names are handed over in bundles; a folder of no more than one
// bundle is looked up by the calling thread alone, in Finish.
class Lookups {
 public:
  // dir_fd: the folder's descriptor, open for as long as the lookups.
  explicit Lookups(int dir_fd) : dir_fd_(dir_fd) {}
  ~Lookups() { StopHelpers(); }
  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;

  // Queues the next entry of the listing; the name is copied.
  void Add(std::string_view name) {
    filling_.names.append(name);
    filling_.names.push_back('\0');
    if (++filling_.count == kBundle) Seal();
  }

  // No entry comes after those added; the helpers finish the bundles left.
  void Close();

  // What was found of each entry, in the order they were added. Call after Close.
  [[nodiscard]] std::vector<LookedUp> Finish();

 private:
  static constexpr std::size_t kBundle = 256;
  // More helpers than this look up no faster: they share one folder.
  static constexpr std::size_t kHelpers = 4;

  struct Bundle {
    std::string names;  // one after another, each ended by a NUL
    std::size_t count = 0;
    std::vector<LookedUp> found;
  };

  void Seal();
  void StartHelpers();
  void StopHelpers() noexcept;
  void Help() noexcept;
  void TakeBundlesLocked(int dir_fd, std::unique_lock<std::mutex>& lock) noexcept;

  const int dir_fd_;
  Bundle filling_;
  std::size_t added_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Bundle> bundles_;  // sealed, in order
  std::size_t next_ = 0;       // the first bundle no thread has taken
  bool closed_ = false;
  ThreadBudget::Threads helpers_;
};

}  // namespace loomfold
