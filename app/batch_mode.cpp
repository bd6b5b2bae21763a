#include "app/batch_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli_messages.h"
#include "app/command_line.h"
#include "app/merge_status.h"
#include "merge/collect_files.h"
#include "app/text_encoding_setting.h"
#include "merge/batch_merge.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/folder_exists.h"
#include "platform/paths.h"
#include "platform/syscalls.h"
#include "platform/text_encoding.h"
#include "platform/thread_budget.h"
#include "shell/save_command.h"

namespace loomfold {
namespace {

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Why something failed, in full: a read or write error with the system's
// text for its errno ("Stream write error: No space left on device").
std::string ReasonOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return Tr("Out of memory", "内存不足");
  } catch (const StreamError& e) {
    const bool with_errno = e.error_code() != 0 && (dynamic_cast<const ReadError*>(&e) != nullptr ||
                                                    dynamic_cast<const WriteError*>(&e) != nullptr);
    return with_errno ? std::string(e.what()) + ": " + SystemErrorText(e.error_code()) : e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return Tr("unknown error", "未知错误");
  }
}

// "merged 12/40" (Chinese "合并进度 12/40") on one line of a terminal, redrawn a few times a second.
class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, bool shown) : stream_(stream), shown_(shown) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(std::size_t done, std::size_t total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    std::string line = Tr("\rmerged ", "\r合并进度 ");
    line += std::to_string(done) + "/" + std::to_string(total) + "\x1b[K";
    Print(stream_, line);
  }
  void Clear() {
    if (!drawn_) return;
    Print(stream_, "\r\x1b[K");
    drawn_ = false;
  }

 private:
  std::FILE* stream_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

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

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && !failed_ && !error_); });
      if (stop_) return;
      std::string piece = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      // Encoded as the save encodes, a part of the piece at a time, each
      // part written while the next ones are encoded.
      bool written = false;
      std::uint64_t encoded = 0;
      std::exception_ptr error;
      try {
        written = converter_.EncodeInPieces(piece, kSavePieceBytes, [&](std::string_view bytes, std::size_t) {
          encoded += bytes.size();
          return sink_.Write(bytes);
        });
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      busy_ = false;
      if (error) {
        error_ = error;
      } else if (!written) {
        failed_ = true;
      } else {
        ends_.push_back({ends_.back().text + piece.size(), ends_.back().bytes + encoded});
      }
      piece.clear();
      if (spare_.size() < kQueued) spare_.push_back(std::move(piece));
      changed_.notify_all();
    }
  }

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
  ThreadBudget::Crew worker_;
};

// The merged text as it comes, encoded and handed to a sink piece by piece.
// A piece taken back (a file that turned out to give other text) is taken
// back from the sink too.
class StreamingView final : public MergeSink {
 public:
  StreamingView(ContentSink& sink, const CodePageConverter& converter, std::uint64_t preamble,
                ProgressLine& progress)
      : writer_(sink, converter, preamble), progress_(progress) {}

  void ClearMergedText() override {}
  void ReserveMergedText(std::uint64_t) override {}
  void AppendMergedText(std::string_view text) override {
    if (cannot_take_back_) Refuse();
    if (!text.empty() && !writer_.Push(text)) Refuse();
  }
  // A run takes back only to the start of a file, which is where one of the
  // appended pieces ended. A sink that cannot take it back fails the run at
  // the next piece: a run that takes back because a file failed ends
  // anyway, with that file's failure.
  void TruncateMergedText(std::uint64_t size) override {
    if (!writer_.Drain()) Refuse();
    if (!writer_.TakeBackTo(size)) cannot_take_back_ = true;
  }
  void KeepAlive(std::size_t files_done, std::size_t files_total) override {
    progress_.Show(files_done, files_total);
  }
  // After the last piece: the summary counts only once everything is written.
  void ShowMergeSummary(const MergeSummary& summary) override {
    if (cannot_take_back_ || !writer_.Drain()) Refuse();
    summary_ = summary;
  }
  // Called while the run's failure is being handled: where no file was
  // named, the failure itself gives the reason (no memory for the text).
  void ShowMergeFailure() override {
    failure_message_ = kMergeFailureMessage;
    if (!failure_) failure_ = std::current_exception();
  }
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

// A merge that failed for a reason of its own (not the output's).
struct MergeFailed {
  std::string message;
  std::string file;
  std::string reason;
};

// The merged folder as the content of a file. It reads the folder anew at
// each call, and the files may change meanwhile: a save takes it once.
class MergedFolder final : public ContentSource {
 public:
  MergedFolder(const std::string& folder, const CodePageConverter& converter,
               ProgressLine& progress, const MergeOptions& options,
               std::vector<std::string> left_out)
      : folder_(folder), converter_(converter), progress_(progress), options_(options),
        left_out_(std::move(left_out)) {}

