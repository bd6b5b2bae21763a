// Keeping a QScintilla editor whole when memory runs out. A document whose
// buffer fails to grow is left inconsistent (its gap bookkeeping grows before
// the allocation does, and it takes no further insertion), so text is only
// handed to an editor once the room for it is known to be there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

class QEvent;
class QObject;
class QsciScintillaBase;

namespace loomfold {

// a + b, or the largest value where that would overflow.
[[nodiscard]] constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Whether a block of bytes could be had now: it is reserved and released
// again, never touched, so the check costs no page.
[[nodiscard]] bool AddressSpaceFor(std::uint64_t bytes) noexcept;

// Whether the editor's document could grow to take insert_bytes more UTF-8
// bytes of the user's input (typing, a paste, a drop, input-method or
// accessible text): the memory it would need at worst is reserved and
// released again. That is the grown buffer beside the old one, the line
// index with the lines the text may add, the copy converted from a QString,
// the undo copy while the editor records undo steps, and the copy its
// modification report carries while reports are on.
[[nodiscard]] bool EditorHasRoomFor(QsciScintillaBase& editor, std::size_t insert_bytes);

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
