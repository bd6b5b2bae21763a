// Finding the files of one folder that match a mask.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_list.h"

namespace loomfold {

// What a collection takes in, and in which order.
struct CollectOptions {
  // The order of the names within each folder.
  NameOrder order = NameOrder::kName;
  // The folder's own files first, then those of each subfolder, in the
  // same order, depth first, each with its path from the folder. Symbolic
  // links to folders are not followed, so no folder is read twice. A
  // subfolder that cannot be read throws FolderOpenError (a folder chosen
  // that cannot be read still gives nothing, as without subfolders).
  bool subfolders = false;
  // With subfolders: called on the calling thread about every 20 ms while
  // the folders are read, so that a caller can keep a window alive and stop
  // a walk of a large tree; what it throws ends the walk and is thrown.
  std::function<void()> keep_alive = nullptr;
};

// Appends to list the full path of every entry of folder whose name matches
// mask, in the order the listing delivers them. The base is folder plus "/"
// unless folder already ends in "/" ("/data" and "/data/" give "/data/a.txt",
// "//" gives "//a.txt"). "." and ".." and folders are skipped; no recursion
// unless options say so; nothing is cleared or de-duplicated. A missing or
// unreadable folder appends nothing.
//
// With sizes, the size of each file appended is appended there too, as the
// listing found it: 0 for what was no regular file by then.
void CollectFiles(const std::string& folder, std::vector<std::string>& list, std::string_view mask,
                  std::vector<std::uint64_t>* sizes = nullptr, const CollectOptions& options = {});

// CollectFiles in two steps, for a caller with other work to do while a
// large folder's list is sorted. The constructor reads the folder and, with
// with_sizes, every file's size; until TakeSorted the files can be looked at
// in the folder's own order (with subfolders, already in the list's order).
// TakeSorted appends what CollectFiles would, and may run on another thread
// while nothing else uses the object.
class FolderFiles {
 public:
  FolderFiles(const std::string& folder, std::string_view mask, bool with_sizes,
              const CollectOptions& options = {});

  [[nodiscard]] std::size_t size() const noexcept { return sizes_.size(); }
  // In the folder's order; the sizes are all 0 without with_sizes.
  [[nodiscard]] const std::vector<std::uint64_t>& Sizes() const noexcept { return sizes_; }
  [[nodiscard]] std::string PathAt(std::size_t index) const;
  // The folder's path with the "/" that every path of the list starts with.
  [[nodiscard]] const std::string& Base() const noexcept { return base_; }

  // The list empties the object; sizes may be null.
  void TakeSorted(std::vector<std::string>& list, std::vector<std::uint64_t>* sizes);

  // Drops the files with these full paths (as PathAt gives them) from the
  // list, now and in TakeSorted.
  void LeaveOut(std::vector<std::string> paths);

 private:
  [[nodiscard]] std::string PathOf(std::string_view name) const;
  void Walk(std::string_view mask, bool with_sizes, const CollectOptions& options);
  [[nodiscard]] bool LeftOut(std::string_view name) const;

  std::string base_;
  FolderListing listing_;
  std::vector<std::size_t> files_;  // where the files are in the listing
  std::vector<std::uint64_t> sizes_;
  // With subfolders: every file's path, in the list's order.
  bool walked_ = false;
  std::vector<std::string> paths_;
  std::vector<std::string> left_out_;
};

}  // namespace loomfold
