#include "merge/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "merge/file_text.h"
#include "merge/read_ahead_workspace.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace loomfold {
namespace {

// Files up to kRunFileBytes are claimed by a worker in runs of up to
// kClaimedRunFiles files or kClaimedRunBytes bytes; the consumer takes up
// to kTakenRunFiles files at once.
constexpr std::uint64_t kRunFileBytes = std::uint64_t{64} << 10;
constexpr std::size_t kClaimedRunFiles = 1024;
constexpr std::size_t kWaitedRunFiles = 32;
constexpr std::uint64_t kClaimedRunBytes = std::uint64_t{1} << 20;
constexpr std::size_t kTakenRunFiles = 64;

// Large files read at once.
constexpr std::size_t kStreamingFiles = 2;
// Rooms of pieces kept for reuse.
constexpr std::size_t kSpareTexts = 8;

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
    : ReadAhead(std::move(paths), std::vector<std::uint64_t>(), ansi, limits) {}

ReadAhead::ReadAhead(std::vector<std::string> paths, std::vector<std::uint64_t> sizes,
                     const CodePageConverter& ansi, ReadAheadLimits limits)
    : paths_(std::move(paths)), ansi_(ansi), limits_(limits), sizes_(std::move(sizes)) {
  sizes_known_ = sizes_.size() == paths_.size();
  sizes_.resize(paths_.size());
  estimates_.resize(paths_.size());
  if (paths_.empty()) {
    finished_ = true;
    return;
  }
  slots_.resize(std::min(std::max<std::size_t>(limits_.max_files, 1), paths_.size()));
  const std::string folder =
      sizes_known_ ? std::string() : read_ahead_detail::CommonFolder(paths_);
  if (!folder.empty()) {
    folder_length_ = folder.size();
    folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  for (std::size_t i = 0; i < kStreamingFiles; ++i) {
    stream_workspaces_.push_back(std::make_unique<Workspace>(ansi_));
    free_stream_workspaces_.push_back(stream_workspaces_.back().get());
  }

  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min({std::max<std::size_t>(limits_.max_threads, 1), hardware, paths_.size()});
  workers_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer workers only make the run slower; with none there is no run.
    if (workers_.empty()) {
      if (folder_fd_ >= 0) ::close(folder_fd_);
      throw;
    }
  }
  // This thread plans along with the workers, then waits for the last batch.
  Workspace workspace(ansi_);
  Plan(workspace);
  std::unique_lock lock(mutex_);
  planned_.wait(lock, [this] { return next_to_plan_ >= paths_.size() && planning_ == 0; });
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    total_file_bytes_ += sizes_[i];
    untouched_estimates_ += estimates_[i];
  }
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
}

ReadAhead::~ReadAhead() { StopWorkers(); }

void ReadAhead::StopWorkers() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  room_ready_.notify_all();
  planned_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // What later files left behind goes with the workers.
  for (Slot& slot : slots_) slot = Slot{};
  spare_texts_.clear();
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
  // Decoding outruns the view, so two large files read at once keep it
  // busy; more would only hold more text.
  if (sizes_[next_to_claim_] > kRunFileBytes && streaming_ >= kStreamingFiles) return false;
  return charged_bytes_ + FirstPieceCharge(next_to_claim_) <= limits_.max_bytes;
}

std::uint64_t ReadAhead::FirstPieceCharge(std::size_t index) const noexcept {
  return TextBytesUpperBound(
      std::min<std::uint64_t>(sizes_[index], std::max<std::size_t>(limits_.piece_bytes, 1)));
}

