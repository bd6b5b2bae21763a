#include "merge/read_ahead.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "merge/file_text.h"
#include "platform/codepage.h"

namespace loomfold {
namespace {

// The size a load will find, for planning only: the platform's file layer
// has no stat by path, and a failure here is reported by the load itself.
std::uint64_t PlannedFileSize(const std::string& path) noexcept {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// What text in a code page typically grows to in UTF-8, in eighths: letters
// outside ASCII take 2 bytes (Cyrillic, Greek, Hebrew, Arabic) or 3 (Thai);
// a double-byte character becomes 3 bytes; the Latin pages are mostly ASCII.
std::uint64_t TypicalGrowthEighths(unsigned code_page) noexcept {
  switch (code_page) {
    case 874:
      return 24;
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
      return 12;
    case 1251:
    case 1253:
    case 1255:
    case 1256:
      return 15;
    default:
      return 9;
  }
}

// The break after an unended last line and the merge's extra break.
constexpr std::uint64_t kBreaksPerFile = 4;
constexpr std::uint64_t kMergeBreak = 2;

// A run of loaded text worth waking the consumer for, and a file large
// enough that the consumer should not wait for it with texts in hand.
constexpr std::uint64_t kWakeBytes = std::uint64_t{1} << 20;

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Takes the lock, trying a while before sleeping on it: it is held for a
// few instructions at a time, and a thread put to sleep on it wakes up much
// later than that.
void LockBriefly(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 200; ++i) {
    if (lock.try_lock()) return;
    CpuRelax();
  }
  lock.lock();
}

}  // namespace

ReadAhead::ReadAhead(std::vector<std::string> paths, const CodePageConverter& ansi,
                     ReadAheadLimits limits)
    : paths_(std::move(paths)), ansi_(ansi), limits_(limits) {
  sizes_.reserve(paths_.size());
  for (const std::string& path : paths_) {
    sizes_.push_back(PlannedFileSize(path));
    total_file_bytes_ += sizes_.back();
  }
  if (paths_.empty()) {
    finished_ = true;
    return;
  }
  slots_.resize(std::min(std::max<std::size_t>(limits_.max_files, 1), paths_.size()));

  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min({std::max<std::size_t>(limits_.max_threads, 1), hardware, paths_.size()});
  workers_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer workers only make the run slower; with none there is no run.
    if (workers_.empty()) throw;
  }
}

ReadAhead::~ReadAhead() { StopWorkers(); }

void ReadAhead::StopWorkers() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // What later files left behind goes with the workers.
  for (Slot& slot : slots_) slot = Slot{};
  held_files_ = 0;
  held_bytes_ = 0;
  charged_bytes_ = 0;
}

bool ReadAhead::NothingLeftToClaimLocked() const noexcept {
  return next_to_claim_ >= paths_.size() || next_to_claim_ > first_failure_;
}

bool ReadAhead::CanClaimLocked() const noexcept {
  if (NothingLeftToClaimLocked() || next_to_claim_ - next_to_take_ >= slots_.size()) return false;
  // The file the consumer waits for always goes, even when it alone is over
  // the budget.
  if (next_to_claim_ == next_to_take_) return true;
  return charged_bytes_ + TextBytesUpperBound(sizes_[next_to_claim_]) <= limits_.max_bytes;
}

void ReadAhead::Work() noexcept {
  FileText file_text(ansi_);
  std::unique_lock lock(mutex_, std::defer_lock);
  LockBriefly(lock);
  for (;;) {
    const auto can_go_on = [this] { return stop_ || NothingLeftToClaimLocked() || CanClaimLocked(); };
    if (!can_go_on()) {
      WakeConsumerIfDueLocked();
      ++idle_workers_;
      work_ready_.wait(lock, can_go_on);
      --idle_workers_;
    }
    if (stop_ || NothingLeftToClaimLocked()) {
      WakeConsumerIfDueLocked();
      return;
    }

    const std::size_t index = next_to_claim_++;
    const std::uint64_t charge = TextBytesUpperBound(sizes_[index]);
    charged_bytes_ += charge;
    SlotOf(index).state = SlotState::kLoading;
    // One wake-up per claim: whoever is woken passes it on if there is room for more.
    if (idle_workers_ > 0 && CanClaimLocked()) work_ready_.notify_one();
    // Judged after the claim, so that the file just claimed counts as coming.
    WakeConsumerIfDueLocked();
    lock.unlock();

    DecodedFile file;
    std::exception_ptr failure;
    try {
      file_text.LoadFromFile(paths_[index]);
      file.line_count = file_text.Count();
      file.text = file_text.TakeTextWithLineBreak();
    } catch (...) {
      failure = std::current_exception();
      file_text.Clear();
    }

    LockBriefly(lock);
    charged_bytes_ -= charge;
    if (stop_) continue;  // the run is over; the text goes with this scope
    Slot& slot = SlotOf(index);
    slot.state = SlotState::kLoaded;
    if (failure) {
      slot.failure = std::move(failure);
      first_failure_ = std::min(first_failure_, index);
    } else {
      charged_bytes_ += file.text.size();
      held_bytes_ += file.text.size();
      slot.file = std::move(file);
    }
    ++held_files_;
    peaks_.files = std::max(peaks_.files, held_files_);
    peaks_.bytes = std::max(peaks_.bytes, held_bytes_);
  }
}

