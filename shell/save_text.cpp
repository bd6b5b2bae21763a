/*
 * Defines SaveToFile with an empty body and an Execute returning false.
 */
#include "shell/save_text.h"

namespace loomfold {

void SaveToFile(const std::string&, std::string_view, const CodePageConverter&) {}  // placeholder
bool TSaveDialog::Execute(QWidget*) { return false; }

}  // namespace loomfold
