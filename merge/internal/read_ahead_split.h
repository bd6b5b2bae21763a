// A large file decoded by several workers at once. The worker that picked
// the file (its reader) reads it as before, one window of bytes after
// another, but instead of decoding each window itself it cuts it after its
// last line feed and leaves that piece in the ring, where any idle worker,
// or the reader itself when it may not cut more, takes it and decodes it.
// The decoded pieces go to the consumer in the order they were cut, by
// whichever worker finishes the piece that is due.
//
// Why a cut after a line feed is safe: in UTF-8, in GBK, GB18030 and the
// other code pages taken here, the byte 0x0A is never part of a multi-byte
// character, so the text of the bytes before the cut does not depend on the
// bytes after it, and the other way round, as long as the decoder of the
// later piece is in the state the file's decoder would be in at a line's
// start. A fresh decoder is put in that state by a few bytes taken first
// (the file's byte-order mark, if it has one, then empty lines), whose text
// is dropped: it decodes in the same encoding, UTF-8 checked strictly after
// a mark, or still deciding between UTF-8 and the fallback code page.
//
// What a piece cannot know alone is settled when the pieces are delivered,
// in order, so that the text stays exactly what one decoder gives:
//   - a NUL, after which the file gives no more text: the later pieces are
//     still decoded (their bytes are still checked) but give none;
//   - UTF-8 after a mark that is ill-formed: the file gives no text at all,
//     so its reader reads on to its end and hands over one last piece that
//     replaces all of it (TextPiece::replaces_file), as its decoder would;
//   - a file taken as UTF-8 that is not: its reader reads it again from its
//     first byte in the fallback code page, and the first piece of that
//     replaces what the earlier ones gave, as its decoder would.
// UTF-16 files, windows without a line feed (a line longer than a piece) and
// the stretch up to the file's first piece are decoded by the reader alone,
// as before; it waits for the cut pieces to be delivered before it decodes
// a window of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "merge/internal/read_ahead_ring.h"
#include "merge/text_piece.h"

namespace loomfold {

class CodePageConverter;
class SplitFile;
struct FileWorkspace;

// One piece cut from a large file after a line feed (or at the file's end).
struct CutPiece {
  enum class State : std::uint8_t { kFree, kQueued, kDecoding, kDecoded };
  // What decoding found.
  enum class Outcome : std::uint8_t {
    kText,     // the piece's text, as one decoder would give it
    kNotUtf8,  // the file, taken as UTF-8 so far, is not: read it again in the fallback code page
    kVoided,   // ill-formed UTF-8 after a mark: the file gives no text
  };

  SplitFile* file = nullptr;
  const CodePageConverter* encoding = nullptr;  // what it is decoded with, after prime
  std::string_view prime;
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool at_end = false;          // the file's last piece
  std::uint64_t reserved = 0;   // of the ring's limit, until the piece is delivered
  State state = State::kFree;
  Outcome outcome = Outcome::kText;
  bool nul = false;             // its text ended at a NUL
  TextPiece piece;              // once decoded
  std::exception_ptr failure;   // a decoding that found no memory
};

class SplitFile {
 public:
  // Why the splitting ended before the file's last piece was delivered.
  enum class End : std::uint8_t { kGoing, kStopped, kFailed, kNotUtf8, kVoided };

  // most_pieces: pieces cut and not yet delivered, at most (at least one).
  SplitFile(std::size_t index, std::size_t most_pieces);
  SplitFile(const SplitFile&) = delete;
  SplitFile& operator=(const SplitFile&) = delete;

  [[nodiscard]] std::size_t index() const noexcept { return index_; }
  [[nodiscard]] End end() const noexcept { return end_; }
  // Pieces cut, not yet delivered, and the limit they reserved.
  [[nodiscard]] std::size_t Outstanding() const noexcept { return static_cast<std::size_t>(cut_ - delivered_); }
  [[nodiscard]] std::uint64_t InFlight() const noexcept { return in_flight_; }

  // What the pieces are decoded with: a decoder on encoding, having first
  // taken prime (the mark, then empty lines). Set by the reader before it
  // cuts; encoding null while it may not cut.
  void DecodeWith(const CodePageConverter* encoding, bool utf8_mark) noexcept;
  // A piece delivered ended the text at a NUL: nothing after it gives text.
  [[nodiscard]] bool AfterNul() const noexcept { return after_nul_; }
  // The reader's own choice, read without the lock; whether the splitting
  // is still going (end()) is read with it.
  [[nodiscard]] bool Cutting() const noexcept { return encoding_ != nullptr; }

  // --- The reader, with the ring's lock held.

  // Cuts the first size bytes of workspace's window into a piece and leaves
  // it in the ring; the bytes after them stay in the window. reserved, of
  // the ring's limit, goes with the piece. Throws std::bad_alloc with
  // nothing cut.
  void Cut(FileWorkspace& workspace, std::size_t size, bool at_end, std::uint64_t reserved,
           ReadAheadRing& ring);
  // Waits until another piece, reserving reserve, may be cut: a place for
  // it and room in the limit. Decodes pieces of its own that no worker took
  // meanwhile. False when the splitting or the run ended.
  [[nodiscard]] bool WaitToCut(std::uint64_t reserve, FileWorkspace& workspace, ReadAheadRing& ring,
                               ReadAheadRing::Lock& lock);
  // Waits until every piece cut is delivered or dropped, decoding those of
  // its own that no worker took; with drop, those are dropped instead (the
  // run or the file ended). No worker uses the file's pieces afterwards.
  void Drain(FileWorkspace& workspace, ReadAheadRing& ring, ReadAheadRing::Lock& lock, bool drop) noexcept;
  // Ready to be cut again from the file's start, after it was found not to
  // be UTF-8.
  void Restart() noexcept;

  // --- Any worker.

  // Decodes a piece taken from the ring, without the lock, then delivers
  // the pieces that are due, in order. Called and returns with the lock held.
  static void Decode(CutPiece& cut, FileWorkspace& workspace, ReadAheadRing& ring,
                     ReadAheadRing::Lock& lock) noexcept;

 private:
  [[nodiscard]] CutPiece& At(std::uint64_t sequence) noexcept { return pieces_[sequence % pieces_.size()]; }
  void DecodeText(CutPiece& cut, FileWorkspace& workspace) const noexcept;
  void DeliverDue(ReadAheadRing& ring, ReadAheadRing::Lock& lock) noexcept;

  const std::size_t index_;
  std::vector<CutPiece> pieces_;   // by sequence, modulo their number
  const CodePageConverter* encoding_ = nullptr;
  std::string_view prime_;
  std::uint64_t cut_ = 0;          // pieces cut
  std::uint64_t delivered_ = 0;    // pieces delivered or dropped, in order
  std::uint64_t in_flight_ = 0;    // what the pieces not delivered reserved
  End end_ = End::kGoing;
  bool after_nul_ = false;         // a piece delivered ended at a NUL
};

}  // namespace loomfold
