#include "merge/collect_files.h"

#include "platform/dir_list.h"

namespace loomfold {

void CollectFiles(const std::string& folder, std::vector<std::string>& list,
                  std::string_view mask) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  for (const DirEntry& entry : ListDirectory(base, mask)) {
    if (entry.name == "." || entry.name == ".." || entry.is_directory) continue;
    list.push_back(base + entry.name);
  }
}

}  // namespace loomfold
