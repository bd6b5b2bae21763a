// Saving the merged text.
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace loomfold {

class CodePageConverter;

// Writes utf8_text to path in the converter's code page, preamble first where
// it has one, replacing any old file only once the new content is safely on
// disk. Throws FileCreateError when the file cannot be created, WriteError
// ("Stream write error") when the bytes cannot all be written; in both cases
// an existing file keeps its old content.
//
// The old file's permission bits, and its owner and group where the process
// may set them, carry over; a symbolic link is written through and stays a
// link. A file with more than one hard link, a writable file in a folder
// that takes no new file, and a file that cannot be replaced (a mount point)
// are rewritten in place instead, once the whole text is encoded and after
// the size limit and the free space have been checked: a write error there
// can still leave the file partly rewritten.
void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter);

// The save dialog: Qt's own (non-native) dialog for one file type "TXT"
// (*.txt in any letter case), default suffix "txt", no overwrite question.
class SaveDialog {
 public:
  // Shows the dialog modally, starting with FileName in its name box.
  // True when the user confirmed a name, which FileName then holds.
  bool Execute(QWidget* owner);
  std::string FileName;  // native path, empty at start
};

}  // namespace loomfold
