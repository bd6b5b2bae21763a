// The read-ahead's workers: helpers of the program's thread limit that pick
// files from the ring, read and decode them without its lock, and deliver
// their texts as pieces: a group of small files as one piece, a large file
// piece by piece as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "merge/internal/read_ahead_ring.h"
#include "merge/internal/read_ahead_workspace.h"
#include "platform/thread_budget.h"

namespace loomfold {

class FileReader;
class SplitFile;
class CodePageConverter;

class ReadAheadWorkers {
 public:
  ReadAheadWorkers(const std::vector<std::string>& paths, std::span<const std::uint64_t> sizes,
                   ReadAheadRing& ring, const CodePageConverter& ansi,
                   std::span<const std::string> headings = {});
  // Joins the workers; the ring must be stopped or done first.
  ~ReadAheadWorkers();
  ReadAheadWorkers(const ReadAheadWorkers&) = delete;
  ReadAheadWorkers& operator=(const ReadAheadWorkers&) = delete;

  // Takes up to threads workers, at least one. Throws std::system_error
  // when not one can be had, and std::bad_alloc.
  void Start(std::size_t threads);
  [[nodiscard]] std::size_t size() const noexcept { return started_; }
  // Waits until every worker has returned: after ReadAheadRing::Stop, a
  // worker in the middle of a file returns after the read or the piece in
  // hand.
  void Join() noexcept;

 private:
  void Work() noexcept;
  void LoadGroup(const ReadAheadRing::Job& job, FileWorkspace& workspace, ReadAheadRing::Lock& lock);
  // What the reader of a large file knows of the bytes its own decoder took.
  struct ReaderState {
    bool at_line_start = true;   // the last bytes taken ended after a line break
    bool saw_nul = false;        // the text ended at a NUL
    bool utf8_so_far = true;     // every byte taken was well-formed UTF-8
    void Took(std::span<const char> bytes, bool part_of_line, bool deciding) noexcept;
  };
  void LoadFile(std::size_t index, std::uint64_t reserved, FileWorkspace& workspace,
                ReadAheadRing::Lock& lock);
  void ReadFile(std::size_t index, std::uint64_t& reserved, FileWorkspace& workspace, SplitFile& split,
                ReadAheadRing::Lock& lock);
  void DeliverVoidedEnd(std::size_t index, FileReader& file, FileWorkspace& workspace,
                        ReadAheadRing::Lock& lock);
  [[nodiscard]] const CodePageConverter* CutEncoding(const TextPieceDecoder& decoder, bool own_decoder,
                                                     const ReaderState& state) const noexcept;
  void AppendWholeFile(std::size_t index, FileWorkspace& workspace, TextPiece& group);
  void RestartFile(std::size_t index, std::optional<FileReader>& reader, FileWorkspace& workspace);
  // Puts the file's heading, if it has one, before the piece's text.
  void PrependHeading(std::size_t index, TextPiece& piece) const;
  static void FinishPiece(std::size_t index, const TakenPiece& taken, bool at_end,
                          const TextPieceDecoder& decoder, TextPiece& piece);

  const std::vector<std::string>& paths_;
  const std::span<const std::uint64_t> sizes_;
  const std::span<const std::string> headings_;  // empty, or one for each file
  ReadAheadRing& ring_;
  const CodePageConverter& ansi_;
  // What a large file is read with: a few of these, lent under the ring's
  // lock to whichever worker reads one, so that their room is not kept by
  // every worker.
  std::vector<std::unique_ptr<FileWorkspace>> stream_workspaces_;
  std::vector<FileWorkspace*> free_stream_workspaces_;
  std::size_t started_ = 0;
  std::size_t cut_pieces_ = 2;  // set before the workers start
  ThreadBudget::Threads threads_;
};

}  // namespace loomfold
