// Lines of a QScintilla editor as a user counts them: an empty last line
// after a final line end is no line (as the status bar's count has it).
#pragma once

class QsciScintillaBase;

namespace loomfold {

// The lines a user can go to: at least 1, even for an empty text.
[[nodiscard]] long UserLineCount(QsciScintillaBase& editor);

// The caret goes to the start of line (1 = the first; clamped to the
// lines there are), with no selection, and the line is scrolled into view.
void GoToLine(QsciScintillaBase& editor, long line);

}  // namespace loomfold
