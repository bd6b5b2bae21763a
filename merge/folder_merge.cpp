#include "merge/folder_merge.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "merge/collect_files.h"
#include "merge/read_ahead.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/executable_path.h"
#include "platform/paths.h"
#include "platform/thread_budget.h"
#include "platform/unicode.h"

namespace loomfold {

namespace {

// The text a run reserves for once more when it outgrows its first figure:
// the estimate then, which has learnt from the files taken so far, with an
// eighth more for what is still to come.
std::uint64_t CorrectedReservation(const ReadAhead& reader, std::uint64_t merged_bytes,
                                   std::uint64_t addition) {
  const std::uint64_t needed = merged_bytes + addition;
  const std::uint64_t estimate = std::max(reader.TextBytesEstimate(), needed);
  return estimate + (estimate - needed) / 8;
}

// Sorts the folder's list and starts reading it on a helper of the thread
// budget, while this thread reads the estimate's samples and has the sink
// make room from it; the reading then goes on from what the samples say.
// The window is kept alive meanwhile. Returns the reader and what the sink
// made room for.
std::unique_ptr<ReadAhead> StartReading(FolderFiles& folder, MergedTextEstimate& estimate,
                                        MergeSink& sink, const CodePageConverter& ansi,
                                        bool file_names, std::uint64_t& reserved) {
  using Clock = std::chrono::steady_clock;
  const std::size_t total = folder.size();
  std::unique_ptr<ReadAhead> reader;
  std::exception_ptr start_failure;
  ThreadBudget::Threads starter = ThreadBudget::Program().StartHelpers(
      1,
      [&] {
        try {
          std::vector<std::string> files;
          std::vector<std::uint64_t> sizes;
          folder.TakeSorted(files, &sizes);
          std::vector<std::string> headings;
          if (file_names) {
            headings.reserve(files.size());
            const std::size_t base = folder.Base().size();
            for (const std::string& file : files) {
              headings.push_back(FileNameLine(std::string_view(file).substr(base)));
            }
          }
          reader =
              std::make_unique<ReadAhead>(std::move(files), std::move(sizes), ansi,
                                          ReadAheadLimits{}, std::nullopt, std::move(headings));
        } catch (...) {
          start_failure = std::current_exception();
        }
      },
      /*minimum=*/1);
  Clock::time_point last_alive = Clock::now();
  estimate.Sample([&] {
    if (Clock::now() - last_alive < kMergeProgressInterval) return;
    sink.Progress(0, total);
    last_alive = Clock::now();
  });
  reserved = 0;
  if (total > 0) {
    reserved = estimate.Bytes();
    sink.Reserve(reserved);
  }
  while (!starter.JoinFor(kMergeProgressInterval)) sink.Progress(0, total);
  if (start_failure) std::rethrow_exception(start_failure);
  reader->UseGrowth(estimate.Growth());
  return reader;
}

// The merged text as a run builds it in the sink: its size and line count,
// the files appended whole, and where the file being appended began, so
// that what it gave can be taken back: when it fails, and when its last
// piece replaces what its earlier pieces gave (TextPiece::replaces_file).
class MergedTextSoFar {
 public:
  MergedTextSoFar(MergeSink& sink, std::uint64_t reserved) : view_(sink), reserved_(reserved) {}

  // Appends one piece. A text that outgrows the room the sink made has it
  // make room once more, from the reader's corrected estimate.
  void Append(ReadAhead& reader, TextPiece& piece) {
    if (piece.replaces_file) TakeBackFile();
    const std::uint64_t size = piece.text.size();
    if (bytes_ + size > reserved_ && !corrected_) {
      corrected_ = true;
      reserved_ = CorrectedReservation(reader, bytes_, size);
      view_.Reserve(reserved_);
    }
    view_.Append(piece.text);
    reader.Recycle(std::move(piece.text));
    bytes_ += size;
    lines_ += piece.line_count;
    if (piece.files_ended > 0) {
      // The empty line of the merge's own break, once per file.
      lines_ += piece.files_ended;
      files_done_ += piece.files_ended;
      file_start_ = {bytes_, lines_};
    }
  }

  // Drops the text of the file being appended from the sink; the size and
  // the line count go back to where the file began.
  void TakeBackFile() {
    if (bytes_ > file_start_.bytes) view_.TakeBack(file_start_.bytes);
    bytes_ = file_start_.bytes;
    lines_ = file_start_.lines;
  }

  [[nodiscard]] std::size_t Lines() const noexcept { return lines_; }
  [[nodiscard]] std::size_t FilesDone() const noexcept { return files_done_; }

 private:
  struct Position {
    std::uint64_t bytes = 0;
    std::size_t lines = 0;
  };

