// Reading a folder's files ahead of the merge: worker threads load and decode
// the files of an ordered list while the calling thread takes the results in
// list order, waiting with a timeout so that it can keep a window painting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace loomfold {

class CodePageConverter;

// One file as the merge appends it.
struct DecodedFile {
  std::string text;             // FileText::TakeTextWithLineBreak(): the lines, then one more CR LF
  std::size_t line_count = 0;   // FileText::Count() of the file, without that extra line
};

// How far the workers may run ahead of the consumer. A value of 0 counts as 1.
struct ReadAheadLimits {
  // Worker threads; fewer when the machine has fewer hardware threads or the
  // list fewer files.
  std::size_t max_threads = 4;
  // Files being loaded or loaded and not yet taken. Wide, because it is what
  // lets small files ride out a late wake-up; the bytes bound large ones.
  std::size_t max_files = 256;
  // Text bytes those files may hold. A file being loaded is charged
  // TextBytesUpperBound of its size, a loaded one the size of its text. A file
  // larger than the budget is still loaded, alone.
  std::uint64_t max_bytes = std::uint64_t{256} << 20;
};

// The most the workers held at once: files loaded and not yet taken, and
// the bytes of their texts.
struct ReadAheadPeaks {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// Loads the files of paths, in list order, each as FileText::LoadFromFile
// with ansi as its DefaultEncoding would. The constructor takes the size of
// every file (one stat each, on the calling thread) and starts the workers.
//
// The consumer, on the thread that made the object:
//
//   while (!reader.Finished()) {
//     if (std::optional<DecodedFile> file = reader.Next(50ms)) Append(*file);
//     else KeepWindowPainting();
//   }
//
// The first file whose load fails ends the run: Next throws its exception
// (FileOpenError, RangeError, ReadError, std::bad_alloc, as LoadFromFile
// throws) when that file's turn comes, after every earlier file was taken;
// nothing of a later file is ever delivered. Destroying the object at any
// time stops and joins the workers; a worker in the middle of a load
// finishes that one file first.
class ReadAhead {
 public:
  ReadAhead(std::vector<std::string> paths, const CodePageConverter& ansi,
            ReadAheadLimits limits = {});
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next file in list order, waiting at most timeout for it. std::nullopt
  // when the time ran out first, or at once when Finished(). Throws the
  // failure of the next file; after that Finished() is true and the workers
  // are joined. A consumer that waits is woken for a few files at once, not
  // for each small one.
  [[nodiscard]] std::optional<DecodedFile> Next(std::chrono::milliseconds timeout);

  // Every file was taken, or a failure was thrown.
  [[nodiscard]] bool Finished() const noexcept { return finished_; }

  [[nodiscard]] std::size_t FileCount() const noexcept { return paths_.size(); }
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

  // The likely size of the texts of all files, for reserving the merged text.
  // No bound: before any file is taken it scales TotalFileBytes() by what
  // text in the ANSI code page typically grows to; later it is the texts
  // taken so far plus the rest scaled by what those grew to. A caller
  // reserves it once at the start and, if the text outgrows that, once more
  // then; further growth is left to the text's own doubling.
  [[nodiscard]] std::uint64_t TextBytesEstimate() const noexcept;

  [[nodiscard]] ReadAheadPeaks Peaks() const;

 private:
  enum class SlotState { kFree, kLoading, kLoaded };
  struct Slot {
    SlotState state = SlotState::kFree;
    DecodedFile file;
    std::exception_ptr failure;
  };

  void Work() noexcept;
  bool CanClaimLocked() const noexcept;
  bool NothingLeftToClaimLocked() const noexcept;
  Slot& SlotOf(std::size_t index) noexcept { return slots_[index % slots_.size()]; }
  void WakeConsumerIfDueLocked() noexcept;
  void StopWorkers() noexcept;

  const std::vector<std::string> paths_;
  const CodePageConverter& ansi_;
  const ReadAheadLimits limits_;
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_file_bytes_ = 0;

  // Consumer side only.
  bool finished_ = false;
  std::uint64_t taken_file_bytes_ = 0;
  std::uint64_t taken_text_bytes_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;   // workers: room to claim a file, or stop
  std::condition_variable file_ready_;   // consumer: the next file is loaded
  std::vector<Slot> slots_;              // a ring of max_files, by list index
  std::size_t next_to_claim_ = 0;
  std::size_t next_to_take_ = 0;
  std::size_t first_failure_ = SIZE_MAX;
  std::uint64_t charged_bytes_ = 0;
  std::size_t held_files_ = 0;
  std::uint64_t held_bytes_ = 0;
  ReadAheadPeaks peaks_;
  std::size_t idle_workers_ = 0;
  bool consumer_waiting_ = false;
  bool stop_ = false;

  std::vector<std::thread> workers_;
};

}  // namespace loomfold
