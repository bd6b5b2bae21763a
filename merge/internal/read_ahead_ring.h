// The read-ahead's order: a ring of places, one for each file between the
// next to be picked by a worker and the next to be taken by the consumer,
// with the limit of text they may hold. Workers pick files and deliver
// their pieces here in any order; the consumer takes them in list order.
// Every member is guarded by one lock, held for a few instructions at a
// time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "merge/text_piece.h"

namespace loomfold {

class RunningTextEstimate;
struct CutPiece;

class ReadAheadRing {
 public:
  using Lock = std::unique_lock<std::mutex>;

  // Files up to this size are picked in groups and read whole; larger ones
  // are read in pieces.
  static constexpr std::uint64_t kGroupFileBytes = std::uint64_t{64} << 10;
  // Large files read at once: decoding outruns the view, so two keep it
  // busy; more would only hold more text.
  static constexpr std::size_t kStreamingFiles = 2;

  ReadAheadRing(std::span<const std::uint64_t> sizes, const ReadAheadLimits& limits);

  [[nodiscard]] Lock Locked();
  [[nodiscard]] std::size_t PieceBytes() const noexcept { return piece_bytes_; }
  // The run is over; read without the lock, for a worker to stop early.
  [[nodiscard]] bool Stopping() const noexcept { return stopping_.load(std::memory_order_relaxed); }

  // --- Workers, with the lock held.

  // Files picked by one worker: a group of small ones, or one file; or a
  // piece cut from a large file that another worker reads, to decode.
  struct Job {
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint64_t reserved = 0;  // what the job reserved of the limit
    CutPiece* cut = nullptr;
  };
  // Waits until a cut piece waits to be decoded or a file may be picked,
  // and takes the piece or picks the file, with more small ones after it
  // where they fit; false when there is nothing left (no file to pick and
  // no large file still being cut) or the run is over.
  [[nodiscard]] bool PickNext(Job& job, Lock& lock);
  // A large file is read: at most a few are at once.
  void StreamStarted() noexcept { ++streaming_; }
  void StreamEnded() noexcept;
  // A large file is being cut into pieces that any worker decodes
  // (read_ahead_split.h): idle workers stay for them until it ends.
  void SplitStarted() noexcept { ++splits_; }
  void SplitEnded() noexcept;
  // A piece cut, for an idle worker to take. Throws std::bad_alloc with
  // nothing changed.
  void QueueCut(CutPiece* cut);
  // The first piece of owner's that no worker took yet, taken off the
  // queue; null when there is none.
  [[nodiscard]] CutPiece* TakeQueuedCut(const void* owner) noexcept;
  // As WaitForRoom's condition, without waiting; in_flight is what the
  // file's pieces being decoded reserved, counted for the file the consumer
  // takes from as if they were made.
  [[nodiscard]] bool HasRoom(std::size_t index, std::uint64_t reserved, std::uint64_t in_flight) const noexcept;
  // Waits until a piece was decoded, pieces were taken, or the run ended;
  // the caller checks what it waits for again.
  void WaitForChange(Lock& lock) noexcept;
  void NotifyChange() noexcept {
    if (room_waiters_ > 0) room_ready_.notify_all();
  }
  // What is reserved of the limit for a piece being made, and back.
  void Reserve(std::uint64_t bytes) noexcept { reserved_bytes_ += bytes; }
  void Release(std::uint64_t bytes) noexcept { reserved_bytes_ -= bytes; }
  // The room of an earlier piece, to make the next in; empty when none is kept.
  [[nodiscard]] std::string TakeSpareText() noexcept;
  // Hands a piece of the file at index (its first file, for a group) to the
  // consumer's side; false when the run is over and the piece was dropped.
  // Throws std::bad_alloc with nothing changed.
  [[nodiscard]] bool Deliver(std::size_t index, TextPiece piece, Lock& lock);
  // Waits until the next piece of the file at index, reserving reservation, may
  // be made; false when the run is over.
  [[nodiscard]] bool WaitForRoom(std::size_t index, std::uint64_t reserved, Lock& lock);
  // The file at index failed: it ends the run there, unless the run is over.
  void Fail(std::size_t index, std::exception_ptr failure) noexcept;
  // A worker failed outside any file: the run ends at the first file not
  // picked, unless nothing is left to pick.
  void FailNextUnpicked(std::exception_ptr failure) noexcept;

  // --- The consumer.

  // What TakeReady found.
  struct Taken {
    bool ready = false;             // pieces were moved to the consumer
    std::exception_ptr failure;     // or the next file failed
  };
  // Waits at most timeout for the next piece in list order, then moves the
  // pieces ready in order to taken, telling estimate of each.
  [[nodiscard]] Taken TakeReady(std::chrono::milliseconds timeout, std::deque<TextPiece>& taken,
                                RunningTextEstimate& estimate);
  // Every file was taken.
  [[nodiscard]] bool AllTaken() const noexcept { return next_to_take_ == sizes_.size(); }
  void Recycle(std::string text);
  [[nodiscard]] ReadAheadPeaks Peaks() const;

  // Ends the run: waiting workers wake and stop. Then, once they are joined,
  // Clear lets what they left behind go.
  void Stop() noexcept;
  void Clear() noexcept;

 private:
  struct Slot {
    bool done = false;              // the last piece or the failure is in
    std::vector<TextPiece> pieces;  // made and not yet taken
    std::uint64_t queued_bytes = 0;
    std::exception_ptr failure;
    // Ready for the next file, keeping the queue's room: the consumer does
    // this for every file, under the lock.
    void Reset() noexcept {
      done = false;
      pieces.clear();
      queued_bytes = 0;
      failure = nullptr;
    }
  };

  [[nodiscard]] bool NothingLeftToPick() const noexcept;
  [[nodiscard]] bool CanPick() const noexcept;
  // What picking a file reserves of the limit: the bound of its first piece.
  [[nodiscard]] std::uint64_t FirstPieceBound(std::size_t index) const noexcept;
  void DropPieces(Slot& slot) noexcept;
  void FailAt(std::size_t index, std::exception_ptr failure) noexcept;
  void WakeConsumerIfDue() noexcept;
  void TakeReadyPieces(std::deque<TextPiece>& taken, RunningTextEstimate& estimate);
  Slot& SlotOf(std::size_t index) noexcept { return slots_[index % slots_.size()]; }
  const Slot& SlotOf(std::size_t index) const noexcept { return slots_[index % slots_.size()]; }

  const std::span<const std::uint64_t> sizes_;
  const std::uint64_t max_bytes_;
  const std::size_t piece_bytes_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;   // idle workers: a file to pick, or the end
  std::condition_variable room_ready_;   // workers in the middle of a file: room for a piece
  std::condition_variable file_ready_;   // the consumer: the next piece is in
  std::vector<Slot> slots_;              // by list index, modulo their number
  std::size_t next_to_pick_ = 0;
  std::size_t next_to_take_ = 0;
  std::size_t first_failure_ = SIZE_MAX;
  std::uint64_t reserved_bytes_ = 0;
  std::size_t held_files_ = 0;
  std::uint64_t held_bytes_ = 0;
  ReadAheadPeaks peaks_;
  std::size_t idle_workers_ = 0;
  std::size_t room_waiters_ = 0;
  std::size_t streaming_ = 0;            // large files being read
  std::size_t splits_ = 0;               // large files being cut into pieces
  std::deque<CutPiece*> cuts_;           // cut pieces no worker took yet, in the order cut
  std::vector<std::string> spare_texts_;
  bool consumer_waiting_ = false;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};    // stop_, for reading without the lock
};

}  // namespace loomfold
