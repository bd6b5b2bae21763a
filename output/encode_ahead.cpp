#include "output/encode_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/codepage.h"
#include "platform/thread_budget.h"

namespace loomfold {
namespace {

// Helpers that encode pieces ahead of the writer: encoding takes more time
// than writing the bytes or copying them, and past this many the writer is
// what holds the output up.
constexpr std::size_t kEncodeHelpers = 3;

// Pieces in flight, encoded or being encoded, for the writer to take in order.
constexpr std::size_t kSlots = kEncodeHelpers + 2;

// Where an Append ended: in the text, and in the bytes handed to the sink.
struct End {
  std::uint64_t text;
  std::uint64_t bytes;
};

}  // namespace

// The pieces of one text, numbered in order: handed in (from a whole text,
// taken as the pipeline needs them, or submitted as they come), encoded by
// whichever thread is free, and written to the sink by one thread in order.
// Piece n lives in slot n % kSlots from its submission until it is written.
class EncodeStream::Pipeline {
 public:
  // A whole text: its pieces are cut as the pipeline takes them.
  Pipeline(const CodePageConverter& converter, ContentSink& sink, std::string_view whole)
      : converter_(converter), sink_(sink), whole_(whole), has_whole_(true) {
    for (Slot& slot : slots_) slot.bytes.reserve(2 * kSavePieceBytes + 64);
  }
  // A text that comes in pieces, after bytes_before in the sink.
  Pipeline(const CodePageConverter& converter, ContentSink& sink, std::uint64_t bytes_before)
      : converter_(converter), sink_(sink), bytes_out_(bytes_before) {
    ends_.push_back({0, bytes_before});
  }

  ~Pipeline() { Stop(); }

  // Hires the helpers; a converter that keeps state has none, so that its
  // pieces are encoded in order by the writer.
  void HireHelpers() {
    if (converter_.EncodesPiecesApart()) {
      helpers_ = ThreadBudget::Program().StartHelpers(kEncodeHelpers, [this] { Help(); });
    }
  }

  // Writes every piece in order on a thread of its own, until Stop.
  void StartWriter() {
    writer_ = ThreadBudget::Program().StartLong([this]() noexcept {
      try {
        (void)WriteInOrder();
      } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
      }
      changed_.notify_all();
    });
  }

  // Stops and joins every thread of the pipeline.
  void Stop() noexcept {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    helpers_.Join();
    writer_.Join();
  }

