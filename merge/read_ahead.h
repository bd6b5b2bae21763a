// Reading a folder's files ahead of the merge: worker threads load and decode
// the files of an ordered list while the calling thread takes their texts in
// list order, waiting with a timeout so that it can keep a window painting.
// A large file comes in pieces as it is read, so that neither it nor its
// text is ever held whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace loomfold {

class CodePageConverter;
class FileReader;
class MergedTextEstimate;
class TextPieceDecoder;
struct TakenPiece;

// A piece of the merged text as the merge appends it: part of a large
// file, or a run of whole small files. The pieces one after another are the
// files' FileText::TakeTextWithLineBreak() one after another.
struct TextPiece {
  std::string text;             // whole lines; each file's text ends with one more CR LF
  std::size_t line_count = 0;   // lines of text, without those extra ones
  std::size_t first_file = 0;   // the file the text starts in, in the list
  // Files whose text ends in this piece: 0 for the start or middle of a
  // large file, 1 for its end; a run of small files ends several at once.
  std::size_t files_ended = 0;
  std::size_t file_bytes = 0;   // bytes of the files this piece was made of
  // The large file's earlier pieces do not count: it turned out to give no
  // text (ill-formed UTF-8 after its mark, found after pieces of it had
  // gone; then only its last piece says so), or it was read again in the
  // fallback code page after pieces of it had gone as UTF-8 (then the first
  // piece of the new reading says so, TextPieceDecoder::MustRestart).
  bool replaces_file = false;
};

// How far the workers may run ahead of the consumer. A value of 0 counts as 1.
struct ReadAheadLimits {
  // Worker threads; fewer when the machine has fewer hardware threads or the
  // list fewer files.
  std::size_t max_threads = 4;
  // Files being loaded or loaded and not yet taken. Wide, because it is what
  // lets small files ride out a late wake-up; the bytes bound large ones.
  std::size_t max_files = 16384;
  // Text bytes the pieces not yet taken may hold. A piece being made is
  // charged TextBytesUpperBound of its bytes, a made one the size of its
  // text. The piece the consumer waits for is always made.
  std::uint64_t max_bytes = std::uint64_t{32} << 20;
  // Bytes of a file read for one piece; a piece grows past it only as far
  // as a line that long needs.
  std::size_t piece_bytes = std::size_t{4} << 20;
};

// The most the workers held at once: files with text not yet taken, and
// the bytes of those texts.
struct ReadAheadPeaks {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// Loads the files of paths, in list order, each as FileText::LoadFromFile
// with ansi as its DefaultEncoding would. The constructor takes the size of
// every file (unless it is given them) and samples the start of the large
// ones, on the workers and the calling thread together, so that the run can
// reserve its text once; then the workers go on to read.
//
// The consumer, on one thread (the one that made the object, or one it was
// handed to once made):
//
//   while (!reader.Finished()) {
//     if (std::optional<TextPiece> piece = reader.Next(50ms)) Append(*piece);
//     else KeepWindowPainting();
//   }
//
// The first file whose load fails ends the run: Next throws its exception
// (FileOpenError, RangeError, ReadError, std::bad_alloc, as LoadFromFile
// throws) when that file's turn comes, after every earlier file was taken
// and perhaps some pieces of the failing one, which the consumer drops;
// nothing of a later file is ever delivered. Destroying the object at any
// time stops and joins the workers; a worker in the middle of a piece
// finishes that piece first.
class ReadAhead {
 public:
  ReadAhead(std::vector<std::string> paths, const CodePageConverter& ansi,
            ReadAheadLimits limits = {});
  // The same with the files' sizes already known, as CollectFiles can give
  // them: one for each path, or else they are looked up as above.
  ReadAhead(std::vector<std::string> paths, std::vector<std::uint64_t> sizes,
            const CodePageConverter& ansi, ReadAheadLimits limits = {});
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece in list order, waiting at most timeout for it.
  // std::nullopt when the time ran out first, or at once when Finished().
  // Throws the failure of the next file; after that Finished() is true and
  // the workers are joined. A consumer that waits is woken for a few files
  // at once, not for each small one.
  [[nodiscard]] std::optional<TextPiece> Next(std::chrono::milliseconds timeout);

