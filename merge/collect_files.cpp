#include "merge/collect_files.h"

#include <utility>

#include "platform/errors.h"

namespace loomfold {

namespace {

std::string BaseOf(const std::string& folder) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool IsFile(std::string_view name, bool is_directory) { return !IsDotEntry(name) && !is_directory; }

}  // namespace

FolderFiles::FolderFiles(const std::string& folder, std::string_view mask, bool with_sizes,
                         const CollectOptions& options)
    : base_(BaseOf(folder)) {
  if (options.subfolders) {
    Walk(mask, with_sizes, options.order);
    return;
  }
  listing_ = FolderListing(base_, mask, {.file_sizes = with_sizes, .order = options.order});
  files_.reserve(listing_.size());
  sizes_.reserve(listing_.size());
  for (std::size_t i = 0; i < listing_.size(); ++i) {
    const ListedEntry entry = listing_[i];
    if (!IsFile(entry.name, entry.is_directory)) continue;
    files_.push_back(i);
    sizes_.push_back(entry.file_size);
  }
}

// Depth first, each folder's files before its subfolders: a stack of the
// subfolders still to read, the next one on top.
void FolderFiles::Walk(std::string_view mask, bool with_sizes, NameOrder order) {
  walked_ = true;
  std::vector<std::string> pending{base_};
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    FolderListing listing(folder, "*", {.file_sizes = with_sizes, .order = order});
    if (listing.error() != 0 && folder != base_) {
      throw FolderOpenError(std::string_view(folder).substr(0, folder.size() - 1), listing.error());
    }
    subfolders.clear();
    for (const DirEntry& entry : listing.TakeSorted()) {
      if (IsDotEntry(entry.name)) continue;
      if (entry.is_directory) {
        if (!entry.is_link) subfolders.push_back(folder + entry.name + '/');
        continue;
      }
      if (!WildcardMatch(mask, entry.name)) continue;
      paths_.push_back(folder + entry.name);
      sizes_.push_back(entry.file_size);
    }
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
}

std::string FolderFiles::PathOf(std::string_view name) const {
  std::string path;
  path.reserve(base_.size() + name.size());
  path.append(base_).append(name);
  return path;
}

std::string FolderFiles::PathAt(std::size_t index) const {
  if (walked_) return paths_[index];
  return PathOf(listing_[files_[index]].name);
}

void FolderFiles::TakeSorted(std::vector<std::string>& list, std::vector<std::uint64_t>* sizes) {
  if (walked_) {
    list.reserve(list.size() + paths_.size());
    for (std::string& path : paths_) list.push_back(std::move(path));
    if (sizes != nullptr) sizes->insert(sizes->end(), sizes_.begin(), sizes_.end());
    paths_.clear();
    sizes_.clear();
    return;
  }
  const std::vector<DirEntry> entries = listing_.TakeSorted();
  files_.clear();
  sizes_.clear();
  list.reserve(list.size() + entries.size());
  if (sizes != nullptr) sizes->reserve(sizes->size() + entries.size());
  for (const DirEntry& entry : entries) {
    if (!IsFile(entry.name, entry.is_directory)) continue;
    list.push_back(PathOf(entry.name));
    if (sizes != nullptr) sizes->push_back(entry.file_size);
  }
}

void CollectFiles(const std::string& folder, std::vector<std::string>& list, std::string_view mask,
                  std::vector<std::uint64_t>* sizes, const CollectOptions& options) {
  FolderFiles(folder, mask, sizes != nullptr, options).TakeSorted(list, sizes);
}

}  // namespace loomfold