void ReadAhead::WakeConsumerIfDueLocked() noexcept {
  if (!consumer_waiting_ || SlotOf(next_to_take_).state != SlotState::kLoaded) return;
  // Waking the consumer costs more than loading a small file: it is woken
  // for a run of loaded files that is worth it, or when the run cannot grow
  // soon (it reaches a failure, a file not claimed, or a large one).
  const std::size_t enough_files = std::max<std::size_t>(slots_.size() / 4, 1);
  std::uint64_t bytes = 0;
  std::size_t i = next_to_take_;
  for (; i < next_to_claim_; ++i) {
    const Slot& slot = SlotOf(i);
    if (slot.state != SlotState::kLoaded) break;
    bytes += slot.file.text.size();
    if (slot.failure || i + 1 - next_to_take_ >= enough_files || bytes >= kWakeBytes) break;
  }
  if (i == next_to_claim_ || SlotOf(i).state == SlotState::kLoaded || sizes_[i] >= kWakeBytes) {
    file_ready_.notify_one();
  }
}

std::optional<DecodedFile> ReadAhead::Next(std::chrono::milliseconds timeout) {
  if (finished_) return std::nullopt;
  std::unique_lock lock(mutex_, std::defer_lock);
  LockBriefly(lock);
  Slot& slot = SlotOf(next_to_take_);
  const auto loaded = [&slot] { return slot.state == SlotState::kLoaded; };
  if (!loaded()) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
    consumer_waiting_ = true;
    const bool in_time = file_ready_.wait_until(lock, deadline, loaded);
    consumer_waiting_ = false;
    if (!in_time) return std::nullopt;
  }
  if (slot.failure) {
    const std::exception_ptr failure = std::move(slot.failure);
    finished_ = true;
    lock.unlock();
    StopWorkers();
    std::rethrow_exception(failure);
  }

  DecodedFile file = std::move(slot.file);
  slot = Slot{};
  charged_bytes_ -= file.text.size();
  held_bytes_ -= file.text.size();
  --held_files_;
  taken_file_bytes_ += sizes_[next_to_take_];
  taken_text_bytes_ += file.text.size();
  ++next_to_take_;
  finished_ = next_to_take_ == paths_.size();
  // Workers are woken when a quarter of the window is free, not for each
  // file: a wake-up costs more than loading a small file.
  const std::size_t refill = std::max<std::size_t>(slots_.size() / 4, 1);
  if (idle_workers_ > 0 && next_to_claim_ - next_to_take_ + refill <= slots_.size() &&
      CanClaimLocked()) {
    work_ready_.notify_one();
  }
  return file;
}

std::uint64_t ReadAhead::TextBytesEstimate() const noexcept {
  const std::uint64_t rest_bytes = total_file_bytes_ - taken_file_bytes_;
  const std::uint64_t rest_files = paths_.size() - next_to_take_;
  if (taken_file_bytes_ == 0) {
    const std::uint64_t growth = TypicalGrowthEighths(ansi_.code_page());
    return taken_text_bytes_ + rest_bytes / 8 * growth + rest_bytes % 8 * growth / 8 +
           kBreaksPerFile * rest_files;
  }
  // The merge's own break is known exactly; the rest grows as the texts so
  // far did. In long double, since bytes times bytes may pass 2^64.
  const std::uint64_t taken_body = taken_text_bytes_ - kMergeBreak * next_to_take_;
  const auto rest_body = static_cast<std::uint64_t>(static_cast<long double>(rest_bytes) *
                                                    static_cast<long double>(taken_body) /
                                                    static_cast<long double>(taken_file_bytes_));
  return taken_text_bytes_ + rest_body + kMergeBreak * rest_files;
}

ReadAheadPeaks ReadAhead::Peaks() const {
  std::lock_guard lock(mutex_);
  return peaks_;
}

}  // namespace loomfold
