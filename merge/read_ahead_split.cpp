#include "merge/internal/read_ahead_split.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "merge/file_text.h"
#include "merge/internal/read_ahead_workspace.h"
#include "platform/cpu.h"

namespace loomfold {
namespace {

// What a fresh decoder takes before a piece, so that it decodes the piece as
// the file's decoder would at a line's start: the mark, if the file has one,
// then empty lines (three bytes at least, so that no mark is looked for in
// the piece itself).
constexpr std::string_view kPrimeWithoutMark = "\n\n\n";
constexpr std::string_view kPrimeAfterUtf8Mark = "\xEF\xBB\xBF\n\n";

}  // namespace

SplitFile::SplitFile(std::size_t index, std::size_t most_pieces)
    : index_(index), pieces_(std::max<std::size_t>(most_pieces, 1)) {
  for (CutPiece& piece : pieces_) piece.file = this;
}

void SplitFile::DecodeWith(const CodePageConverter* encoding, bool utf8_mark) noexcept {
  encoding_ = encoding;
  prime_ = utf8_mark ? kPrimeAfterUtf8Mark : kPrimeWithoutMark;
}

void SplitFile::Restart() noexcept {
  encoding_ = nullptr;
  end_ = End::kGoing;
  after_nul_ = false;
}

void SplitFile::Cut(FileWorkspace& workspace, std::size_t size, bool at_end, std::uint64_t reserved,
                    ReadAheadRing& ring) {
  CutPiece& cut = At(cut_);
  // The window's bytes go with the piece as they are; the bytes after the
  // cut, the start of a line, move to the piece's old room, which becomes
  // the window.
  const std::size_t rest = workspace.held - size;
  if (cut.capacity < rest + 1) {
    // Room for a whole window, which the window will need.
    const std::size_t capacity = std::max(rest + 1, workspace.capacity);
    cut.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    cut.capacity = capacity;
  }
  ring.QueueCut(&cut);  // the one call that may throw, before anything changes
  if (rest > 0) std::memcpy(cut.bytes.get(), workspace.bytes.get() + size, rest);
  std::swap(cut.bytes, workspace.bytes);
  std::swap(cut.capacity, workspace.capacity);
  workspace.held = rest;
  cut.size = size;
  cut.encoding = encoding_;
  cut.prime = prime_;
  cut.at_end = at_end;
  cut.reserved = reserved;
  cut.outcome = CutPiece::Outcome::kText;
  cut.nul = false;
  cut.failure = nullptr;
  in_flight_ += reserved;
  ++cut_;
}

bool SplitFile::WaitToCut(std::uint64_t reserve, FileWorkspace& workspace, ReadAheadRing& ring,
                          ReadAheadRing::Lock& lock) {
  for (;;) {
    if (ring.Stopping() || end_ != End::kGoing) return false;
    if (Outstanding() < pieces_.size() && ring.HasRoom(index_, reserve, in_flight_)) return true;
    // No worker is free for a piece of this file: its reader decodes it
    // rather than wait, so that a file always moves on.
    if (CutPiece* const own = ring.TakeQueuedCut(this)) {
      Decode(*own, workspace, ring, lock);
      continue;
    }
    ring.WaitForChange(lock);
  }
}

void SplitFile::Drain(FileWorkspace& workspace, ReadAheadRing& ring, ReadAheadRing::Lock& lock,
                      bool drop) noexcept {
  if (drop && end_ == End::kGoing) end_ = End::kStopped;
  while (Outstanding() > 0) {
    if (CutPiece* const own = ring.TakeQueuedCut(this)) {
      Decode(*own, workspace, ring, lock);
      continue;
    }
    // The rest are being decoded by other workers, each for one piece.
    ring.WaitForChange(lock);
  }
}

void SplitFile::Decode(CutPiece& cut, FileWorkspace& workspace, ReadAheadRing& ring,
                       ReadAheadRing::Lock& lock) noexcept {
  SplitFile& file = *cut.file;
  // A piece of a file whose splitting ended is dropped undecoded.
  if (file.end_ == End::kGoing && !ring.Stopping()) {
    cut.piece.text = ring.TakeSpareText();
    lock.unlock();
    file.DecodeText(cut, workspace);
    cpu::LockBriefly(lock);
  }
  cut.state = CutPiece::State::kDecoded;
  file.DeliverDue(ring, lock);
}

void SplitFile::DecodeText(CutPiece& cut, FileWorkspace& workspace) const noexcept {
  try {
    TextPieceDecoder& decoder = workspace.CutDecoderFor(*cut.encoding);
    std::string& text = cut.piece.text;
    decoder.Reset();
    (void)decoder.Take({cut.prime.data(), cut.prime.size()}, /*at_end=*/false, text);
    // The piece ends after a line feed, or the file ends with it: taken as
    // an end, it gives the text that it gives in the middle of the file.
    const std::span<const char> bytes(cut.bytes.get(), cut.size);
    const TakenPiece taken = decoder.Take(bytes, /*at_end=*/true, text);
    if (decoder.MustRestart()) {
      cut.outcome = CutPiece::Outcome::kNotUtf8;
    } else if (decoder.Voided()) {
      cut.outcome = CutPiece::Outcome::kVoided;
    } else {
      // A NUL byte is a NUL character in every encoding taken here.
      cut.nul = std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
      cut.piece.first_file = index_;
      cut.piece.line_count = taken.lines;
      cut.piece.file_bytes = cut.size;
      cut.piece.files_ended = cut.at_end ? 1 : 0;
      cut.piece.replaces_file = false;
      if (cut.at_end) text.append(FileText::LineBreak);
    }
  } catch (...) {
    cut.failure = std::current_exception();
  }
}

// Delivers the decoded pieces that are due, in the order they were cut, or
// drops them once the splitting ended.
void SplitFile::DeliverDue(ReadAheadRing& ring, ReadAheadRing::Lock& lock) noexcept {
  while (cut_ > delivered_ && At(delivered_).state == CutPiece::State::kDecoded) {
    CutPiece& due = At(delivered_);
    ring.Release(due.reserved);
    in_flight_ -= due.reserved;
    due.reserved = 0;
    if (end_ == End::kGoing && ring.Stopping()) end_ = End::kStopped;
    if (end_ == End::kGoing) {
      if (due.failure) {
        ring.Fail(index_, std::move(due.failure));
        end_ = End::kFailed;
      } else if (due.outcome == CutPiece::Outcome::kNotUtf8) {
        end_ = End::kNotUtf8;
      } else if (due.outcome == CutPiece::Outcome::kVoided) {
        end_ = End::kVoided;
      } else {
        if (after_nul_) {
          // The text ended at a NUL in an earlier piece.
          due.piece.text.assign(due.at_end ? FileText::LineBreak : std::string_view());
          due.piece.line_count = 0;
        }
        after_nul_ = after_nul_ || due.nul;
        try {
          // A piece without text in the middle of the file is not handed over.
          if ((due.at_end || !due.piece.text.empty()) && !ring.Deliver(index_, std::move(due.piece), lock))
            end_ = End::kStopped;
        } catch (...) {
          // No room to hand the piece over: the file fails.
          ring.Fail(index_, std::current_exception());
          end_ = End::kFailed;
        }
      }
    }
    due.piece = TextPiece{};
    due.failure = nullptr;
    due.state = CutPiece::State::kFree;
    ++delivered_;
  }
  ring.NotifyChange();
}

}  // namespace loomfold
