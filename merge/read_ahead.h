// Reading a folder's files ahead of the merge: worker threads load and decode
// the files of an ordered list while the calling thread takes their texts in
// list order, waiting with a timeout so that it can keep a window alive.
// A large file comes in pieces as it is read, so that neither it nor its
// text is ever held whole. The steps, each in files of its own:
// read_ahead_estimate (the one estimate of the text), and in internal/
// read_ahead_ring (the files in list order between the workers and the
// consumer, and the limit of text they hold) and read_ahead_workers
// (reading and decoding); text_piece.h holds what they all share.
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
#include "merge/text_piece.h"

namespace loomfold {

class CodePageConverter;
class ReadAheadRing;
class ReadAheadWorkers;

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
