#include "merge/collect_files.h"

#include "platform/dir_list.h"

namespace loomfold {

void CollectFiles(const std::string& Folder, std::vector<std::string>& List,
                  std::string_view Mask) {
  std::string base = Folder;
  if (base.empty() || base.back() != '/') base += '/';
  for (const DirEntry& entry : ListDirectory(base, Mask)) {
    if (entry.name == "." || entry.name == ".." || entry.is_directory) continue;
    List.push_back(base + entry.name);
  }
}

}  // namespace loomfold
