// The folder chooser.
#pragma once

#include <optional>
#include <string>

#include "platform/paths.h"

class QString;
class QWidget;

namespace loomfold {

// Shows the modal folder dialog owned by owner, titled title, rooted at
// root_path (empty, or a folder that does not exist: the whole file system),
// with directory selected when it is not empty and FolderExists
// (platform/folder_exists.h) says it is there. Gives the chosen folder on a
// confirmed choice, nothing on a cancel.
[[nodiscard]] std::optional<WorkFolder> ChooseFolder(const QString& title, const QString& root_path,
                                                     const WorkFolder& directory, QWidget* owner);

}  // namespace loomfold
