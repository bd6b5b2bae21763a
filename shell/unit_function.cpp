/*
 * Defines both folder functions to return false without examining their arguments.
 */
#include "shell/unit_function.h"

namespace loomfold {

bool FolderExists(const std::string&) { return false; }  // placeholder
bool ChooseFolder(const QString&, const QString&, std::string&, QWidget*) { return false; }

}  // namespace loomfold
