#include "merge/batch_merge.h"

#include <cstring>
#include <vector>

#include "merge/collect_files.h"
#include "merge/file_text.h"
#include "platform/codepage.h"
#include "platform/executable_path.h"

namespace loomfold {

namespace {

std::optional<MergeSummary> Run(const std::string& work_folder, MergeView& view,
                                const CodePageConverter* ansi) {
  try {
    view.ClearMergedText();
    std::vector<std::string> files;
    FileText file_text(ansi != nullptr ? *ansi : CodePageConverter::Ansi());
    CollectFiles(MergeFolder(work_folder), files, "*.txt");
    for (const std::string& path : files) {
      file_text.Clear();
      file_text.LoadFromFile(path);
      view.AppendMergedText(file_text.TakeTextWithLineBreak());
    }
    return MergeSummary{files.size(), view.MergedLineCount()};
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
  return Run(work_folder, view, nullptr);
}

std::optional<MergeSummary> RunBatchMerge(const std::string& work_folder, MergeView& view,
                                          const CodePageConverter& ansi) {
  return Run(work_folder, view, &ansi);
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