  // Every file was taken, or a failure was thrown.
  [[nodiscard]] bool Finished() const noexcept { return finished_; }

  [[nodiscard]] std::size_t FileCount() const noexcept { return paths_.size(); }
  // The path of the file at index in the list.
  [[nodiscard]] const std::string& PathAt(std::size_t index) const { return paths_.at(index); }
  [[nodiscard]] std::size_t WorkerCount() const noexcept { return workers_.size(); }

  // Sizes in bytes as the constructor found them, in list order; a file that
  // could not be stat'ed or is not a regular file counts 0 here (its load
  // fails later, or finds what is there by then).
  [[nodiscard]] std::span<const std::uint64_t> FileSizes() const noexcept { return sizes_; }
  [[nodiscard]] std::uint64_t TotalFileBytes() const noexcept { return total_file_bytes_; }

  // The most text a file of file_bytes bytes can give, whatever its
  // encoding: 3 bytes per byte (a byte of an ANSI code page or an ill-formed
  // byte can become a 3-byte UTF-8 character; a lone CR or LF becomes CR LF)
  // plus the break after an unended last line and the merge's extra break.
  [[nodiscard]] static constexpr std::uint64_t TextBytesUpperBound(std::uint64_t file_bytes) {
    return 3 * file_bytes + 4;
  }

  // The likely size of the texts of all files, for reserving the merged
  // text. No bound: before any piece is taken it is what the samples of the
  // large files grew to, and for the others what text in the ANSI code page
  // typically grows to; later it is the texts taken so far plus the rest
  // scaled by how those came out against their estimates. A caller that
  // reserved from it, or from a MergedTextEstimate, before the first piece
  // reserves once more from it if the text outgrows that.
  [[nodiscard]] std::uint64_t TextBytesEstimate() const noexcept;

  [[nodiscard]] ReadAheadPeaks Peaks() const;

  // Gives the room of a piece's text back once the consumer is done with
  // it, for a later piece: a large file's pieces then reuse a few buffers
  // instead of leaving freed ones behind in every worker's heap.
  void Recycle(std::string text);

 private:
  struct Slot {
    bool done = false;             // the last piece or the failure is in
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
  struct Workspace;
  friend class MergedTextEstimate;  // samples files as Plan does

  void Plan(Workspace& workspace) noexcept;
  void Work() noexcept;
  void LoadFile(std::size_t index, std::uint64_t charge, Workspace& workspace,
                std::unique_lock<std::mutex>& lock);
  void LoadRun(std::size_t first, std::size_t count, std::uint64_t charge, Workspace& workspace,
               std::unique_lock<std::mutex>& lock);
  void AppendWholeFile(std::size_t index, Workspace& workspace, TextPiece& run);
  void RestartFile(std::size_t index, std::optional<FileReader>& reader, Workspace& workspace);
  static void FinishPiece(std::size_t index, const TakenPiece& taken, bool at_end,
                          const TextPieceDecoder& decoder, TextPiece& piece);
  void TakeReadyLocked();
  std::string TakeSpareTextLocked();
  bool Deliver(std::size_t index, TextPiece piece, std::unique_lock<std::mutex>& lock);
  bool WaitForRoomLocked(std::size_t index, std::uint64_t charge, std::unique_lock<std::mutex>& lock);
  void FailLocked(std::size_t index, std::exception_ptr failure);
  void DropPiecesLocked(Slot& slot) noexcept;
  bool CanClaimLocked() const noexcept;
  // What claiming a file charges the budget: the bound of its first piece.
  std::uint64_t FirstPieceCharge(std::size_t index) const noexcept;
  bool NothingLeftToClaimLocked() const noexcept;
  Slot& SlotOf(std::size_t index) noexcept { return slots_[index % slots_.size()]; }
  const Slot& SlotOf(std::size_t index) const noexcept { return slots_[index % slots_.size()]; }
  void WakeConsumerIfDueLocked() noexcept;
  void StopWorkers() noexcept;

