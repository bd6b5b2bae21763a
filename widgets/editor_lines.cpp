#include "widgets/editor_lines.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

namespace loomfold {

using Sci = QsciScintillaBase;

long UserLineCount(QsciScintillaBase& editor) {
  const long lines = editor.SendScintilla(Sci::SCI_GETLINECOUNT);
  const long last_start =
      editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lines - 1));
  const bool empty_last = lines > 1 && last_start == editor.SendScintilla(Sci::SCI_GETLENGTH);
  return std::max(1L, empty_last ? lines - 1 : lines);
}

void GoToLine(QsciScintillaBase& editor, long line) {
  const long index = std::clamp(line, 1L, UserLineCount(editor)) - 1;
  // Scrolled as the caret policy says, the caret's column chosen anew.
  editor.SendScintilla(Sci::SCI_GOTOLINE, static_cast<unsigned long>(index));
}

}  // namespace loomfold
