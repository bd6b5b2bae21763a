// Finding the files of one folder that match a mask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

// Appends to list the full path of every entry of folder whose name matches
// mask, in the order the listing delivers them. The base is folder plus "/"
// unless folder already ends in "/" ("/data" and "/data/" give "/data/a.txt",
// "//" gives "//a.txt"). "." and ".." and folders are skipped; no recursion;
// nothing is cleared or de-duplicated. A missing or unreadable folder appends
// nothing.
//
// With sizes, the size of each file appended is appended there too, as the
// listing found it: 0 for what was no regular file by then.
void CollectFiles(const std::string& folder, std::vector<std::string>& list, std::string_view mask,
                  std::vector<std::uint64_t>* sizes = nullptr);

}  // namespace loomfold