void ReadAhead::Work() noexcept {
  Workspace workspace(ansi_);
  Plan(workspace);
  std::unique_lock lock(mutex_, std::defer_lock);
  LockBriefly(lock);
  planned_.wait(lock, [this] { return stop_ || (next_to_plan_ >= paths_.size() && planning_ == 0); });
  const std::size_t piece_bytes = std::max<std::size_t>(limits_.piece_bytes, 1);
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

    // Small files are claimed a run at a time, so that the lock is taken
    // once for the run and not for each file.
    const std::size_t first = next_to_claim_;
    // A run the consumer already waits for is kept short, so that it comes soon.
    const std::size_t run_files = first == next_to_take_ ? kWaitedRunFiles : kClaimedRunFiles;
    std::uint64_t charge = 0;
    std::uint64_t run_bytes = 0;
    do {
      const std::uint64_t size = sizes_[next_to_claim_];
      const std::uint64_t file_charge = FirstPieceCharge(next_to_claim_);
      charge += file_charge;
      charged_bytes_ += file_charge;
      run_bytes += size;
      ++next_to_claim_;
    } while (next_to_claim_ - first < run_files && sizes_[first] <= kRunFileBytes &&
             CanClaimLocked() && sizes_[next_to_claim_] <= kRunFileBytes &&
             run_bytes + sizes_[next_to_claim_] <= kClaimedRunBytes);
    const std::size_t count = next_to_claim_ - first;
    // One wake-up per claim: whoever is woken passes it on if there is room for more.
    if (idle_workers_ > 0 && CanClaimLocked()) work_ready_.notify_one();
    // Judged after the claim, so that the files just claimed count as coming.
    WakeConsumerIfDueLocked();
    if (count == 1 && sizes_[first] > kRunFileBytes && !free_stream_workspaces_.empty()) {
      Workspace* const streamer = free_stream_workspaces_.back();
      free_stream_workspaces_.pop_back();
      ++streaming_;
      LoadFile(first, charge, *streamer, lock);
      --streaming_;
      free_stream_workspaces_.push_back(streamer);
      streamer->Shrink(2 * piece_bytes);
      if (idle_workers_ > 0 && CanClaimLocked()) work_ready_.notify_one();
    } else if (count == 1) {
      LoadFile(first, charge, workspace, lock);
    } else {
      LoadRun(first, count, charge, workspace, lock);
    }
    // A large file's room is not kept for the small ones after it.
    workspace.Shrink(2 * piece_bytes);
  }
}

// Appends the text of the file at index, read whole, to a run's piece.
void ReadAhead::AppendWholeFile(std::size_t index, Workspace& workspace, TextPiece& run) {
  FileReader file(paths_[index]);
  workspace.decoder.Reset();
  workspace.Reserve(file.size() + 1);
  workspace.held = file.Read(workspace.bytes.get(), file.size());
  const TakenPiece taken = workspace.decoder.Take({workspace.bytes.get(), workspace.held}, true, workspace.text);
  workspace.held = 0;
  if (!workspace.decoder.Voided()) {
    run.text += workspace.text;
    run.line_count += taken.lines;
  }
  run.text.append(FileText::LineBreak);
  run.file_bytes += file.size();
  ++run.files_ended;
}

void ReadAhead::FinishPiece(std::size_t index, const TakenPiece& taken, bool at_end,
                            const TextPieceDecoder& decoder, TextPiece& piece) {
  piece.first_file = index;
  piece.file_bytes = taken.bytes;
  piece.line_count = taken.lines;
  if (at_end) {
    piece.files_ended = 1;
    piece.replaces_file = decoder.Voided();
    if (piece.replaces_file) piece.text.clear();
    piece.text.append(FileText::LineBreak);
  }
}

// Loads the small files of a run one after another without the lock into
// one piece, then hands it over; a failure ends the run there. Called and
// returns with the lock held.
void ReadAhead::LoadRun(std::size_t first, std::size_t count, std::uint64_t charge,
                        Workspace& workspace, std::unique_lock<std::mutex>& lock) {
  TextPiece run;
  run.text = TakeSpareTextLocked();
  lock.unlock();
  run.first_file = first;
  std::exception_ptr failure;
  try {
    run.text.reserve(static_cast<std::size_t>(charge / 3 + 64));
    for (std::size_t i = first; i < first + count; ++i) AppendWholeFile(i, workspace, run);
  } catch (...) {
    failure = std::current_exception();
  }
  LockBriefly(lock);
  charged_bytes_ -= charge;
  const std::size_t loaded = run.files_ended;
  if (loaded > 0 && !Deliver(first, std::move(run), lock)) return;
  if (failure && !stop_) FailLocked(first + loaded, std::move(failure));
}

