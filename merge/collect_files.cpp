#include "merge/collect_files.h"

#include "platform/dir_list.h"

namespace loomfold {

void CollectFiles(const std::string& folder, std::vector<std::string>& list,
                  std::string_view mask, std::vector<std::uint64_t>* sizes) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  const std::vector<DirEntry> entries = ListDirectory(base, mask, {.file_sizes = sizes != nullptr});
  list.reserve(list.size() + entries.size());
  if (sizes != nullptr) sizes->reserve(sizes->size() + entries.size());
  for (const DirEntry& entry : entries) {
    if (entry.name == "." || entry.name == ".." || entry.is_directory) continue;
    std::string& path = list.emplace_back();
    path.reserve(base.size() + entry.name.size());
    path.append(base).append(entry.name);
    if (sizes != nullptr) sizes->push_back(entry.file_size);
  }
}

}  // namespace loomfold
