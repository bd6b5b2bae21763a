#include "merge/internal/read_ahead_ring.h"

#include <algorithm>
#include <utility>

#include "merge/internal/read_ahead_split.h"
#include "merge/read_ahead_estimate.h"
#include "platform/cpu.h"

namespace loomfold {
namespace {

// Small files are picked by a worker in groups of up to kPickedGroupFiles
// files or kPickedGroupBytes bytes (kWaitedGroupFiles for the group the consumer
// waits for, so that it comes soon); the consumer takes up to
// kTakenGroupFiles files at once.
constexpr std::size_t kPickedGroupFiles = 1024;
constexpr std::size_t kWaitedGroupFiles = 32;
constexpr std::uint64_t kPickedGroupBytes = std::uint64_t{1} << 20;
constexpr std::size_t kTakenGroupFiles = 64;

// Rooms of pieces kept for reuse.
constexpr std::size_t kSpareTexts = 8;

// A group of loaded text worth waking the consumer for, and a file large
// enough that the consumer should not wait for it with texts in hand.
constexpr std::uint64_t kWakeBytes = std::uint64_t{1} << 20;

}  // namespace

ReadAheadRing::ReadAheadRing(std::span<const std::uint64_t> sizes, const ReadAheadLimits& limits)
    : sizes_(sizes),
      max_bytes_(limits.max_bytes),
      piece_bytes_(std::max<std::size_t>(limits.piece_bytes, 1)),
      slots_(std::min(std::max<std::size_t>(limits.max_files, 1), std::max<std::size_t>(sizes.size(), 1))) {}

ReadAheadRing::Lock ReadAheadRing::Locked() {
  Lock lock(mutex_, std::defer_lock);
  cpu::LockBriefly(lock);
  return lock;
}

bool ReadAheadRing::NothingLeftToPick() const noexcept {
  return next_to_pick_ >= sizes_.size() || next_to_pick_ > first_failure_;
}

bool ReadAheadRing::CanPick() const noexcept {
  if (NothingLeftToPick() || next_to_pick_ - next_to_take_ >= slots_.size()) return false;
  // The file the consumer waits for always goes, even when it alone is over
  // the limit.
  if (next_to_pick_ == next_to_take_) return true;
  if (sizes_[next_to_pick_] > kGroupFileBytes && streaming_ >= kStreamingFiles) return false;
  return reserved_bytes_ + FirstPieceBound(next_to_pick_) <= max_bytes_;
}

std::uint64_t ReadAheadRing::FirstPieceBound(std::size_t index) const noexcept {
  return TextBytesUpperBound(std::min<std::uint64_t>(sizes_[index], piece_bytes_));
}

bool ReadAheadRing::PickNext(Job& job, Lock& lock) {
  const auto can_go_on = [this] {
    return stop_ || !cuts_.empty() || CanPick() || (NothingLeftToPick() && splits_ == 0);
  };
  if (!can_go_on()) {
    WakeConsumerIfDue();
    ++idle_workers_;
    work_ready_.wait(lock, can_go_on);
    --idle_workers_;
  }
  if (!stop_ && !cuts_.empty()) {
    // A piece of a file being read comes before any later file: the
    // consumer waits for it sooner.
    job = {};
    job.cut = cuts_.front();
    cuts_.pop_front();
    job.cut->state = CutPiece::State::kDecoding;
    if (idle_workers_ > 0 && !cuts_.empty()) work_ready_.notify_one();
    return true;
  }
  if (stop_ || NothingLeftToPick()) {
    WakeConsumerIfDue();
    return false;
  }
  // Small files are picked a group at a time, so that the lock is taken
  // once for the group and not for each file.
  const std::size_t first = next_to_pick_;
  const std::size_t group_files = first == next_to_take_ ? kWaitedGroupFiles : kPickedGroupFiles;
  std::uint64_t reserved = 0;
  std::uint64_t group_bytes = 0;
  do {
    const std::uint64_t file_reserved = FirstPieceBound(next_to_pick_);
    reserved += file_reserved;
    reserved_bytes_ += file_reserved;
    group_bytes += sizes_[next_to_pick_];
    ++next_to_pick_;
  } while (next_to_pick_ - first < group_files && sizes_[first] <= kGroupFileBytes && CanPick() &&
           sizes_[next_to_pick_] <= kGroupFileBytes &&
           group_bytes + sizes_[next_to_pick_] <= kPickedGroupBytes);
  job = {first, next_to_pick_ - first, reserved};
  // One wake-up per pick: whoever is woken passes it on if there is room for more.
  if (idle_workers_ > 0 && CanPick()) work_ready_.notify_one();
  // Judged after the pick, so that the files just picked count as coming.
  WakeConsumerIfDue();
  return true;
}

void ReadAheadRing::SplitEnded() noexcept {
  --splits_;
  // Idle workers that stayed for its pieces may end.
  if (splits_ == 0 && idle_workers_ > 0 && NothingLeftToPick()) work_ready_.notify_all();
}

void ReadAheadRing::QueueCut(CutPiece* cut) {
  cuts_.push_back(cut);
  cut->state = CutPiece::State::kQueued;
  if (idle_workers_ > 0) work_ready_.notify_one();
}

CutPiece* ReadAheadRing::TakeQueuedCut(const void* owner) noexcept {
  const auto found = std::find_if(cuts_.begin(), cuts_.end(), [owner](const CutPiece* cut) { return cut->file == owner; });
  if (found == cuts_.end()) return nullptr;
  CutPiece* const cut = *found;
  cuts_.erase(found);
  cut->state = CutPiece::State::kDecoding;
  return cut;
}

bool ReadAheadRing::HasRoom(std::size_t index, std::uint64_t reserved, std::uint64_t in_flight) const noexcept {
  if (stop_) return true;
  if (index == next_to_take_) return SlotOf(index).queued_bytes + in_flight < max_bytes_;
  return reserved_bytes_ + reserved <= max_bytes_;
}

void ReadAheadRing::WaitForChange(Lock& lock) noexcept {
  ++room_waiters_;
  room_ready_.wait(lock);
  --room_waiters_;
}

void ReadAheadRing::StreamEnded() noexcept {
  --streaming_;
  if (idle_workers_ > 0 && CanPick()) work_ready_.notify_one();
}

std::string ReadAheadRing::TakeSpareText() noexcept {
  if (spare_texts_.empty()) return {};
  std::string text = std::move(spare_texts_.back());
  spare_texts_.pop_back();
  return text;
}

bool ReadAheadRing::Deliver(std::size_t index, TextPiece piece, Lock&) {
  if (stop_) return false;  // the text goes with the caller's scope
  Slot& slot = SlotOf(index);
  // The one allocation, before anything changes.
  if (slot.pieces.size() == slot.pieces.capacity()) {
    slot.pieces.reserve(std::max<std::size_t>(4, 2 * slot.pieces.capacity()));
  }
  if (piece.replaces_file) DropPieces(slot);
  const bool first_held = slot.pieces.empty();
  const std::uint64_t size = piece.text.size();
  const std::size_t files_ended = piece.files_ended;
  slot.pieces.push_back(std::move(piece));
  if (first_held) held_files_ += std::max<std::size_t>(files_ended, 1);
  // The files of a group after its first have no piece of their own.
  for (std::size_t i = 0; i < files_ended; ++i) SlotOf(index + i).done = true;
  slot.queued_bytes += size;
  reserved_bytes_ += size;
  held_bytes_ += size;
  peaks_.files = std::max(peaks_.files, held_files_);
  peaks_.bytes = std::max(peaks_.bytes, held_bytes_);
  // The end of a file is judged after the worker's next pick, so that the
  // file it picks counts as coming.
  if (files_ended == 0) WakeConsumerIfDue();
  return true;
}

bool ReadAheadRing::WaitForRoom(std::size_t index, std::uint64_t reserved, Lock& lock) {
  // The file the consumer takes from waits only for its own pieces to be
  // taken; any other also for room in the limit.
  const auto room = [&] { return HasRoom(index, reserved, 0); };
  if (!room()) {
    ++room_waiters_;
    room_ready_.wait(lock, room);
    --room_waiters_;
  }
  return !stop_;
}

void ReadAheadRing::DropPieces(Slot& slot) noexcept {
  if (!slot.pieces.empty()) --held_files_;
  for (const TextPiece& piece : slot.pieces) {
    reserved_bytes_ -= piece.text.size();
    held_bytes_ -= piece.text.size();
  }
  slot.pieces.clear();
  slot.queued_bytes = 0;
}

void ReadAheadRing::Fail(std::size_t index, std::exception_ptr failure) noexcept {
  if (!stop_) FailAt(index, std::move(failure));
}

void ReadAheadRing::FailNextUnpicked(std::exception_ptr failure) noexcept {
  if (stop_ || NothingLeftToPick()) return;
  FailAt(next_to_pick_++, std::move(failure));
}

void ReadAheadRing::FailAt(std::size_t index, std::exception_ptr failure) noexcept {
  Slot& slot = SlotOf(index);
  // Nothing more of a failing file is delivered.
  DropPieces(slot);
  slot.failure = std::move(failure);
  slot.done = true;
  ++held_files_;
  peaks_.files = std::max(peaks_.files, held_files_);
  first_failure_ = std::min(first_failure_, index);
  WakeConsumerIfDue();
  // Idle workers end: nothing after the failure is picked.
  work_ready_.notify_all();
}

void ReadAheadRing::WakeConsumerIfDue() noexcept {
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
  // for a group of loaded files that is worth it, or when the group cannot grow
  // soon (it reaches a failure, a file not picked, or a large one).
  const std::size_t enough_files = std::max<std::size_t>(slots_.size() / 4, 1);
  std::uint64_t bytes = 0;
  std::size_t i = next_to_take_;
  for (; i < next_to_pick_; ++i) {
    const Slot& slot = SlotOf(i);
    if (!slot.done) break;
    bytes += slot.queued_bytes;
    if (slot.failure || i + 1 - next_to_take_ >= enough_files || bytes >= kWakeBytes) break;
  }
  if (i == next_to_pick_ || i == next_to_take_ || SlotOf(i).done || sizes_[i] >= kWakeBytes) {
    file_ready_.notify_one();
  }
}

ReadAheadRing::Taken ReadAheadRing::TakeReady(std::chrono::milliseconds timeout,
                                              std::deque<TextPiece>& taken,
                                              RunningTextEstimate& estimate) {
  Lock lock = Locked();
  Slot& head = SlotOf(next_to_take_);
  const auto ready = [&head] { return !head.pieces.empty() || head.failure; };
  if (!ready()) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
    consumer_waiting_ = true;
    const bool in_time = file_ready_.wait_until(lock, deadline, ready);
    consumer_waiting_ = false;
    if (!in_time) return {};
  }
  if (head.pieces.empty()) return {false, std::move(head.failure)};
  TakeReadyPieces(taken, estimate);
  return {true, nullptr};
}

