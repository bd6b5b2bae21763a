#include "merge/collect_files.h"

namespace loomfold {

namespace {

std::string BaseOf(const std::string& folder) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

bool IsFile(std::string_view name, bool is_directory) {
  return name != "." && name != ".." && !is_directory;
}

}  // namespace

FolderFiles::FolderFiles(const std::string& folder, std::string_view mask, bool with_sizes)
    : base_(BaseOf(folder)), listing_(base_, mask, {.file_sizes = with_sizes}) {
  files_.reserve(listing_.size());
  sizes_.reserve(listing_.size());
  for (std::size_t i = 0; i < listing_.size(); ++i) {
    const ListedEntry entry = listing_[i];
    if (!IsFile(entry.name, entry.is_directory)) continue;
    files_.push_back(i);
    sizes_.push_back(entry.file_size);
  }
}

std::string FolderFiles::PathOf(std::string_view name) const {
  std::string path;
  path.reserve(base_.size() + name.size());
  path.append(base_).append(name);
  return path;
}

std::string FolderFiles::PathAt(std::size_t index) const { return PathOf(listing_[files_[index]].name); }

bool FolderFiles::LeftOut(std::string_view name) const {
  for (const std::string& path : left_out_) {
    if (path.size() == base_.size() + name.size() && path.starts_with(base_) &&
        path.ends_with(name))
      return true;
  }
  return false;
}

void FolderFiles::LeaveOut(std::vector<std::string> paths) {
  left_out_ = std::move(paths);
  if (left_out_.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (LeftOut(listing_[files_[i]].name)) continue;
    files_[kept] = files_[i];
    sizes_[kept] = sizes_[i];
    ++kept;
  }
  files_.resize(kept);
  sizes_.resize(kept);
}

void FolderFiles::TakeSorted(std::vector<std::string>& list, std::vector<std::uint64_t>* sizes) {
  const std::vector<DirEntry> entries = listing_.TakeSorted();
  files_.clear();
  sizes_.clear();
  list.reserve(list.size() + entries.size());
  if (sizes != nullptr) sizes->reserve(sizes->size() + entries.size());
  for (const DirEntry& entry : entries) {
    if (!IsFile(entry.name, entry.is_directory) || LeftOut(entry.name)) continue;
    list.push_back(PathOf(entry.name));
    if (sizes != nullptr) sizes->push_back(entry.file_size);
  }
}

void CollectFiles(const std::string& folder, std::vector<std::string>& list,
                  std::string_view mask, std::vector<std::uint64_t>* sizes) {
  FolderFiles(folder, mask, sizes != nullptr).TakeSorted(list, sizes);
}

}  // namespace loomfold
