// Keeping a QScintilla editor whole when memory runs out. A document whose
// buffer fails to grow is left inconsistent (its gap bookkeeping grows before
// the allocation does, and it takes no further insertion), so text is only
// handed to an editor once the room for it is known to be there.
#pragma once

#include <cstddef>

class QEvent;
class QObject;
class QsciScintillaBase;

namespace loomfold {

// How text comes into the editor, which decides what else it costs.
enum class EditorInsertion {
  // Typing, a paste, a drop, input-method or accessible text: converted from
  // a QString first, and copied into the undo history while the editor
  // records one.
  kUserInput,
  // A merge's append: its UTF-8 bytes as they are (no conversion), with the
  // undo history off for the run.
  kRawAppend,
};

// Whether the editor's document could grow to take an insertion of
// insert_bytes more UTF-8 bytes: the memory it would need at worst is
// reserved and released again. Either way that is the grown buffer beside
// the old one and the line index with the lines the text may add; for user
// input also the converted copy, the undo copy while the editor records
// undo steps, and the copy its modification report carries while reports
// are on.
[[nodiscard]] bool EditorHasRoomFor(QsciScintillaBase& editor, std::size_t insert_bytes,
                                    EditorInsertion insertion = EditorInsertion::kUserInput);

// Makes the editor's document ready for total_bytes of text (SCI_ALLOCATE,
// a buffer of exactly that size beside the old one, with room for the line
// index of such a text), or throws std::bad_alloc, leaving the document as
// it was, when the memory for it is not there.
void ReserveEditorText(QsciScintillaBase& editor, std::size_t total_bytes);

// The editor into which the event, delivered to receiver, may insert text
// (a key, a paste key, input-method text, a drop, a middle click, the
// editor's context menu), with an upper bound of the UTF-8 bytes it may
// add; nullptr for any other event.
[[nodiscard]] QsciScintillaBase* EditorTakingInput(QObject* receiver, QEvent& event,
                                                   std::size_t& insert_bytes);

// Whether the editor recorded a failed allocation (Scintilla catches its own
// in some paths and only sets its status); the status is reset.
[[nodiscard]] bool TakeEditorAllocationFailure(QsciScintillaBase& editor);

}  // namespace loomfold
