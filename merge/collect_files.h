// Finding the files of one folder that match a mask.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

// Appends to List the full path of every entry of Folder whose name matches
// Mask, in the order the listing delivers them. The base is Folder plus "/"
// unless Folder already ends in "/" ("/data" and "/data/" give "/data/a.txt",
// "//" gives "//a.txt"). "." and ".." and folders are skipped; no recursion;
// nothing is cleared or de-duplicated. A missing or unreadable folder appends
// nothing.
void CollectFiles(const std::string& Folder, std::vector<std::string>& List, std::string_view Mask);

}  // namespace loomfold
