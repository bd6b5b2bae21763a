// Whether a folder is there, as the folder chooser and the command line see it.
#pragma once

#include <string>

namespace loomfold {

// Whether path names a folder that is there. The path itself is examined
// (lstat): ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, ENXIO, ENODEV, ENOMEDIUM,
// EHOSTDOWN, EHOSTUNREACH, ENOTCONN and ESTALE count as missing, every other
// error as present. A symbolic link is followed: it counts as missing when its
// target cannot be opened for reading, else as present when that is a folder.
// Anything else is present exactly when it is a folder.
[[nodiscard]] bool FolderExists(const std::string& path);

}  // namespace loomfold
