// The folder chooser.
#pragma once

#include <string>

class QString;
class QWidget;

namespace loomfold {

// Whether path names a folder that is there. The path itself is examined
// (lstat): ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, ENXIO, ENODEV, ENOMEDIUM,
// EHOSTDOWN, EHOSTUNREACH, ENOTCONN and ESTALE count as missing, every other
// error as present. A symbolic link is followed: it counts as missing when its
// target cannot be opened for reading, else as present when that is a folder.
// Anything else is present exactly when it is a folder.
[[nodiscard]] bool FolderExists(const std::string& path);

// Shows the modal folder dialog owned by owner, titled title, rooted at
// root_path (empty, or a folder that does not exist: the whole file system),
// with directory selected when it is not empty. directory is emptied first
// when FolderExists says it is missing, also when the user then cancels. On a
// confirmed choice directory becomes the chosen folder's path (no trailing
// "/" but for the root) and the result is true; a cancel gives false.
bool ChooseFolder(const QString& title, const QString& root_path, std::string& directory,
                  QWidget* owner);

}  // namespace loomfold
