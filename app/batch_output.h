// The batch mode's output checked against the files to merge.
#pragma once

#include <string>
#include <vector>

#include "merge/folder_merge.h"

namespace loomfold {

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