// Moves the pieces ready in list order to the consumer, a group of files at a
// time, so that it takes the lock once for them.
void ReadAheadRing::TakeReadyPieces(std::deque<TextPiece>& taken, RunningTextEstimate& estimate) {
  std::size_t files = 0;
  while (files < kTakenGroupFiles && next_to_take_ < sizes_.size()) {
    Slot& slot = SlotOf(next_to_take_);
    if (slot.pieces.empty()) break;
    std::size_t files_ended = 0;
    for (TextPiece& piece : slot.pieces) {
      const std::uint64_t size = piece.text.size();
      files_ended = piece.files_ended;
      estimate.Took(piece);
      reserved_bytes_ -= size;
      held_bytes_ -= size;
      taken.push_back(std::move(piece));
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
  if (idle_workers_ > 0 && next_to_pick_ - next_to_take_ + refill <= slots_.size() && CanPick()) {
    work_ready_.notify_one();
  }
  if (room_waiters_ > 0) room_ready_.notify_all();
}

void ReadAheadRing::Recycle(std::string text) {
  if (text.capacity() < kGroupFileBytes) return;
  text.clear();
  Lock lock = Locked();
  if (spare_texts_.size() < kSpareTexts && !stop_) spare_texts_.push_back(std::move(text));
}

ReadAheadPeaks ReadAheadRing::Peaks() const {
  std::lock_guard lock(mutex_);
  return peaks_;
}

void ReadAheadRing::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    stopping_.store(true, std::memory_order_relaxed);
  }
  work_ready_.notify_all();
  room_ready_.notify_all();
}

void ReadAheadRing::Clear() noexcept {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) slot = Slot{};
  spare_texts_.clear();
  cuts_.clear();
  held_files_ = 0;
  held_bytes_ = 0;
  reserved_bytes_ = 0;
}

}  // namespace loomfold
