#include "merge/batch_merge.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "merge/collect_files.h"
#include "merge/read_ahead.h"
#include "platform/codepage.h"
#include "platform/executable_path.h"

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

// Runs task on a thread of its own, or, with no thread to spare, when its
// result is asked for.
template <typename Task>
auto RunAside(Task task) -> std::future<decltype(task())> {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(task));
  }
}

// The result of what runs aside, keeping the window alive while it comes.
template <typename T>
T Await(std::future<T>& result, MergeView& view, std::size_t files_total) {
  while (result.wait_for(kMergeKeepAliveInterval) == std::future_status::timeout) {
    view.KeepAlive(0, files_total);
  }
  return result.get();
}

std::optional<MergeSummary> Run(const std::string& work_folder, MergeView& view,
                                const CodePageConverter& ansi) {
  using Clock = std::chrono::steady_clock;
  try {
    view.ClearMergedText();
    FolderFiles folder(MergeFolder(work_folder), "*.txt", /*with_sizes=*/true);
    const std::size_t total = folder.size();
    const MergedTextEstimate estimate(
        folder.Sizes(), [&folder](std::size_t i) { return folder.PathAt(i); }, ansi);
    // Two things take tens of milliseconds for a folder of a hundred
    // thousand files, and more on slow storage: sorting the list (and
    // starting the reading), and reading the estimate's samples. Both run on
    // threads of their own, so that this one can make room in the view as
    // soon as the estimate is in, and keep the window alive while it waits.
    std::future<std::unique_ptr<ReadAhead>> reading = RunAside([&folder, &ansi] {
      std::vector<std::string> files;
      std::vector<std::uint64_t> sizes;
      folder.TakeSorted(files, &sizes);
      return std::make_unique<ReadAhead>(std::move(files), std::move(sizes), ansi);
    });
    std::uint64_t reserved = 0;
    if (total > 0) {
      std::future<std::uint64_t> estimated = RunAside([&estimate] { return estimate.Bytes(); });
      reserved = Await(estimated, view, total);
      view.ReserveMergedText(reserved);
    }
    const std::unique_ptr<ReadAhead> reading_result = Await(reading, view, total);
    ReadAhead& reader = *reading_result;

    bool corrected = false;
    std::uint64_t merged_bytes = 0;
    std::size_t lines = 0;
    std::size_t done = 0;
    // Where the file being appended began, to take back what it gave if it fails.
    std::uint64_t file_start_bytes = 0;
    std::size_t file_start_lines = 0;
    Clock::time_point last_alive = Clock::now();
    while (!reader.Finished()) {
      std::optional<TextPiece> piece;
      try {
        piece = reader.Next(kMergeKeepAliveInterval);
      } catch (...) {
        if (merged_bytes > file_start_bytes) view.TruncateMergedText(file_start_bytes);
        view.NoteFailedFile(reader.PathAt(done), std::current_exception());
        throw;
      }
      if (piece) {
        if (piece->replaces_file && merged_bytes > file_start_bytes) {
          view.TruncateMergedText(file_start_bytes);
          merged_bytes = file_start_bytes;
          lines = file_start_lines;
        }
        const std::uint64_t size = piece->text.size();
        if (merged_bytes + size > reserved && !corrected) {
          corrected = true;
          reserved = CorrectedReservation(reader, merged_bytes, size);
          view.ReserveMergedText(reserved);
        }
        view.AppendMergedText(piece->text);
        reader.Recycle(std::move(piece->text));
        merged_bytes += size;
        lines += piece->line_count;
        if (piece->files_ended > 0) {
          // The empty line of the merge's own break, once per file.
          lines += piece->files_ended;
          done += piece->files_ended;
          file_start_bytes = merged_bytes;
          file_start_lines = lines;
        }
      }
      const Clock::time_point now = Clock::now();
      if (!piece || now - last_alive >= kMergeKeepAliveInterval) {
        view.KeepAlive(done, total);
        last_alive = Clock::now();
      }
    }
    const MergeSummary summary{total, lines};
    view.ShowMergeSummary(summary);
    return summary;
  } catch (...) {
    try {
      view.ShowMergeFailure(std::string(kMergeFailureMessage));
    } catch (...) {
      // Nothing is left to tell the user with; the run still ends quietly.
    }
    return std::nullopt;
  }
}

}  // namespace

std::string FolderOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ExecutableFolder() { return FolderOfPath(ExecutablePath()); }

std::string MergeFolder(const std::string& work_folder) {
  return work_folder.empty() ? ExecutableFolder() : work_folder;
}

std::optional<MergeSummary> RunBatchMerge(const std::string& work_folder, MergeView& view) {
  return Run(work_folder, view, CodePageConverter::Ansi());
}

std::optional<MergeSummary> RunBatchMerge(const std::string& work_folder, MergeView& view,
                                          const CodePageConverter& ansi) {
  return Run(work_folder, view, ansi);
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
