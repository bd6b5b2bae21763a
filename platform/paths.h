// Paths as strings: the folder that holds a file, a name joined to a folder,
// and a folder made absolute.
#pragma once

#include <string>
#include <string_view>

namespace loomfold {

// The folder that holds the file at path: the path without its last
// component and without a trailing "/", except that the root stays "/"
// ("/opt/loomfold/loomfold" gives "/opt/loomfold", "/loomfold" gives "/"),
// and "" for a bare name.
[[nodiscard]] std::string FolderOfPath(std::string_view path);

// name in folder: folder, a "/" unless it ends with one, then name; name
// alone when folder is "" (a bare name stays relative).
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);

// folder as the folder chooser gives one: joined to the current folder
// unless it starts with "/", and without a trailing "/" but for the root.
// Where the current folder cannot be had (it was removed), folder stays
// relative.
[[nodiscard]] std::string AbsoluteFolder(std::string_view folder);

}  // namespace loomfold