  const std::vector<std::string> paths_;
  const CodePageConverter& ansi_;
  const ReadAheadLimits limits_;
  std::vector<std::uint64_t> sizes_;
  std::vector<std::uint64_t> estimates_;  // text bytes, the merge's break included
  std::uint64_t total_file_bytes_ = 0;
  bool sizes_known_ = false;              // given to the constructor: not looked up
  int folder_fd_ = -1;                    // while planning: the folder of every path
  std::size_t folder_length_ = 0;

  // Consumer side only.
  bool finished_ = false;
  std::deque<TextPiece> taken_;           // moved from the slots, not yet returned
  std::uint64_t taken_text_bytes_ = 0;    // every piece taken
  std::uint64_t done_text_bytes_ = 0;     // of the files taken whole
  std::uint64_t done_estimates_ = 0;      // their estimates
  std::uint64_t untouched_estimates_ = 0; // of the files no piece was taken of
  std::uint64_t current_file_bytes_ = 0;  // of the file in the middle: bytes and text taken
  std::uint64_t current_text_bytes_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;   // workers: room to claim a file, or stop
  std::condition_variable room_ready_;   // workers in the middle of a file: room for a piece
  std::condition_variable file_ready_;   // consumer: the next piece is in
  std::condition_variable planned_;      // every file's size is known
  std::size_t next_to_plan_ = 0;
  std::size_t planning_ = 0;             // threads in the middle of a batch of sizes
  std::vector<Slot> slots_;              // a ring of max_files, by list index
  std::size_t next_to_claim_ = 0;
  std::size_t next_to_take_ = 0;
  std::size_t first_failure_ = SIZE_MAX;
  std::uint64_t charged_bytes_ = 0;
  std::size_t held_files_ = 0;
  std::uint64_t held_bytes_ = 0;
  ReadAheadPeaks peaks_;
  std::size_t idle_workers_ = 0;
  std::size_t room_waiters_ = 0;
  std::size_t streaming_ = 0;            // workers reading a large file
  // What a large file is read with: a few of these, lent to whichever
  // worker reads one, so that their room is not kept by every worker.
  std::vector<std::unique_ptr<Workspace>> stream_workspaces_;
  std::vector<Workspace*> free_stream_workspaces_;
  std::vector<std::string> spare_texts_;
  bool consumer_waiting_ = false;
  bool stop_ = false;

  std::vector<std::thread> workers_;
};

// The likely size of a merge's text before any of its files is read: from
// the files' sizes and what the starts of a spread of them decode to, so
// that the run can reserve its text while its list is still being sorted.
// The files may come in any order. A file that cannot be sampled counts
// what text in the ANSI code page typically grows to.
class MergedTextEstimate {
 public:
  // Picks the files to sample; path_of(i) is called for those only, at once.
  MergedTextEstimate(std::span<const std::uint64_t> sizes,
                     const std::function<std::string(std::size_t)>& path_of,
                     const CodePageConverter& ansi);

  // Reads the samples, on a few threads, and adds it all up, with a little
  // more for what the samples could not tell. 0 for no files.
  [[nodiscard]] std::uint64_t Bytes() const;

  // Files sampled of each kind at most: the large ones, whose start is
  // sampled, and the others, read whole or as far as a sample goes.
  static constexpr std::size_t kSamplesPerKind = 64;

 private:
  struct Kind {
    std::uint64_t typical_bytes = 0;  // what the code page's figure says for all of them
    std::vector<std::string> sampled_paths;
    std::vector<std::uint64_t> sampled_sizes;
  };

  const CodePageConverter& ansi_;
  Kind large_;
  Kind small_;
};

}  // namespace loomfold