// Reads and decodes the file in pieces, handing each over as it is made.
// Called and returns with the lock held; reads without it.
void ReadAhead::LoadFile(std::size_t index, std::uint64_t charge, Workspace& workspace,
                         std::unique_lock<std::mutex>& lock) {
  const std::size_t piece_bytes = std::max<std::size_t>(limits_.piece_bytes, 1);
  std::string spare = TakeSpareTextLocked();
  lock.unlock();
  try {
    std::optional<FileReader> reader(std::in_place, paths_[index]);
    workspace.decoder.Reset();
    workspace.held = 0;
    std::size_t window = piece_bytes;
    bool replaces_file = false;
    for (;;) {
      FileReader& file = *reader;
      workspace.Reserve(std::min(window, workspace.held + file.left()) + 1);
      workspace.held += file.Read(workspace.bytes.get() + workspace.held, window - std::min(window, workspace.held));
      const bool at_end = file.left() == 0;
      TextPiece piece;
      piece.text = std::move(spare);
      const TakenPiece taken =
          workspace.decoder.Take({workspace.bytes.get(), workspace.held}, at_end, piece.text);
      if (workspace.decoder.MustRestart()) {
        spare = std::move(piece.text);
        RestartFile(index, reader, workspace);
        replaces_file = true;
        window = piece_bytes;
        continue;
      }
      if (!at_end && taken.bytes == 0 && workspace.held >= window) {
        window *= 2;  // a line longer than the window: read on to its end
        continue;
      }
      workspace.held -= taken.bytes;
      std::memmove(workspace.bytes.get(), workspace.bytes.get() + taken.bytes, workspace.held);
      FinishPiece(index, taken, at_end, workspace.decoder, piece);
      if (!at_end && (piece.text.empty() || workspace.decoder.Voided())) continue;
      // The first piece after a restart takes the place of all before it.
      piece.replaces_file = piece.replaces_file || replaces_file;
      replaces_file = false;
      LockBriefly(lock);
      charged_bytes_ -= charge;
      charge = 0;
      if (!Deliver(index, std::move(piece), lock) || at_end) return;
      spare = TakeSpareTextLocked();
      charge = TextBytesUpperBound(std::min<std::uint64_t>(file.left() + workspace.held, piece_bytes));
      if (!WaitForRoomLocked(index, charge, lock)) return;
      charged_bytes_ += charge;
      lock.unlock();
      window = piece_bytes;
    }
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    workspace.held = 0;
    if (!lock.owns_lock()) LockBriefly(lock);
    charged_bytes_ -= charge;
    if (!stop_) FailLocked(index, std::move(failure));
  }
}

// A file without a mark that the decoder took as UTF-8 until an ill-formed
// byte came: it is read again from its first byte, for the decoder to decode
// in its fallback code page, and the first piece made then replaces what
// the file gave before (TextPiece::replaces_file).
void ReadAhead::RestartFile(std::size_t index, std::optional<FileReader>& reader,
                            Workspace& workspace) {
  reader.reset();
  reader.emplace(paths_[index]);
  workspace.held = 0;
}

