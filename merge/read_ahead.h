// Reading a folder's files ahead of the merge: worker threads load and decode
// the files of an ordered list while the calling thread takes their texts in
// list order, waiting with a timeout so that it can keep a window alive.
// A large file comes in pieces as it is read, so that neither it nor its
// text is ever held whole. The steps, each in files of its own:
// read_ahead_estimate (the one estimate of the text), read_ahead_ring (the
// files in list order between the workers and the consumer, and the budget
// of text they hold), read_ahead_workers (reading and decoding).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge/read_ahead_estimate.h"
#include "platform/unicode.h"

namespace loomfold {

class CodePageConverter;
class ReadAheadRing;
class ReadAheadWorkers;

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
  // gone). Only the last piece of a large file says so.
  bool replaces_file = false;
};

// How far the workers may run ahead of the consumer. A value of 0 counts as 1.
struct ReadAheadLimits {
  // Worker threads; fewer when the program's thread budget has fewer idle
  // or the list fewer files, but always one.
  std::size_t max_threads = 4;
  // Files being loaded or loaded and not yet taken. Wide, because it is what
  // lets small files ride out a late wake-up; the bytes bound large ones.
  std::size_t max_files = 16384;
  // Text bytes the pieces not yet taken may hold. A piece being made is
  // charged TextBytesUpperBound of its bytes, a made one the size of its
  // text. The piece the consumer waits for is always made.
  std::uint64_t max_bytes = std::uint64_t{32} << 20;
  // Bytes of a file read for one piece; a piece grows past it only as far
  // as a line that long needs. A run that is stopped waits for no worker
  // longer than it takes to read and decode one piece.
  std::size_t piece_bytes = std::size_t{1} << 20;
};

// The most the workers held at once: files with text not yet taken, and
// the bytes of those texts.
struct ReadAheadPeaks {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// Loads the files of paths, in list order, each as FileText::LoadFromFile
// with ansi as its DefaultEncoding would. sizes holds the size of each file
// as the listing found it (CollectFiles gives them); a load reads what is
// there by then all the same. The constructor starts the workers and
// returns: it reads nothing itself.
//
// The consumer, on one thread (the one that made the object, or one it was
// handed to once made):
//
//   while (!reader.Finished()) {
//     if (std::optional<TextPiece> piece = reader.Next(50ms)) Append(*piece);
//     else KeepWindowAlive();
//   }
//
// The first file whose load fails ends the run: Next throws its exception
// (FileOpenError, RangeError, ReadError, std::bad_alloc, as LoadFromFile
// throws; std::bad_alloc also when a worker finds no memory to hand a text
// over) when that file's turn comes, after every earlier file was taken and
// perhaps some pieces of the failing one, which the consumer drops; nothing
// of a later file is ever delivered. Destroying the object at any time
// stops and joins the workers, each after the read or the piece in hand.
class ReadAhead {
 public:
  // Throws std::invalid_argument unless there is one size for each path;
  // std::system_error when not one worker can be started.
  // headings, when not empty, holds for each file a line (CR LF included)
  // that its text starts with, counted as one line of it.
  ReadAhead(std::vector<std::string> paths, std::vector<std::uint64_t> sizes,
            const CodePageConverter& ansi, ReadAheadLimits limits = {},
            std::optional<TextGrowth> growth = std::nullopt,
            std::vector<std::string> headings = {});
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

  // The path of the file at index in the list.
  [[nodiscard]] const std::string& PathAt(std::size_t index) const { return paths_.at(index); }

  // The most text a file of file_bytes bytes can give, whatever its
  // encoding: 3 bytes per byte (a byte of an ANSI code page or an ill-formed
  // byte can become a 3-byte UTF-8 character; a lone CR or LF becomes CR LF)
  // plus the break after an unended last line and the merge's extra break.
  [[nodiscard]] static constexpr std::uint64_t TextBytesUpperBound(std::uint64_t file_bytes) {
    return unicode::Utf8BytesBound(file_bytes) + 4;
  }

  // The likely size of the texts of all files, for reserving the merged
  // text. No bound: before any piece is taken it is what growth (by default
  // the code page's typical figure; a MergedTextEstimate's Growth() after
  // sampling) says of the files' sizes; later it is the texts taken so far
  // plus the rest scaled by how those came out against their estimates. A
  // caller that reserved from it, or from the MergedTextEstimate, before the
  // first piece reserves once more from it if the text outgrows that.
  [[nodiscard]] std::uint64_t TextBytesEstimate() const noexcept { return estimate_.Bytes(); }
  // What the estimate starts from, when the samples come in after the
  // reading started; before the first Next.
  void UseGrowth(const TextGrowth& growth) { estimate_ = RunningTextEstimate(sizes_, growth); }

  [[nodiscard]] ReadAheadPeaks Peaks() const;

  // Gives the room of a piece's text back once the consumer is done with
  // it, for a later piece: a large file's pieces then reuse a few buffers
  // instead of leaving freed ones behind in every worker's heap.
  void Recycle(std::string text);

 private:
  friend class ReadAheadTestPeer;

  void StopWorkers() noexcept;

  const std::vector<std::string> paths_;
  const std::vector<std::uint64_t> sizes_;
  const std::vector<std::string> headings_;
  RunningTextEstimate estimate_;  // the consumer's
  std::unique_ptr<ReadAheadRing> ring_;
  std::unique_ptr<ReadAheadWorkers> workers_;
  std::size_t worker_count_ = 0;  // as started, for the figures
  bool finished_ = false;
  std::deque<TextPiece> taken_;  // moved from the ring, not yet returned
};

}  // namespace loomfold
