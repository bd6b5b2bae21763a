// Editing as a Windows multi-line edit control offers it, on a QScintilla
// editor: the control's context menu in place of the editor's, and only the
// control's keys.
#pragma once

class QFont;
class QMenu;
class QsciScintilla;

namespace loomfold {

// A plain-text editor: editable, UTF-8, CR LF line ends, no wrapping, both scroll
// bars, no margins, no lexer, the given font. Its document keeps no style
// bytes (everything is drawn in the one default style) and counts positions
// in 64 bits, so a text past 2 GiB edits like any other. Installs the editor
// editing below, and its accessible offsets follow the document from the
// start.
void ConfigurePlainEditor(QsciScintilla& editor, const QFont& font);

// Replaces the editor's context menu with the edit control's (撤消, 剪切,
// 复制, 粘贴, 删除, 全选), opened at the pointer by a right click and at the
// caret by the menu key or Shift+F10, and unbinds the editor's keys that the
// control lacks (line duplication, transposition, case changes, overtype,
// redo, zoom, rectangular selection, ...) and its Ctrl+wheel zoom; Home
// goes to the start of the line. Tab and Shift+Tab are left to the view. A second call does
// nothing.
void InstallPlainEditing(QsciScintilla& editor);

// The context menu for the editor's present state, a child of the editor that
// deletes itself when it closes; the caller pops it up.
QMenu* CreateEditContextMenu(QsciScintilla& editor);

}  // namespace loomfold