// Hands a piece to the consumer's side; false when the run is over.
bool ReadAhead::Deliver(std::size_t index, TextPiece piece, std::unique_lock<std::mutex>&) {
  if (stop_) return false;  // the text goes with the caller's scope
  Slot& slot = SlotOf(index);
  if (piece.replaces_file) DropPiecesLocked(slot);
  const bool first_held = slot.pieces.empty();
  const std::uint64_t size = piece.text.size();
  const std::size_t files_ended = piece.files_ended;
  slot.pieces.push_back(std::move(piece));
  if (first_held) held_files_ += std::max<std::size_t>(files_ended, 1);
  // The files of a run after its first have no piece of their own.
  for (std::size_t i = 0; i < files_ended; ++i) SlotOf(index + i).done = true;
  slot.queued_bytes += size;
  charged_bytes_ += size;
  held_bytes_ += size;
  peaks_.files = std::max(peaks_.files, held_files_);
  peaks_.bytes = std::max(peaks_.bytes, held_bytes_);
  // The end of a file is judged after the worker's next claim (Work), so
  // that the file it claims counts as coming.
  if (files_ended == 0) WakeConsumerIfDueLocked();
  return true;
}

// Waits until the next piece of the file may be made: the file the consumer
// takes from waits only for its own pieces to be taken; any other also for
// room in the budget. False when the run is over.
bool ReadAhead::WaitForRoomLocked(std::size_t index, std::uint64_t charge,
                                 std::unique_lock<std::mutex>& lock) {
  const auto room = [&] {
    if (stop_) return true;
    const Slot& slot = SlotOf(index);
    if (index == next_to_take_) return slot.queued_bytes < limits_.max_bytes;
    return charged_bytes_ + charge <= limits_.max_bytes;
  };
  if (!room()) {
    ++room_waiters_;
    room_ready_.wait(lock, room);
    --room_waiters_;
  }
  return !stop_;
}

void ReadAhead::DropPiecesLocked(Slot& slot) noexcept {
  if (!slot.pieces.empty()) --held_files_;
  for (const TextPiece& piece : slot.pieces) {
    charged_bytes_ -= piece.text.size();
    held_bytes_ -= piece.text.size();
  }
  slot.pieces.clear();
  slot.queued_bytes = 0;
}

void ReadAhead::FailLocked(std::size_t index, std::exception_ptr failure) {
  Slot& slot = SlotOf(index);
  // Nothing more of a failing file is delivered.
  DropPiecesLocked(slot);
  slot.failure = std::move(failure);
  slot.done = true;
  ++held_files_;
  peaks_.files = std::max(peaks_.files, held_files_);
  first_failure_ = std::min(first_failure_, index);
  WakeConsumerIfDueLocked();
}

void ReadAhead::WakeConsumerIfDueLocked() noexcept {
  if (!consumer_waiting_) return;
  const Slot& head = SlotOf(next_to_take_);
  if (head.pieces.empty() && !head.failure) return;
  // The first piece is worth it at once: a consumer waiting for it has
  // nothing to do yet, and the run shows in the view that much sooner.
  if (next_to_take_ == 0) {
    file_ready_.notify_one();
    return;
  }
  // Waking the consumer costs more than loading a small file: it is woken
  // for a run of loaded files that is worth it, or when the run cannot grow
  // soon (it reaches a failure, a file not claimed, or a large one).
  const std::size_t enough_files = std::max<std::size_t>(slots_.size() / 4, 1);
  std::uint64_t bytes = 0;
  std::size_t i = next_to_take_;
  for (; i < next_to_claim_; ++i) {
    const Slot& slot = SlotOf(i);
    if (!slot.done) break;
    bytes += slot.queued_bytes;
    if (slot.failure || i + 1 - next_to_take_ >= enough_files || bytes >= kWakeBytes) break;
  }
  if (i == next_to_claim_ || i == next_to_take_ || SlotOf(i).done || sizes_[i] >= kWakeBytes) {
    file_ready_.notify_one();
  }
}