  // Writes the pieces to the sink in order, encoding one itself whenever
  // the one it waits for is not done. True once a whole text is written;
  // false when the sink refused a piece or the pipeline was stopped.
  bool WriteInOrder() {
    for (;;) {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stop_) return false;
        if (written_ < submitted_ && SlotOf(written_).state == Slot::kReady) break;
        if (has_whole_ && written_ == submitted_ && whole_begin_ == whole_.size()) return true;
        if (!EncodeOne(lock)) changed_.wait(lock);
      }
      Slot& slot = SlotOf(written_);
      lock.unlock();
      if (slot.error) std::rethrow_exception(slot.error);
      const bool written = sink_.Write(slot.bytes);
      if (written && has_whole_) sink_.Progress(slot.end, whole_.size());
      lock.lock();
      if (!written) {
        failed_ = true;
        changed_.notify_all();
        return false;
      }
      for (std::size_t i = 0; i < slot.marks.size(); ++i) {
        ends_.push_back({slot.marks[i], bytes_out_ + slot.mark_bytes[i]});
      }
      bytes_out_ += slot.bytes.size();
      slot.state = Slot::kFree;
      ++written_;
      changed_.notify_all();
    }
  }

  // Hands in the next piece: text[0, cut) of the caller's text, which ends
  // at end in the whole text, with the ends of Appends within it (marks,
  // in the text). The piece's text is swapped with the slot's old one, whose
  // room text takes over. False when the sink refused a piece; rethrows
  // what the writer met.
  bool Submit(std::string& text, std::size_t cut, std::uint64_t end,
              std::vector<std::uint64_t>& marks) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return submitted_ < written_ + kSlots || failed_ || error_; });
    if (error_) std::rethrow_exception(error_);
    if (failed_) return false;
    Slot& slot = SlotOf(submitted_);
    lock.unlock();
    const std::string rest = text.substr(cut);
    slot.owned.swap(text);
    slot.owned.resize(cut);
    text.assign(rest);
    text.reserve(kSavePieceBytes + 8);
    slot.text = slot.owned;
    slot.end = end;
    slot.marks.clear();
    const auto past = std::upper_bound(marks.begin(), marks.end(), end);
    slot.marks.assign(marks.begin(), past);
    marks.erase(marks.begin(), past);
    if (slot.bytes.capacity() == 0) slot.bytes.reserve(2 * kSavePieceBytes + 64);
    lock.lock();
    slot.state = Slot::kQueued;
    ++submitted_;
    changed_.notify_all();
    return true;
  }

  // Waits until every piece handed in is written. False when the sink
  // refused one; rethrows what the writer met.
  bool Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == submitted_ || failed_ || error_; });
    if (error_) std::rethrow_exception(error_);
    return !failed_;
  }

  // After Drain: forgets the ends past size and tells how many bytes the
  // sink held where an Append ended at size; -1 where none did.
  std::int64_t TakeBackTo(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    const auto at = std::lower_bound(ends_.begin(), ends_.end(), size,
                                     [](const End& end, std::uint64_t s) { return end.text < s; });
    if (at == ends_.end() || at->text != size) return -1;
    ends_.erase(at + 1, ends_.end());
    bytes_out_ = at->bytes;
    return static_cast<std::int64_t>(at->bytes);
  }

  // After TakeBackTo: the sink keeps its first bytes only.
  bool TakeBackSink(std::uint64_t bytes) { return sink_.TakeBack(bytes); }

 private:
  struct Slot {
    enum State { kFree, kQueued, kTaken, kReady };
    State state = kFree;
    std::string owned;          // the piece's text, when it was handed in
    std::string_view text;      // the piece's text
    std::uint64_t end = 0;      // where the piece ends in the text
    std::vector<std::uint64_t> marks;       // Appends' ends within the piece, in the text
    std::vector<std::uint64_t> mark_bytes;  // the bytes of the piece up to each mark
    std::string bytes;          // the piece encoded
    std::exception_ptr error;
  };

  Slot& SlotOf(std::uint64_t piece) { return slots_[piece % kSlots]; }

  // Takes the next piece that is not being encoded, cutting it from the
  // whole text first where need be, encodes it and returns true; false
  // when there is none to take.
  bool EncodeOne(std::unique_lock<std::mutex>& lock) {
    if (stop_) return false;
    if (has_whole_ && taken_ == submitted_ && whole_begin_ < whole_.size() &&
        submitted_ < written_ + kSlots) {
      Slot& slot = SlotOf(submitted_++);
      const std::size_t end = CodePageConverter::PieceEnd(whole_, whole_begin_, kSavePieceBytes);
      slot.text = whole_.substr(whole_begin_, end - whole_begin_);
      slot.end = end;
      slot.state = Slot::kQueued;
      whole_begin_ = end;
    }
    if (taken_ == submitted_) return false;
    Slot& slot = SlotOf(taken_++);
    slot.state = Slot::kTaken;
    lock.unlock();
    std::exception_ptr error;
    try {
      Encode(slot);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot.error = error;
    slot.state = Slot::kReady;
    changed_.notify_all();
    return true;
  }

  // The piece's text encoded, apart at every end of an Append within it,
  // so that a take-back there knows its bytes. Whole characters encoded
  // apart give the same bytes as together.
  void Encode(Slot& slot) const {
    slot.bytes.clear();
    slot.mark_bytes.clear();
    const std::uint64_t begin = slot.end - slot.text.size();
    std::size_t from = 0;
    for (const std::uint64_t mark : slot.marks) {
      const std::size_t to = static_cast<std::size_t>(mark - begin);
      converter_.Encode(slot.text.substr(from, to - from), slot.bytes);
      slot.mark_bytes.push_back(slot.bytes.size());
      from = to;
    }
    if (from < slot.text.size()) converter_.Encode(slot.text.substr(from), slot.bytes);
  }

  void Help() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return stop_ || taken_ < submitted_ ||
               (has_whole_ && (whole_begin_ == whole_.size() || submitted_ < written_ + kSlots));
      });
      if (stop_) return;
      if (!EncodeOne(lock) && has_whole_ && whole_begin_ == whole_.size()) return;
    }
  }

  const CodePageConverter& converter_;
  ContentSink& sink_;
  const std::string_view whole_;
  const bool has_whole_ = false;
  std::size_t whole_begin_ = 0;  // where the next piece of a whole text starts

  Slot slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t submitted_ = 0;  // pieces handed in
  std::uint64_t taken_ = 0;      // pieces taken for encoding
  std::uint64_t written_ = 0;    // pieces written
  std::uint64_t bytes_out_ = 0;  // bytes in the sink
  std::vector<End> ends_;
  bool stop_ = false;
  bool failed_ = false;
  std::exception_ptr error_;
  ThreadBudget::Threads helpers_;
  ThreadBudget::Threads writer_;
};

