#include "merge/internal/read_ahead_workers.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "merge/file_text.h"
#include "platform/cpu.h"
#include "platform/file_io.h"

namespace loomfold {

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

// Reads and decodes the file in pieces, handing each over as it is made.
// Called and returns with the lock held; reads without it.
void ReadAheadWorkers::LoadFile(std::size_t index, std::uint64_t reserved, FileWorkspace& workspace,
                                ReadAheadRing::Lock& lock) {
  const std::size_t piece_bytes = ring_.PieceBytes();
  std::string spare = ring_.TakeSpareText();
  lock.unlock();
  try {
    std::optional<FileReader> reader(std::in_place, paths_[index]);
    workspace.decoder.Reset();
    workspace.held = 0;
    std::size_t window = piece_bytes;
    bool restarted = false;
    bool heading_due = true;  // before the file's first piece, and any that replaces those before
    // A run that is over stops the file after the read or piece in hand.
    while (!ring_.Stopping()) {
      FileReader& file = *reader;
      workspace.Reserve(std::min(window, workspace.held + file.left()) + 1);
      workspace.held += file.Read(workspace.bytes.get() + workspace.held, window - std::min(window, workspace.held));
      if (ring_.Stopping()) break;  // the bytes read are not worth decoding
      const bool at_end = file.left() == 0;
      TextPiece piece;
      piece.text = std::move(spare);
      const std::span<const char> held(workspace.bytes.get(), workspace.held);
      TakenPiece taken = workspace.decoder.Take(held, at_end, piece.text);
      // A line longer than the window: its front part goes on alone, so
      // that the line is never held whole.
      if (!at_end && taken.bytes == 0 && workspace.held >= window && !workspace.decoder.MustRestart())
        taken = workspace.decoder.TakePartOfLine(held, piece.text);
      if (workspace.decoder.MustRestart()) {
        spare = std::move(piece.text);
        RestartFile(index, reader, workspace);
        restarted = true;
        window = piece_bytes;
        continue;
      }
      if (!at_end && taken.bytes == 0 && workspace.held >= window) {
        window *= 2;  // no place to cut the line is known: read on to its end
        spare = std::move(piece.text);
        continue;
      }
      workspace.held -= taken.bytes;
      std::memmove(workspace.bytes.get(), workspace.bytes.get() + taken.bytes, workspace.held);
      FinishPiece(index, taken, at_end, workspace.decoder, piece);
      if (!at_end && (piece.text.empty() || workspace.decoder.Voided())) {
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
      lock.unlock();
      window = piece_bytes;
    }
    workspace.held = 0;
    cpu::LockBriefly(lock);
    ring_.Release(reserved);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    workspace.held = 0;
    if (!lock.owns_lock()) cpu::LockBriefly(lock);
    ring_.Release(reserved);
    ring_.Fail(index, std::move(failure));
  }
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