  bool Repeatable() const noexcept override { return false; }

  bool WriteTo(ContentSink& sink) const override {
    const std::string_view preamble = converter_.Preamble();
    if (!sink.Write(preamble)) return false;
    StreamingView view(sink, converter_, preamble.size(), progress_);
    const std::optional<MergeSummary> summary =
        RunBatchMerge(folder_, view, converter_, options_, left_out_);
    progress_.Clear();
    if (view.refused()) return false;
    if (!summary) {
      throw MergeFailed{view.failure_message(), view.failed_file(),
                        view.failure() ? ReasonOf(view.failure()) : std::string()};
    }
    summary_ = summary;
    return true;
  }

  const std::optional<MergeSummary>& summary() const noexcept { return summary_; }

 private:
  std::string folder_;
  const CodePageConverter& converter_;
  ProgressLine& progress_;
  const MergeOptions options_;
  std::vector<std::string> left_out_;
  mutable std::optional<MergeSummary> summary_;
};

// Standard output: written as it comes; a piece can be taken back only where
// it is a regular file.
class DescriptorOutput final : public ContentSink {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  bool Write(std::span<const char> piece) override {
    if (const int err = WriteAll(fd_, piece, written_); err != 0) {
      error_ = err;
      return false;
    }
    return true;
  }
  bool TakeBack(std::uint64_t size) override {
    const off_t start = sys::Ops().lseek(fd_, 0, SEEK_CUR);
    const off_t at = start - static_cast<off_t>(written_ - size);
    if (start < 0 || static_cast<std::uint64_t>(start) < written_ || sys::Ops().ftruncate(fd_, at) != 0 ||
        sys::Ops().lseek(fd_, at, SEEK_SET) < 0) {
      taking_back_failed_ = true;
      return false;
    }
    written_ = size;
    return true;
  }
  bool taking_back_failed() const noexcept { return taking_back_failed_; }
  // Why the last write failed; 0 while none did.
  int error() const noexcept { return error_; }