bool WriteEncoded(std::string_view utf8, const CodePageConverter& converter, ContentSink& sink) {
  // A text of one piece, which helpers would not speed up, and a
  // conversion that keeps state go through the text in one order.
  if (!converter.EncodesPiecesApart() || utf8.size() <= kSavePieceBytes) {
    return converter.EncodeInPieces(utf8, kSavePieceBytes,
                                    [&](std::string_view bytes, std::size_t text_done) {
                                      if (!sink.Write(bytes)) return false;
                                      sink.Progress(text_done, utf8.size());
                                      return true;
                                    });
  }
  EncodeStream::Pipeline pipeline(converter, sink, utf8);
  pipeline.HireHelpers();
  return pipeline.WriteInOrder();
}

EncodeStream::EncodeStream(const CodePageConverter& converter, ContentSink& sink,
                           std::uint64_t bytes_before)
    : pipeline_(std::make_unique<Pipeline>(converter, sink, bytes_before)) {
  pending_.reserve(kSavePieceBytes + 8);
  pipeline_->HireHelpers();
  pipeline_->StartWriter();
}

EncodeStream::~EncodeStream() = default;

bool EncodeStream::Submit(std::size_t cut) {
  const std::uint64_t end = pending_begin_ + cut;
  if (!pipeline_->Submit(pending_, cut, end, pending_marks_)) return false;
  pending_begin_ = end;
  return true;
}

// The pieces are cut as WriteEncoded cuts a whole text: a piece is handed
// on once the text beyond it is known, up to the few bytes that PieceEnd
// may look at past its length.
bool EncodeStream::Append(std::string_view utf8) {
  constexpr std::size_t kFull = kSavePieceBytes + 4;
  while (!utf8.empty()) {
    const std::size_t take = std::min(utf8.size(), kFull - pending_.size());
    pending_.append(utf8.substr(0, take));
    utf8.remove_prefix(take);
    if (pending_.size() == kFull &&
        !Submit(CodePageConverter::PieceEnd(pending_, 0, kSavePieceBytes))) {
      return false;
    }
  }
  pending_marks_.push_back(pending_begin_ + pending_.size());
  return true;
}

bool EncodeStream::TakeBack(std::uint64_t size) {
  // A take-back within what has not been handed on yet costs nothing more.
  if (std::binary_search(pending_marks_.begin(), pending_marks_.end(), size)) {
    pending_.resize(static_cast<std::size_t>(size - pending_begin_));
    pending_marks_.erase(std::upper_bound(pending_marks_.begin(), pending_marks_.end(), size),
                         pending_marks_.end());
    return true;
  }
  if (!pipeline_->Drain()) return false;
  const std::int64_t bytes = pipeline_->TakeBackTo(size);
  if (bytes < 0) return false;
  pending_.clear();
  pending_marks_.clear();
  pending_begin_ = size;
  return pipeline_->TakeBackSink(static_cast<std::uint64_t>(bytes));
}

bool EncodeStream::Flush() {
  while (!pending_.empty()) {
    if (!Submit(CodePageConverter::PieceEnd(pending_, 0, kSavePieceBytes))) return false;
  }
  return pipeline_->Drain();
}

}  // namespace loomfold
