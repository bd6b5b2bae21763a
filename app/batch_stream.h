// The batch mode's merged text, encoded and written piece by piece as the
// merge makes it, a piece or two behind it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_progress.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "platform/file_replace.h"
#include "platform/thread_budget.h"

namespace loomfold {

// The sink refused a piece: the merge stops, and the write fails as a save's would.
struct SinkRefused {};

// Encodes the pieces of the merged text and hands them to a sink on a
// thread of its own, in order, a piece or two behind the merge, so that
// the merge goes on reading while a piece is encoded and written. It keeps
// where each piece ended, in the text and in the sink, for taking back.
class PieceWriter {
 public:
  PieceWriter(ContentSink& sink, const CodePageConverter& converter, std::uint64_t preamble)
      : sink_(sink), converter_(converter) {
    ends_.push_back({0, preamble});
    worker_ = ThreadBudget::Program().StartLong([this] { Work(); });
  }
  ~PieceWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.Join();
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Queues a copy of text; false once the sink refused a piece. Rethrows
  // what encoding a piece threw.
  bool Push(std::string_view text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued || failed_ || error_; });
    if (error_) std::rethrow_exception(error_);
    if (failed_) return false;
    std::string piece;
    if (!spare_.empty()) {
      piece = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    piece.assign(text);
    lock.lock();
    queue_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
  }

  // Waits until every queued piece is written; false when the sink refused one.
  bool Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failed_ || error_; });
    if (error_) std::rethrow_exception(error_);
    return !failed_;
  }

  // After Drain: takes back what the sink holds beyond the piece that ended
  // where the merged text is size bytes long. False where no piece ended
  // there or the sink cannot.
  bool TakeBackTo(std::uint64_t size) {
    auto at = std::lower_bound(ends_.begin(), ends_.end(), size,
                               [](const End& end, std::uint64_t s) { return end.text < s; });
    if (at == ends_.end() || at->text != size || !sink_.TakeBack(at->bytes)) return false;
    ends_.erase(at + 1, ends_.end());
    return true;
  }

 private:
  struct End {
    std::uint64_t text;   // bytes of the merged text, UTF-8
    std::uint64_t bytes;  // bytes handed to the sink for them, the preamble included
  };
  static constexpr std::size_t kQueued = 1;

  void Work();

  ContentSink& sink_;
  const CodePageConverter& converter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // the room of written pieces, for the next ones
  std::vector<End> ends_;
  bool busy_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  ThreadBudget::Threads worker_;
};

// The merged text as it comes, encoded and handed to a sink piece by piece.
// A piece taken back (a file that turned out to give other text) is taken
// back from the sink too.
class StreamingView final : public MergeSink {
 public:
  StreamingView(ContentSink& sink, const CodePageConverter& converter, std::uint64_t preamble,
                ProgressLine& progress)
      : writer_(sink, converter, preamble), progress_(progress) {}

  void Clear() override {}
  void Reserve(std::uint64_t) override {}
  void Append(std::string_view text) override {
    if (cannot_take_back_) Refuse();
    if (!text.empty() && !writer_.Push(text)) Refuse();
  }
  // A run takes back only to the start of a file, which is where one of the
  // appended pieces ended. A sink that cannot take it back fails the run at
  // the next piece: a run that takes back because a file failed ends
  // anyway, with that file's failure.
  void TakeBack(std::uint64_t size) override {
    if (!writer_.Drain()) Refuse();
    if (!writer_.TakeBackTo(size)) cannot_take_back_ = true;
  }
  void Progress(std::size_t files_done, std::size_t files_total) override {
    progress_.Show(files_done, files_total);
  }
  // After the last piece: the summary counts only once everything is written.
  void Finished(const MergeSummary& summary) override {
    if (cannot_take_back_ || !writer_.Drain()) Refuse();
    summary_ = summary;
  }
  // Called while the run's failure is being handled: where no file was
  // named, the failure itself gives the reason (no memory for the text).
  void Failed() override;
  void NoteFailedFile(const std::string& path, std::exception_ptr failure) override {
    failed_file_ = path;
    failure_ = std::move(failure);
  }

  bool refused() const noexcept { return refused_; }
  const std::optional<MergeSummary>& summary() const noexcept { return summary_; }
  const std::string& failure_message() const noexcept { return failure_message_; }
  const std::string& failed_file() const noexcept { return failed_file_; }
  const std::exception_ptr& failure() const noexcept { return failure_; }

 private:
  [[noreturn]] void Refuse() {
    refused_ = true;
    throw SinkRefused{};
  }

  PieceWriter writer_;
  ProgressLine& progress_;
  bool refused_ = false;
  bool cannot_take_back_ = false;
  std::optional<MergeSummary> summary_;
  std::string failure_message_;
  std::string failed_file_;
  std::exception_ptr failure_;
};

}  // namespace loomfold