  MergeSink& view_;
  std::uint64_t reserved_;
  bool corrected_ = false;
  std::uint64_t bytes_ = 0;
  std::size_t lines_ = 0;
  std::size_t files_done_ = 0;
  Position file_start_;
};

// Appends what the reader gives, in list order, until every file was taken,
// and keeps the window alive meanwhile; returns the merged text's line
// count. A failing file is noted to the sink and, like a stop by the user
// or a failure of the sink, leaves nothing of the file in the middle behind.
std::size_t AppendAll(ReadAhead& reader, MergeSink& sink, std::size_t total,
                      std::uint64_t reserved) {
  using Clock = std::chrono::steady_clock;
  MergedTextSoFar text(sink, reserved);
  Clock::time_point last_alive = Clock::now();
  try {
    while (!reader.Finished()) {
      std::optional<TextPiece> piece;
      try {
        piece = reader.Next(kMergeProgressInterval);
      } catch (...) {
        text.TakeBackFile();
        sink.NoteFailedFile(reader.PathAt(text.FilesDone()), std::current_exception());
        throw;
      }
      if (piece) text.Append(reader, *piece);
      const Clock::time_point now = Clock::now();
      if (!piece || now - last_alive >= kMergeProgressInterval) {
        sink.Progress(text.FilesDone(), total);
        last_alive = Clock::now();
      }
    }
  } catch (...) {
    // Stopped by the user, or the sink failed: like a failing file, the
    // file in the middle leaves nothing behind, where the sink can still
    // take it back.
    try {
      text.TakeBackFile();
      sink.NoteKeptText({text.FilesDone(), text.Lines()});
    } catch (...) {
    }
    throw;
  }
  return text.Lines();
}

// The folder's files as options say; a subfolder that cannot be read is
// noted to the sink as a failing file would be. The window is kept alive
// while a tree is read, and may stop the run there.
FolderFiles ListFolder(const std::string& work_folder, MergeSink& sink,
                       const MergeOptions& options) {
  try {
    return FolderFiles(FolderToMerge(work_folder), "*.txt", /*with_sizes=*/true,
                       {.order = options.order,
                        .subfolders = options.subfolders,
                        .keep_alive = [&sink] { sink.Progress(0, 0); }});
  } catch (const FolderOpenError& error) {
    sink.NoteFailedFile(error.path(), std::current_exception());
    throw;
  }
}

std::optional<MergeSummary> Run(const std::string& work_folder, MergeSink& sink,
                                const CodePageConverter& ansi, const MergeOptions& options,
                                std::vector<std::string> left_out) {
  try {
    sink.Clear();
    FolderFiles folder = ListFolder(work_folder, sink, options);
    folder.LeaveOut(std::move(left_out));
    const std::size_t total = folder.size();
    // The one estimate of the text: from the sizes and a spread of samples,
    // so that the sink makes room once, before the first addition.
    MergedTextEstimate estimate(
        folder.Sizes(), [&folder](std::size_t i) { return folder.PathAt(i); }, ansi);
    std::uint64_t reserved = 0;
    const std::unique_ptr<ReadAhead> reader =
        StartReading(folder, estimate, sink, ansi, options.file_names, reserved);
    const MergeSummary summary{total, AppendAll(*reader, sink, total, reserved)};
    sink.Finished(summary);
    return summary;
  } catch (...) {
    try {
      sink.Failed();
    } catch (...) {
      // Nothing is left to tell the user with; the run still ends quietly.
    }
    return std::nullopt;
  }
}

}  // namespace

std::string ExecutableFolder() { return FolderOfPath(ExecutablePath()); }

std::string FolderToMerge(const std::string& work_folder) {
  return work_folder.empty() ? ExecutableFolder() : work_folder;
}

std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder, MergeSink& sink) {
  return Run(work_folder, sink, CodePageConverter::Ansi(), {}, {});
}

std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder, MergeSink& sink,
                                          const CodePageConverter& ansi) {
  return Run(work_folder, sink, ansi, {}, {});
}

std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder, MergeSink& sink,
                                          const CodePageConverter& ansi,
                                          const MergeOptions& options,
                                          std::vector<std::string> left_out) {
  return Run(work_folder, sink, ansi, options, std::move(left_out));
}

std::string_view NameOrderName(NameOrder order) noexcept {
  return order == NameOrder::kNatural ? "natural" : "name";
}

std::optional<NameOrder> ParseNameOrderName(std::string_view name) {
  for (const NameOrder order : {NameOrder::kName, NameOrder::kNatural}) {
    if (unicode::EqualsIgnoringAsciiCase(name, NameOrderName(order))) return order;
  }
  return std::nullopt;
}

std::string FileNameLine(std::string_view name) {
  std::string shown = DisplayPath(name);
  std::string line;
  line.reserve(shown.size() + 12);
  line.append("==> ");
  for (const char c : shown) {
    if (c == '\r' || c == '\n') {
      line.append("\xEF\xBF\xBD");  // U+FFFD
    } else {
      line.push_back(c);
    }
  }
  line.append(" <==\r\n");
  return line;
}

std::size_t CountMergedLines(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  // Counting CR LF pairs: every LF that follows a CR ends a line.
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) break;
    const char* at = static_cast<const char*>(lf);
    if (at != text.data() && at[-1] == '\r') ++count;
    p = at + 1;
  }
  const bool last_line_empty = text.empty() || text.ends_with("\r\n");
  return count + (last_line_empty ? 0 : 1);
}

}  // namespace loomfold
