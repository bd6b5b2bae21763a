#include "app/batch_output.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "merge/collect_files.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace loomfold {

namespace {

bool SameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && a->SameFile(*b);
}

}  // namespace

OutputCheck CheckOutput(const std::string& merged, const std::string& output, int output_fd,
                        const MergeOptions& options) {
  OutputCheck check;
  std::optional<FileIdentity> output_file;
  std::optional<FileIdentity> output_folder;
  std::string output_name;
  if (output == "-") {
    output_file = IdentityOf(output_fd);
  } else {
    // The name as given: a symbolic link in the folder is left out, and
    // what it points to is checked like any other output.
    const std::string folder = FolderOfPath(output);
    output_folder = IdentityOf(folder.empty() ? std::string(".") : folder);
    if (output_folder) {
      output_name = output.substr(output.rfind('/') + 1);
      if (SameFile(output_folder, IdentityOf(merged))) check.left_out.push_back(merged + output_name);
    }
    output_file = IdentityOf(SaveTargetOf(output));
  }
  const bool exists = output_file && output_file->regular;
  // With subfolders the output may stand in any folder of the tree: its own
  // name there is left out as in the folder itself.
  const bool in_tree = options.subfolders && !output_name.empty();
  if (!exists && !in_tree) return check;
  std::vector<std::string> inputs;
  CollectFiles(merged, inputs, "*.txt", nullptr,
               {.order = options.order, .subfolders = options.subfolders});
  if (in_tree) {
    std::string folder_seen;
    bool folder_matches = false;
    for (const std::string& input : inputs) {
      const std::size_t slash = input.rfind('/');
      if (std::string_view(input).substr(slash + 1) != output_name) continue;
      const std::string folder = input.substr(0, slash + 1);
      if (folder != folder_seen) {
        folder_seen = folder;
        folder_matches = SameFile(IdentityOf(folder), output_folder);
      }
      if (folder_matches &&
          std::find(check.left_out.begin(), check.left_out.end(), input) == check.left_out.end())
        check.left_out.push_back(input);
    }
    if (!exists) return check;
  }
  for (const std::string& input : inputs) {
    if (std::find(check.left_out.begin(), check.left_out.end(), input) != check.left_out.end())
      continue;
    if (!SameFile(IdentityOf(input), output_file)) continue;
    if (output == "-") {
      check.left_out.push_back(input);
    } else {
      check.input = input;
      break;
    }
  }
  return check;
}

}  // namespace loomfold
