// The folder chooser.
#pragma once

#include <string>

class QString;
class QWidget;

namespace loomfold {

// Shows the modal folder dialog owned by owner, titled title, rooted at
// root_path (empty, or a folder that does not exist: the whole file system),
// with directory selected when it is not empty. directory is emptied first
// when FolderExists (platform/folder_exists.h) says it is missing, also when
// the user then cancels. On a confirmed choice directory becomes the chosen
// folder's path (no trailing "/" but for the root) and the result is true; a
// cancel gives false.
bool ChooseFolder(const QString& title, const QString& root_path, std::string& directory,
                  QWidget* owner);

}  // namespace loomfold
