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
  if (next_to_claim_ - next_to_take_ >= slots_.size()) return false;
  // The file the consumer waits for always goes, even when it alone is over
  // the budget.
  if (next_to_claim_ == next_to_take_) return true;
  return charged_bytes_ + TextBytesUpperBound(sizes_[next_to_claim_]) <= limits_.max_bytes;
}

void ReadAhead::Work() noexcept {
  FileText file_text(ansi_);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stop_ || NothingLeftToClaimLocked() || CanClaimLocked(); });
    if (stop_ || NothingLeftToClaimLocked()) return;

    const std::size_t index = next_to_claim_++;
    const std::uint64_t charge = TextBytesUpperBound(sizes_[index]);
    charged_bytes_ += charge;
    SlotOf(index).state = SlotState::kLoading;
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

    lock.lock();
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
    if (index == next_to_take_) file_ready_.notify_one();
    // A text smaller than its charge leaves room for another file.
    work_ready_.notify_one();
  }
}

std::optional<DecodedFile> ReadAhead::Next(std::chrono::milliseconds timeout) {
  if (finished_) return std::nullopt;
  std::unique_lock lock(mutex_);
  Slot& slot = SlotOf(next_to_take_);
  if (!file_ready_.wait_for(lock, std::max(timeout, std::chrono::milliseconds::zero()),
                            [&slot] { return slot.state == SlotState::kLoaded; })) {
    return std::nullopt;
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
  lock.unlock();
  work_ready_.notify_all();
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
