// Text put into the main window's merged view without a merge, for tests that
// only need something in it: the bytes go into the editor (mergedView) as they
// are, UTF-8 with no conversion, at the end of what it holds.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string_view>

namespace loomfold::test {

// The window's merged view's editor.
inline QsciScintilla& MergedEditor(const QWidget& window) {
  auto* editor = window.findChild<QsciScintilla*>(QStringLiteral("mergedView"));
  Q_ASSERT(editor != nullptr);
  return *editor;
}

inline void AppendViewText(const QWidget& window, std::string_view utf8) {
  if (utf8.empty()) return;
  MergedEditor(window).SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(utf8.size()),
                                     utf8.data());
}

}  // namespace loomfold::test
