// The folder chooser.
#pragma once

#include <string>

class QString;
class QWidget;

namespace loomfold {

// Whether path names a folder that is there: stat, following links. ENOENT,
// ENOTDIR, ENAMETOOLONG, ELOOP, ENXIO, ENODEV, ENOMEDIUM, EHOSTDOWN,
// EHOSTUNREACH, ENOTCONN and ESTALE count as missing, every other error as
// present; otherwise present exactly when the path is a directory.
[[nodiscard]] bool FolderExists(const std::string& path);

// Shows the modal folder dialog owned by Owner, titled Title, rooted at Root
// (empty, or a folder that does not exist: the whole file system), with
// Directory selected when it is not empty. Directory is emptied first when
// FolderExists says it is missing, also when the user then cancels. On a
// confirmed choice Directory becomes the chosen folder's path (no trailing
// "/" but for the root) and the result is true; a cancel gives false.
bool ChooseFolder(const QString& Title, const QString& Root, std::string& Directory,
                  QWidget* Owner);

}  // namespace loomfold
