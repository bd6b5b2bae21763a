#include "app/batch_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "merge/collect_files.h"
#include "platform/file_io.h"
#include "platform/internal/syscalls.h"
#include "platform/paths.h"
#include "shell/save_command.h"

namespace loomfold {

bool DescriptorOutput::Write(std::span<const char> piece) {
  if (const int err = WriteAll(fd_, piece, written_); err != 0) {
    error_ = err;
    return false;
  }
  return true;
}

bool DescriptorOutput::TakeBack(std::uint64_t size) {
  const off_t start = sys::Ops().lseek(fd_, 0, SEEK_CUR);
  const off_t at = start - static_cast<off_t>(written_ - size);
  if (start < 0 || static_cast<std::uint64_t>(start) < written_ ||
      sys::Ops().ftruncate(fd_, at) != 0 || sys::Ops().lseek(fd_, at, SEEK_SET) < 0) {
    taking_back_failed_ = true;
    return false;
  }
  written_ = size;
  return true;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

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
      if (sys::Ops().stat(merged.c_str(), &merged_folder) == 0 &&
          SameFile(output_folder, merged_folder))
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
        struct stat st {};
        folder_seen = folder;
        folder_matches = sys::Ops().stat(folder.c_str(), &st) == 0 && SameFile(st, output_folder);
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

}  // namespace loomfold
