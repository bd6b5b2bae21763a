// The batch merge: every "*.txt" file of the working folder, decoded and
// appended to the merged text, and the counts of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace loomfold {

class CodePageConverter;

// What the merge needs of the window that shows the merged text. All texts are UTF-8.
class MergeView {
 public:
  virtual ~MergeView() = default;
  // The merged text becomes empty.
  virtual void ClearMergedText() = 0;
  // Adds text at the very end of the merged text, as one addition.
  virtual void AppendMergedText(std::string_view text) = 0;
  // Lines separated by CR LF; an empty last line does not count.
  [[nodiscard]] virtual std::size_t MergedLineCount() = 0;
  // The merge's one failure message, in a plain modal message box.
  virtual void ShowMergeFailure(const std::string& message) = 0;
};

// What a successful run read: the number of files and the merged text's line
// count afterwards.
struct MergeSummary {
  std::size_t files_read = 0;
  std::size_t lines = 0;
  friend bool operator==(const MergeSummary&, const MergeSummary&) = default;
};

// The failure message of a merge run.
inline constexpr std::string_view kMergeFailureMessage = "该目录下不存在txt文件";

// The folder of the running executable, without a trailing "/" ("/" for a
// program in the root).
[[nodiscard]] std::string ExecutableFolder();

// The folder that holds the file at an absolute path: the path without its
// last component and without a trailing "/", except that the root stays "/"
// ("/opt/loomfold/loomfold" gives "/opt/loomfold", "/loomfold" gives "/").
[[nodiscard]] std::string FolderOfPath(std::string_view path);

// The folder a run merges: work_folder, or ExecutableFolder() when it is empty.
[[nodiscard]] std::string MergeFolder(const std::string& work_folder);

// One run: clears the view, merges every "*.txt" file of MergeFolder(work_folder)
// and returns what it read. Any exception ends the run with
// ShowMergeFailure(kMergeFailureMessage) and no summary; what was appended
// stays. Never throws.
[[nodiscard]] std::optional<MergeSummary> RunBatchMerge(const std::string& work_folder,
                                                        MergeView& view);
// As above, decoding files without a mark with the given converter.
[[nodiscard]] std::optional<MergeSummary> RunBatchMerge(const std::string& work_folder,
                                                        MergeView& view,
                                                        const CodePageConverter& ansi);

// The line count rule of the merged text, for views that hold it as UTF-8.
[[nodiscard]] std::size_t CountMergedLines(std::string_view text);

}  // namespace loomfold
