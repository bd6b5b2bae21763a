#include "merge/internal/read_ahead_workers.h"

#include <algorithm>
#include <string.h>

#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "merge/file_text.h"
#include "merge/internal/read_ahead_split.h"
#include "platform/codepage.h"
#include "platform/cpu.h"
#include "platform/file_io.h"
#include "platform/utf.h"

namespace loomfold {
namespace {

// Where a window may be cut for a piece of its own: after its last line
// feed, or 0 when it has none.
std::size_t AfterLastLineFeed(std::span<const char> bytes) noexcept {
  const void* lf = memrchr(bytes.data(), '\n', bytes.size());
  return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : 0;
}

}  // namespace

ReadAheadWorkers::ReadAheadWorkers(const std::vector<std::string>& paths,
                                   std::span<const std::uint64_t> sizes, ReadAheadRing& ring,
                                   const CodePageConverter& ansi,
                                   std::span<const std::string> headings)
    : paths_(paths), sizes_(sizes), headings_(headings), ring_(ring), ansi_(ansi) {
  free_stream_workspaces_.reserve(ReadAheadRing::kStreamingFiles);  // lent back without allocating
  for (std::size_t i = 0; i < ReadAheadRing::kStreamingFiles; ++i) {
    stream_workspaces_.push_back(std::make_unique<FileWorkspace>(ansi_));
    free_stream_workspaces_.push_back(stream_workspaces_.back().get());
  }
}

ReadAheadWorkers::~ReadAheadWorkers() { Join(); }

void ReadAheadWorkers::Start(std::size_t threads) {
  // A large file's pieces waiting or being decoded at once, at most: one
  // for each worker, and two even for one, so that it reads the next
  // window while it decodes the last.
  cut_pieces_ = std::max<std::size_t>(threads, 2);
  threads_ = ThreadBudget::Program().StartHelpers(std::max<std::size_t>(threads, 1), [this] { Work(); },
                                       /*minimum=*/1);
  started_ = threads_.size();
}

void ReadAheadWorkers::Join() noexcept { threads_.Join(); }

void ReadAheadWorkers::Work() noexcept {
  ReadAheadRing::Lock lock;
  try {
    FileWorkspace workspace(ansi_);
    const std::size_t piece_bytes = ring_.PieceBytes();
    lock = ring_.Locked();
    ReadAheadRing::Job job;
    while (ring_.PickNext(job, lock)) {
      if (job.cut != nullptr) {
        SplitFile::Decode(*job.cut, workspace, ring_, lock);
        continue;
      }
      const bool large = job.count == 1 && sizes_[job.first] > ReadAheadRing::kGroupFileBytes;
      if (large && !free_stream_workspaces_.empty()) {
        FileWorkspace* const streamer = free_stream_workspaces_.back();
        free_stream_workspaces_.pop_back();
        ring_.StreamStarted();
        LoadFile(job.first, job.reserved, *streamer, lock);
        free_stream_workspaces_.push_back(streamer);
        ring_.StreamEnded();
        streamer->Shrink(2 * piece_bytes);
      } else if (job.count == 1) {
        LoadFile(job.first, job.reserved, workspace, lock);
      } else {
        LoadGroup(job, workspace, lock);
      }
      // A large file's room is not kept for the small ones after it.
      workspace.Shrink(2 * piece_bytes);
    }
  } catch (...) {
    // No room for the worker's own workspace: like a file that failed,
    // this ends the run, at the first file no worker has picked.
    if (!lock.owns_lock()) lock = ring_.Locked();
    ring_.FailNextUnpicked(std::current_exception());
  }
}

// Appends the text of the file at index, read whole, to a group's piece.
void ReadAheadWorkers::AppendWholeFile(std::size_t index, FileWorkspace& workspace, TextPiece& group) {
  FileReader file(paths_[index]);
  workspace.decoder.Reset();
  workspace.Reserve(file.size() + 1);
  workspace.held = file.Read(workspace.bytes.get(), file.size());
  const TakenPiece taken = workspace.decoder.Take({workspace.bytes.get(), workspace.held}, true, workspace.text);
  workspace.held = 0;
  const bool voided = workspace.decoder.Voided();
  const std::string_view heading = headings_.empty() ? std::string_view() : headings_[index];
  // Room first, so that a file whose text finds none leaves none of it in
  // the group: the group's files before it go whole, and it fails.
  group.text.reserve(group.text.size() + heading.size() + (voided ? 0 : workspace.text.size()) +
                   FileText::LineBreak.size());
  if (!heading.empty()) {
    group.text += heading;
    ++group.line_count;
  }
  if (!voided) {
    group.text += workspace.text;
    group.line_count += taken.lines;
  }
  group.text.append(FileText::LineBreak);
  group.file_bytes += file.size();
  ++group.files_ended;
}

void ReadAheadWorkers::PrependHeading(std::size_t index, TextPiece& piece) const {
  if (headings_.empty()) return;
  piece.text.insert(0, headings_[index]);
  ++piece.line_count;
}

// The one place where a large file's pieces are told what the decoder found
// at its end: a file that gave no text after all (Voided) replaces the
// pieces of it that went before with its end alone.
void ReadAheadWorkers::FinishPiece(std::size_t index, const TakenPiece& taken, bool at_end,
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

// Loads the small files of a group one after another without the lock into
// one piece, then hands it over; a failure ends the run there. Called and
// returns with the lock held.
void ReadAheadWorkers::LoadGroup(const ReadAheadRing::Job& job, FileWorkspace& workspace,
                               ReadAheadRing::Lock& lock) {
  TextPiece group;
  group.text = ring_.TakeSpareText();
  lock.unlock();
  group.first_file = job.first;
  std::exception_ptr failure;
  try {
    group.text.reserve(static_cast<std::size_t>(job.reserved / 3 + 64));
    for (std::size_t i = job.first; i < job.first + job.count && !ring_.Stopping(); ++i) {
      AppendWholeFile(i, workspace, group);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  cpu::LockBriefly(lock);
  ring_.Release(job.reserved);
  const std::size_t loaded = group.files_ended;
  if (loaded > 0) {
    try {
      if (!ring_.Deliver(job.first, std::move(group), lock)) return;
    } catch (...) {
      // No room to hand the piece over: the run ends at its first file,
      // none of whose text went.
      ring_.Fail(job.first, std::current_exception());
      return;
    }
  }
  if (failure) ring_.Fail(job.first + loaded, std::move(failure));
}

// Reads and decodes the file in pieces, handing each over as it is made;
// where it can, it cuts its windows into pieces for any worker to decode
// (read_ahead_split.h). Called and returns with the lock held; reads
// without it.
void ReadAheadWorkers::LoadFile(std::size_t index, std::uint64_t reserved, FileWorkspace& workspace,
                                ReadAheadRing::Lock& lock) {
  std::optional<SplitFile> made;
  try {
    made.emplace(index, cut_pieces_);
  } catch (...) {
    ring_.Release(reserved);
    ring_.Fail(index, std::current_exception());
    return;
  }
  SplitFile& split = *made;
  ring_.SplitStarted();
  try {
    ReadFile(index, reserved, workspace, split, lock);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    workspace.held = 0;
    if (!lock.owns_lock()) cpu::LockBriefly(lock);
    split.Drain(workspace, ring_, lock, /*drop=*/true);
    ring_.Release(reserved);
    if (split.end() != SplitFile::End::kFailed) ring_.Fail(index, std::move(failure));
  }
  // No other worker holds a piece of the file any more.
  split.Drain(workspace, ring_, lock, /*drop=*/true);
  ring_.SplitEnded();
}

// What the pieces of the file may be cut and decoded with, after the reader
// took a piece itself; null while they may not be (see read_ahead_split.h).
const CodePageConverter* ReadAheadWorkers::CutEncoding(const TextPieceDecoder& decoder, bool own_decoder,
                                                       const ReaderState& state) const noexcept {
  if (!state.at_line_start || state.saw_nul || decoder.Voided()) return nullptr;
  const std::optional<bom::Mark> mark = decoder.FoundMark();
  if (mark == bom::Mark::kUtf8) return &ansi_;
  if (mark != bom::Mark::kNone) return nullptr;  // UTF-16
  if (!own_decoder) return ansi_.fallback();     // read again in the fallback code page
  const unsigned code_page = ansi_.code_page();
  if (code_page == 1200 || code_page == 1201) return nullptr;
  if (ansi_.fallback() == nullptr) return &ansi_;
  // Still taken as UTF-8, or decided for the code page at the first piece.
  return state.utf8_so_far ? &ansi_ : ansi_.fallback();
}

void ReadAheadWorkers::ReadFile(std::size_t index, std::uint64_t& reserved, FileWorkspace& workspace,
                                SplitFile& split, ReadAheadRing::Lock& lock) {
  const std::size_t piece_bytes = ring_.PieceBytes();
  std::string spare = ring_.TakeSpareText();
  lock.unlock();
  std::optional<FileReader> reader(std::in_place, paths_[index]);
  // The file's own decoder, or, for a file that its cut pieces found not to
  // be UTF-8, one that reads it again in the fallback code page.
  std::optional<TextPieceDecoder> fallback;
  TextPieceDecoder* decoder = &workspace.decoder;
  decoder->Reset();
  workspace.held = 0;
  std::size_t window = piece_bytes;
  bool restarted = false;
  bool heading_due = true;  // before the file's first piece, and any that replaces those before
  ReaderState state;
  // A run that is over stops the file after the read or piece in hand.
  while (!ring_.Stopping()) {
    FileReader& file = *reader;
    workspace.Reserve(std::min(window, workspace.held + file.left()) + 1);
    workspace.held += file.Read(workspace.bytes.get() + workspace.held, window - std::min(window, workspace.held));
    if (ring_.Stopping()) break;  // the bytes read are not worth decoding
    const bool at_end = file.left() == 0;
    const std::span<const char> held(workspace.bytes.get(), workspace.held);
    if (split.Cutting()) {
      const std::size_t cut = at_end ? held.size() : AfterLastLineFeed(held);
      cpu::LockBriefly(lock);
      // A worker may have ended the splitting meanwhile (a failure, a file
      // that is not UTF-8 after all): then nothing more is cut, nor decoded
      // here, and the end is seen to below.
      const bool going = split.end() == SplitFile::End::kGoing;
      if (going && cut > 0) {
        split.Cut(workspace, cut, at_end, reserved, ring_);
        reserved = 0;
      }
      bool go_on = going && cut > 0 && !at_end;
      if (go_on) {
        const std::uint64_t next =
            TextBytesUpperBound(std::min<std::uint64_t>(file.left() + workspace.held, piece_bytes));
        go_on = split.WaitToCut(next, workspace, ring_, lock);
        if (go_on) {
          ring_.Reserve(next);
          reserved = next;
        }
      }
      // At the file's end, before a window without a line feed (a line
      // longer than the window, decoded here below), or when the splitting
      // ended: every piece cut goes first.
      if (!go_on) split.Drain(workspace, ring_, lock, /*drop=*/false);
      const SplitFile::End end = split.end();
      if (end == SplitFile::End::kVoided) {
        ring_.Release(reserved);
        reserved = 0;
        lock.unlock();
        DeliverVoidedEnd(index, file, workspace, lock);
        return;
      }
      if (end == SplitFile::End::kNotUtf8) {
        // Read again from the first byte in the fallback code page, as the
        // file's decoder would.
        decoder = &fallback.emplace(*ansi_.fallback());
        decoder->Reset();
        split.Restart();
        state = ReaderState{};
        restarted = true;
        ring_.Release(reserved);
        reserved = TextBytesUpperBound(std::min<std::uint64_t>(sizes_[index], piece_bytes));
        if (!ring_.WaitForRoom(index, reserved, lock)) {
          reserved = 0;
          return;
        }
        ring_.Reserve(reserved);
        lock.unlock();
        RestartFile(index, reader, workspace);
        window = piece_bytes;
        continue;
      }
      if (end != SplitFile::End::kGoing || (cut > 0 && at_end) || ring_.Stopping()) return;
      lock.unlock();
      window = piece_bytes;
      if (go_on) continue;
    }
    // This worker decodes the window itself: no piece may be cut until it
    // has handed a piece over again (below).
    split.DecodeWith(nullptr, false);
    TextPiece piece;
    piece.text = std::move(spare);
    TakenPiece taken = decoder->Take(held, at_end, piece.text);
    bool part_of_line = false;
    // A line longer than the window: its front part goes on alone, so
    // that the line is never held whole.
    if (!at_end && taken.bytes == 0 && workspace.held >= window && !decoder->MustRestart()) {
      taken = decoder->TakePartOfLine(held, piece.text);
      part_of_line = true;
    }
    if (decoder->MustRestart()) {
      spare = std::move(piece.text);
      RestartFile(index, reader, workspace);
      restarted = true;
      state = ReaderState{.utf8_so_far = false};
      split.Restart();  // no piece is out: a NUL found by one counts no more
      window = piece_bytes;
      continue;
    }
    if (!at_end && taken.bytes == 0 && workspace.held >= window) {
      window *= 2;  // no place to cut the line is known: read on to its end
      spare = std::move(piece.text);
      continue;
    }
    state.Took(held.first(taken.bytes), part_of_line, ansi_.fallback() != nullptr);
    if (split.AfterNul()) {
      // A cut piece ended the text at a NUL: the bytes after it give none.
      piece.text.clear();
      taken.lines = 0;
    }
    workspace.held -= taken.bytes;
    std::memmove(workspace.bytes.get(), workspace.bytes.get() + taken.bytes, workspace.held);
    FinishPiece(index, taken, at_end, *decoder, piece);
    if (!at_end && (piece.text.empty() || decoder->Voided())) {
      spare = std::move(piece.text);
      continue;
    }
    // The first piece after a restart takes the place of all before it.
    piece.replaces_file = piece.replaces_file || restarted;
    restarted = false;
    if (heading_due || piece.replaces_file) PrependHeading(index, piece);
    heading_due = false;
    cpu::LockBriefly(lock);
    ring_.Release(reserved);
    reserved = 0;
    if (!ring_.Deliver(index, std::move(piece), lock) || at_end) return;
    spare = ring_.TakeSpareText();
    reserved = TextBytesUpperBound(std::min<std::uint64_t>(file.left() + workspace.held, piece_bytes));
    if (!ring_.WaitForRoom(index, reserved, lock)) return;
    ring_.Reserve(reserved);
    // After a piece of its own that ended after a line break, the next
    // windows may be cut.
    split.DecodeWith(CutEncoding(*decoder, decoder == &workspace.decoder, state),
                     decoder->FoundMark() == bom::Mark::kUtf8);
    lock.unlock();
    window = piece_bytes;
  }
  workspace.held = 0;
  cpu::LockBriefly(lock);
  ring_.Release(reserved);
  reserved = 0;
}

// A file whose cut pieces found ill-formed UTF-8 after its mark gives no
// text: it is read to its end all the same, as its decoder would, and one
// last piece takes the place of what it gave. Called without the lock;
// returns with it.
void ReadAheadWorkers::DeliverVoidedEnd(std::size_t index, FileReader& file, FileWorkspace& workspace,
                                        ReadAheadRing::Lock& lock) {
  TextPiece piece;
  while (file.left() > 0 && !ring_.Stopping()) {
    workspace.Reserve(ring_.PieceBytes() + 1);
    piece.file_bytes += file.Read(workspace.bytes.get(), ring_.PieceBytes());
  }
  workspace.held = 0;
  piece.first_file = index;
  piece.files_ended = 1;
  piece.replaces_file = true;
  piece.text.assign(FileText::LineBreak);
  PrependHeading(index, piece);
  cpu::LockBriefly(lock);
  if (!ring_.Stopping()) (void)ring_.Deliver(index, std::move(piece), lock);
}

void ReadAheadWorkers::ReaderState::Took(std::span<const char> bytes, bool part_of_line, bool deciding) noexcept {
  if (bytes.empty()) return;
  at_line_start = !part_of_line;
  saw_nul = saw_nul || memchr(bytes.data(), '\0', bytes.size()) != nullptr;
  if (deciding && utf8_so_far) utf8_so_far = utf::IsWellFormedUtf8(bytes);
}

// A file without a mark that the decoder took as UTF-8 until an ill-formed
// byte came: it is read again from its first byte, for the decoder to decode
// in its fallback code page, and the first piece made then replaces what
// the file gave before (TextPiece::replaces_file).
void ReadAheadWorkers::RestartFile(std::size_t index, std::optional<FileReader>& reader,
                                   FileWorkspace& workspace) {
  reader.reset();
  reader.emplace(paths_[index]);
  workspace.held = 0;
}

}  // namespace loomfold
