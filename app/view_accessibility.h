// What the accessibility bus reads of a QScintilla editor. QScintilla's own
// interface copies the whole document into one string for the value, the
// character count and every boundary query, which a view of gigabytes
// cannot afford; this one reads only around the offset asked for, never
// more than a bounded piece at a time, and answers with nothing rather than
// throw when memory runs out.
#pragma once

#include <QString>

class QsciScintillaBase;

namespace loomfold {

// At most this many UTF-16 units are read for one answer.
inline constexpr int kAccessibleTextLimit = 1 << 20;

// Installs the interface for every QScintilla editor created afterwards
// (an editor's interface is made when first asked for). A second call does
// nothing.
void InstallViewAccessibility();

}  // namespace loomfold
