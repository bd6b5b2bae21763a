// The split of a QScintilla editor's buffer kept near its caret. The editor
// holds its text in one buffer with a gap where the last edit was; an edit
// elsewhere first moves every byte between the gap and the edit, about 60 ms
// a gigabyte on the window's thread. So when the caret lands far from the
// gap (a click, Ctrl+Home, a found match, a line gone to), the gap is walked
// to it in slices while the window's thread is otherwise idle, and the next
// key finds it at hand.
#pragma once

#include "widgets/text_search.h"

#include <cstdint>
#include <string>
#include <string_view>

class QsciScintillaBase;

namespace loomfold {

// The editor's gap follows its caret from now on. The gap is never moved
// while the editor is read-only, as it is while a worker reads its text in
// place. A second call does nothing.
void KeepGapNearCaret(QsciScintillaBase& editor);

// Whether the editor's gap is within reach of its caret (as it is once the
// walk has ended).
[[nodiscard]] bool GapNearCaret(QsciScintillaBase& editor);

// The bytes [position, position + length) of the editor's text, without
// moving its gap: where they lie when on one side of it, else copied into
// scratch. (Asking the editor for a range across the gap would move it,
// under a worker that reads the text in place.)
[[nodiscard]] std::string_view ReadWithoutMovingGap(QsciScintillaBase& editor, std::uint64_t position,
                                                    std::size_t length, std::string& scratch);

// The editor's whole text where it lies, both sides of its gap, which stay
// valid while nothing edits the text or moves the gap (the editor read-only).
[[nodiscard]] SplitText TextInPlace(QsciScintillaBase& editor);

}  // namespace loomfold