std::optional<TextPiece> ReadAhead::Next(std::chrono::milliseconds timeout) {
  if (finished_) return std::nullopt;
  if (taken_.empty()) {
    std::unique_lock lock(mutex_, std::defer_lock);
    LockBriefly(lock);
    Slot& head = SlotOf(next_to_take_);
    const auto ready = [&head] { return !head.pieces.empty() || head.failure; };
    if (!ready()) {
      const auto deadline =
          std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
      consumer_waiting_ = true;
      const bool in_time = file_ready_.wait_until(lock, deadline, ready);
      consumer_waiting_ = false;
      if (!in_time) return std::nullopt;
    }
    if (head.pieces.empty()) {
      const std::exception_ptr failure = std::move(head.failure);
      finished_ = true;
      lock.unlock();
      StopWorkers();
      std::rethrow_exception(failure);
    }
    TakeReadyLocked();
  }
  TextPiece piece = std::move(taken_.front());
  taken_.pop_front();
  finished_ = taken_.empty() && next_to_take_ == paths_.size();
  return piece;
}

// Moves the pieces ready in list order to this side, a run of files at a
// time, so that the consumer takes the lock once for them.
void ReadAhead::TakeReadyLocked() {
  std::size_t files = 0;
  while (files < kTakenRunFiles && next_to_take_ < paths_.size()) {
    Slot& slot = SlotOf(next_to_take_);
    if (slot.pieces.empty()) break;
    std::size_t files_ended = 0;
    for (TextPiece& piece : slot.pieces) {
      const std::uint64_t size = piece.text.size();
      files_ended = piece.files_ended;
      // What the estimate learns from: the files' texts against their estimates.
      std::uint64_t estimate = 0;
      for (std::size_t i = 0; i < std::max<std::size_t>(files_ended, 1); ++i) {
        estimate += estimates_[piece.first_file + i];
      }
      if (current_file_bytes_ == 0 && current_text_bytes_ == 0) untouched_estimates_ -= estimate;
      if (piece.replaces_file) {
        taken_text_bytes_ -= current_text_bytes_;
        current_text_bytes_ = 0;
        current_file_bytes_ = 0;
      }
      taken_text_bytes_ += size;
      current_text_bytes_ += size;
      current_file_bytes_ += piece.file_bytes;
      if (files_ended > 0) {
        done_text_bytes_ += current_text_bytes_;
        done_estimates_ += estimate;
        current_file_bytes_ = 0;
        current_text_bytes_ = 0;
      }
      charged_bytes_ -= size;
      held_bytes_ -= size;
      taken_.push_back(std::move(piece));
    }
    held_files_ -= std::max<std::size_t>(files_ended, 1);
    const bool done = slot.done;
    slot.pieces.clear();
    slot.queued_bytes = 0;
    if (!done) break;  // the rest of a large file is still coming
    for (std::size_t i = 0; i < files_ended; ++i) SlotOf(next_to_take_ + i).Reset();
    next_to_take_ += files_ended;
    files += files_ended;
  }
  // Workers are woken when a quarter of the window is free, not for each
  // file: a wake-up costs more than loading a small file.
  const std::size_t refill = std::max<std::size_t>(slots_.size() / 4, 1);
  if (idle_workers_ > 0 && next_to_claim_ - next_to_take_ + refill <= slots_.size() &&
      CanClaimLocked()) {
    work_ready_.notify_one();
  }
  if (room_waiters_ > 0) room_ready_.notify_all();
}

std::string ReadAhead::TakeSpareTextLocked() {
  if (spare_texts_.empty()) return {};
  std::string text = std::move(spare_texts_.back());
  spare_texts_.pop_back();
  return text;
}

void ReadAhead::Recycle(std::string text) {
  if (text.capacity() < kRunFileBytes) return;
  text.clear();
  std::unique_lock lock(mutex_, std::defer_lock);
  LockBriefly(lock);
  if (spare_texts_.size() < kSpareTexts && !stop_) spare_texts_.push_back(std::move(text));
}

ReadAheadPeaks ReadAhead::Peaks() const {
  std::lock_guard lock(mutex_);
  return peaks_;
}

}  // namespace loomfold
