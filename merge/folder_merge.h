// The folder merge: every "*.txt" file of the working folder, decoded and
// appended to the merged text, and the counts of the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_list.h"

namespace loomfold {

class CodePageConverter;

// What a successful run read: the number of files and the merged text's line
// count afterwards.
struct MergeSummary {
  std::size_t files_read = 0;
  std::size_t lines = 0;
  friend bool operator==(const MergeSummary&, const MergeSummary&) = default;
};

// Where a run puts the merged text and its account: the window's view, a
// document filled off the window's thread, or the batch mode's output. All
// texts are UTF-8. Everything is called on the thread that runs the merge; any exception
// from here ends the run as a failure.
class MergeSink {
 public:
  virtual ~MergeSink() = default;
  // The merged text becomes empty.
  virtual void Clear() = 0;
  // The merged text will grow to about total_bytes: the sink makes room for
  // that much at once instead of growing step by step. A run calls it once
  // before its first addition and at most once more, when the text outgrows
  // the first figure.
  virtual void Reserve(std::uint64_t total_bytes) = 0;
  // Adds text at the very end of the merged text, as one addition.
  virtual void Append(std::string_view text) = 0;
  // Drops what the run appended after the first size bytes of the merged
  // text: the pieces of a file that failed, or turned out to give no text,
  // after some of it had been appended.
  virtual void TakeBack(std::uint64_t size) = 0;
  // The run is still going, files_done of files_total appended: the window
  // may paint and answer its desktop here. Called at least every
  // kMergeProgressInterval while the run waits for a file.
  virtual void Progress(std::size_t files_done, std::size_t files_total) = 0;
  // A successful run's account, after its last addition: the window makes
  // both status texts before it shows either.
  virtual void Finished(const MergeSummary& summary) = 0;
  // The run failed (or was stopped): the sink tells the user in its own
  // words, the window in a plain modal message box.
  virtual void Failed() = 0;
  // Before Failed, when a file's load was the failure: the file
  // and why. The window shows only its message; a sink without one may
  // tell more.
  virtual void NoteFailedFile(const std::string& /*path*/, std::exception_ptr /*failure*/) {}
  // Before Failed, when the run ended while appending: what the
  // merged text keeps, the files appended whole and its line count, so that
  // a stopped run can say what it holds.
  virtual void NoteKeptText(const MergeSummary& /*kept*/) {}
};

inline constexpr std::chrono::milliseconds kMergeProgressInterval{20};

// What a run takes in and how; the defaults merge the folder's own files in
// the order of their names, one text after another.
struct MergeOptions {
  NameOrder order = NameOrder::kName;
  // The files of the subfolders too, after the folder's own, depth first
  // (CollectOptions::subfolders); a subfolder that cannot be read fails the
  // run, noted to the sink as a failing file is.
  bool subfolders = false;
  // Each file's text starts with FileNameLine of its path from the folder.
  bool file_names = false;
  friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};

// The order's name on the command line and in the settings file: "name",
// "natural".
[[nodiscard]] std::string_view NameOrderName(NameOrder order) noexcept;
// The order a name stands for, case ignored.
[[nodiscard]] std::optional<NameOrder> ParseNameOrderName(std::string_view name);

// The line that names a file before its text: "==> " name " <==" and CR LF,
// as tail prints between files. name is the file's path from the folder
// merged ("第1章.txt", "第一卷/第1章.txt"), shown as DisplayPath shows it, a
// CR or LF in it as U+FFFD, so that it stays one line.
[[nodiscard]] std::string FileNameLine(std::string_view name);

// The folder of the running executable, without a trailing "/" ("/" for a
// program in the root).
[[nodiscard]] std::string ExecutableFolder();

// The folder a run merges: work_folder, or ExecutableFolder() when it is empty.
[[nodiscard]] std::string FolderToMerge(const std::string& work_folder);

// One run: clears the sink, merges every "*.txt" file of FolderToMerge(work_folder)
// in list order, shows and returns what it read. Worker threads read and
// decode the files ahead (merge/read_ahead.h) while this thread appends
// them, a large file in pieces as it is read.
// The line count is the sum of the files' counts, one more per file. Any
// exception, the first failing file in list order included, ends the run with
// Failed() and no summary: the earlier files
// stay, nothing of the failing file or a later one stays (after a failure of
// the sink itself, as far as the sink can still take the file back),
// Finished is not called. Never
// throws. A run on a worker thread is stopped by a Cancelled
// (platform/errors.h) from Progress or Append: it ends as a
// failing file does, the file in the middle taken back, and every helper
// thread has returned when RunFolderMerge does.
[[nodiscard]] std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder,
                                                        MergeSink& sink);
// As above, decoding files without a mark with the given converter.
[[nodiscard]] std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder,
                                                        MergeSink& sink,
                                                        const CodePageConverter& ansi);
// As above, as options say, leaving out the files with these full paths
// (as the folder's list gives them: the batch mode's own output, which is
// never merged into itself). With file names, each file's line counts as
// one more line of the merged text.
[[nodiscard]] std::optional<MergeSummary> RunFolderMerge(const std::string& work_folder,
                                                        MergeSink& sink,
                                                        const CodePageConverter& ansi,
                                                        const MergeOptions& options,
                                                        std::vector<std::string> left_out = {});

// The line count rule of the merged text, for views that hold it as UTF-8.
[[nodiscard]] std::size_t CountMergedLines(std::string_view text);

}  // namespace loomfold
