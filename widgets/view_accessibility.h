// What the accessibility bus reads of a QScintilla editor. QScintilla's own
// interface copies the whole document into one string for the value, the
// character count and every boundary query, which a view of gigabytes
// cannot afford; this one reads only around the offset asked for, never
// more than a bounded piece at a time, and answers with nothing rather than
// throw when memory runs out.
#pragma once

#include "widgets/text_index.h"

#include <QString>

class QsciScintillaBase;

namespace loomfold {

// At most this many UTF-16 units are read for one answer.
inline constexpr int kAccessibleTextLimit = 1 << 20;

// Installs the interface for every QScintilla editor created afterwards
// (an editor's interface is made when first asked for). A second call does
// nothing.
void InstallViewAccessibility();

// The interface answers in UTF-16 offsets, which the editor does not count;
// each editor it serves keeps a TextIndex of its document for them, brought
// up to date from the editor's modification reports (insertions and
// deletions) while they are on. Where the index cannot have seen every
// change, it is counted again from the document at the next question (a
// vector count of the bytes, about half a second for 3 GB): when the
// document behind the editor is another, its length or line count differs
// from what the index saw, or the editor's reports were found switched off
// at a question since. (A change made with the reports off that keeps the
// length and the line count, with no question between, is not seen.)
//
// Hands the editor the index of the document just set into it (built while
// the document was filled, on any thread), so that the first question after
// a document swap costs no count. The editor keeps following its changes
// from here on. An index whose size is not the document's is dropped and the
// document counted again when asked.
void AdoptTextIndex(QsciScintillaBase& editor, TextIndex index);

}  // namespace loomfold
