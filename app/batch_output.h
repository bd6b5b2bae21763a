// Where the batch mode writes: standard output as a sink, and the output
// checked against the files to merge.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "merge/folder_merge.h"
#include "platform/file_replace.h"

namespace loomfold {

// Standard output: written as it comes; a piece can be taken back only where
// it is a regular file.
class DescriptorOutput final : public ContentSink {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  bool Write(std::span<const char> piece) override;
  bool TakeBack(std::uint64_t size) override;
  bool taking_back_failed() const noexcept { return taking_back_failed_; }
  // Why the last write failed; 0 while none did.
  int error() const noexcept { return error_; }

 private:
  int fd_;
  std::uint64_t written_ = 0;
  int error_ = 0;
  bool taking_back_failed_ = false;
};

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
                        const MergeOptions& options);

}  // namespace loomfold