 private:
  int fd_;
  std::uint64_t written_ = 0;
  int error_ = 0;
  bool taking_back_failed_ = false;
};

// Why standard output could not take a merge that a file could.
std::string CannotTakeBack() {
  return Tr("a large file turned out not to be UTF-8 after part of it was written, and a pipe "
            "cannot take that part back; write to a file with --output FILE instead",
            "一个大文件在写出一部分之后才发现不是 UTF-8，而管道无法收回已写出的部分；"
            "请改用 --output 文件 写入文件");
}

// The output is one of the files to merge; that file follows.
std::string OutputIsAnInput() {
  return Tr("the output is one of the files to merge", "输出文件就是要合并的文件之一");
}

// The kept text encoding could not be read; the run goes on without it. The
// settings file and the reason follow.
std::string KeptEncodingUnread() {
  return Tr("the kept text encoding cannot be read, the system's code page is used",
            "无法读取保存的文本编码选择，改用系统代码页");
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The output against the files the merge would read (merged: the folder with
// a "/"). The output's own name in the merged folder, a file there already
// or not, is left out of the merge, so that a second run gives the same
// bytes; an output that is still one of the files to merge, by another name,
// a hard link or a symbolic link, is refused before anything is written.
// Standard output, where it is a file in the folder, is left out as well.
struct OutputCheck {
  std::vector<std::string> left_out;
  std::string input;  // the input that the output is; empty when none
};

OutputCheck CheckOutput(const std::string& merged, const std::string& output, int output_fd,
                        const MergeOptions& options) {
  OutputCheck check;
  struct stat output_file {};
  bool exists = false;
  struct stat output_folder {};
  std::string output_name;
  if (output == "-") {
    exists = sys::Ops().fstat(output_fd, &output_file) == 0 && S_ISREG(output_file.st_mode);
  } else {
    // The name as given: a symbolic link in the folder is left out, and
    // what it points to is checked like any other output.
    const std::string folder = FolderOfPath(output);
    struct stat merged_folder {};
    if (sys::Ops().stat(folder.empty() ? "." : folder.c_str(), &output_folder) == 0) {
      output_name = output.substr(output.rfind('/') + 1);
      if (sys::Ops().stat(merged.c_str(), &merged_folder) == 0 && SameFile(output_folder, merged_folder))
        check.left_out.push_back(merged + output_name);
    }
    const std::string target = SaveTargetOf(output);
    exists = sys::Ops().stat(target.c_str(), &output_file) == 0 && S_ISREG(output_file.st_mode);
  }
  // With subfolders the output may stand in any folder of the tree: its own
  // name there is left out as in the folder itself.
  const bool in_tree = options.subfolders && !output_name.empty();
  if (!exists && !in_tree) return check;
  std::vector<std::string> inputs;
  CollectFiles(merged, inputs, "*.txt", nullptr, {.order = options.order, .subfolders = options.subfolders});
  if (in_tree) {
    std::string folder_seen;
    bool folder_matches = false;
    for (const std::string& input : inputs) {
      const std::size_t slash = input.rfind('/');
      if (std::string_view(input).substr(slash + 1) != output_name) continue;
      const std::string folder = input.substr(0, slash + 1);
      if (folder != folder_seen) {
        struct stat st {};
        folder_seen = folder;
        folder_matches = sys::Ops().stat(folder.c_str(), &st) == 0 && SameFile(st, output_folder);
      }
      if (folder_matches && std::find(check.left_out.begin(), check.left_out.end(), input) ==
                                check.left_out.end())
        check.left_out.push_back(input);
    }
    if (!exists) return check;
  }
  for (const std::string& input : inputs) {
    if (std::find(check.left_out.begin(), check.left_out.end(), input) != check.left_out.end()) continue;
    struct stat st {};
    if (sys::Ops().stat(input.c_str(), &st) != 0 || !SameFile(st, output_file)) continue;
    if (output == "-") {
      check.left_out.push_back(input);
    } else {
      check.input = input;
      break;
    }
  }
  return check;
}

}  // namespace

int RunMergeToFile(const std::string& folder, const std::string& output,
                   const CodePageConverter& converter, const BatchStreams& streams,
                   const MergeOptions& options) {
  if (!FolderExists(folder)) {
    Print(streams.messages, "loomfold: " + std::string(kMergeFailureMessage) + "\n");
    Print(streams.messages, "loomfold: " + DisplayPath(folder) + Tr(": no such folder\n", "：文件夹不存在\n"));
    return 1;
  }
  const std::string merged = AbsoluteFolder(folder) + "/";
  const std::string shown = output == "-" ? Tr("standard output", "标准输出") : DisplayPath(output);
  ProgressLine progress(streams.messages, streams.progress_line);
  try {
    OutputCheck check = CheckOutput(merged, output, streams.output_fd, options);
    if (!check.input.empty()) {
      Print(streams.messages, "loomfold: " + shown + ": " + OutputIsAnInput() + " (" +
                                  DisplayPath(check.input) + ")\n");
      return 1;
    }
    MergedFolder content(merged, converter, progress, options, std::move(check.left_out));
    if (output == "-") {
      DescriptorOutput out(streams.output_fd);
      if (!content.WriteTo(out)) {
        if (!out.taking_back_failed()) throw WriteError(out.error());
        Print(streams.messages, "loomfold: " + shown + ": " + CannotTakeBack() + "\n");
        return 1;
      }
    } else {
      ReplaceFile(output, content);
    }
    const MergeSummary summary = content.summary().value_or(MergeSummary{});
    Print(streams.messages, FilesReadText(summary.files_read).toStdString() + "\n");
    Print(streams.messages, LineCountText(summary.lines).toStdString() + "\n");
    return 0;
  } catch (const MergeFailed& failed) {
    Print(streams.messages, "loomfold: " + failed.message + "\n");
    if (!failed.file.empty()) {
      Print(streams.messages, "loomfold: " + DisplayPath(failed.file) + ": " + failed.reason + "\n");
    } else if (!failed.reason.empty()) {
      Print(streams.messages, "loomfold: " + failed.reason + "\n");
    }
    return 1;
  } catch (...) {
    Print(streams.messages, "loomfold: " + shown + ": " + ReasonOf(std::current_exception()) + "\n");
    return 1;
  }
}

int RunWithoutWindow(const CommandLine& command_line) {
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      Print(stdout, HelpText());
      return 0;
    case CommandLine::Action::kVersion:
      Print(stdout, VersionText());
      return 0;
    case CommandLine::Action::kUsageError:
      Print(stderr, "loomfold: " + command_line.error + "\n" + UsageText());
      return 2;
    case CommandLine::Action::kBatchMerge: {
      TextEncodingChoice choice = TextEncodingChoice::kSystemCodePage;
      if (command_line.encoding) {
        choice = *command_line.encoding;
      } else {
        SettingsProblem problem;
        choice = KeptTextEncodingChoice(&problem);
        if (!problem.reason.isEmpty()) {
          Print(stderr, "loomfold: " + KeptEncodingUnread() + ": " +
                            problem.path.toStdString() + ": " + problem.reason.toStdString() + "\n");
        }
      }
      BatchStreams streams;
      streams.progress_line = ::isatty(STDERR_FILENO) == 1;
      return RunMergeToFile(command_line.folder, command_line.output, ConverterForChoice(choice),
                            streams, MergeOptionsOf(command_line, KeptMergeOptions()));
    }
    case CommandLine::Action::kWindow:
      break;
  }
  return 0;
}

}  // namespace loomfold
