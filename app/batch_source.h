// The batch mode's content: the merged folder, read as a save reads a file's
// new content.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_progress.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"
#include "platform/file_replace.h"

namespace loomfold {

// Why something failed, in full: a read or write error with the system's
// text for its errno ("Stream write error: No space left on device").
std::string ReasonOf(const std::exception_ptr& failure);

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
      : folder_(folder),
        converter_(converter),
        progress_(progress),
        options_(options),
        left_out_(std::move(left_out)) {}

  bool Repeatable() const noexcept override { return false; }

  bool WriteTo(ContentSink& sink) const override;

  const std::optional<MergeSummary>& summary() const noexcept { return summary_; }

 private:
  std::string folder_;
  const CodePageConverter& converter_;
  ProgressLine& progress_;
  const MergeOptions options_;
  std::vector<std::string> left_out_;
  mutable std::optional<MergeSummary> summary_;
};

}  // namespace loomfold
