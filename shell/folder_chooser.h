// The folder chooser.
#pragma once

#include <optional>
#include <string>

class QString;
class QWidget;

namespace loomfold {

// Shows the modal folder dialog owned by owner, titled title, rooted at
// root_path (empty, or a folder that does not exist: the whole file system),
// with directory selected when it is not empty and FolderExists
// (platform/folder_exists.h) says it is there. Gives the chosen folder's path
// (no trailing "/" but for the root) on a confirmed choice, nothing on a
// cancel.
[[nodiscard]] std::optional<std::string> ChooseFolder(const QString& title,
                                                      const QString& root_path,
                                                      const std::string& directory, QWidget* owner);

}  // namespace loomfold
