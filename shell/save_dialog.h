// The save dialog of the save command.
#pragma once

#include <string>
#include <utility>

class QWidget;

namespace loomfold {

// Qt's own (non-native) dialog for one file type "TXT" (*.txt in any letter
// case), default suffix "txt", no overwrite question.
class SaveDialog {
 public:
  // Shows the dialog modally, starting with file_name() in its name box.
  // True when the user confirmed a name, which file_name() then holds.
  bool Execute(QWidget* owner);

  // A native path, empty at start.
  const std::string& file_name() const noexcept { return file_name_; }
  void set_file_name(std::string file_name) { file_name_ = std::move(file_name); }

 private:
  std::string file_name_;
};

}  // namespace loomfold
