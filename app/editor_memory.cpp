/*
 * Estimates the memory an insertion could cost an editor and finds out by a trial allocation
 * whether it is there. EditorTakingInput names the editor an event may write to and bounds the
 * text; the application's notify() passes that bound to EditorHasRoomFor before it delivers the
 * event. Afterwards TakeEditorAllocationFailure reports a failure that Scintilla only recorded.
 * ReserveEditorText makes the same trial for text whose total size is known.
 */
#include "app/editor_memory.h"

#include <Qsci/qsciscintillabase.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <cstdlib>
#include <limits>
#include <new>

namespace loomfold {

namespace {

// UTF-16 units of a text become at most three UTF-8 bytes each.
std::size_t Utf8Bound(qsizetype utf16_units) { return static_cast<std::size_t>(utf16_units) * 3; }

std::size_t ClipboardBound(QClipboard::Mode mode) {
  const QMimeData* data = QApplication::clipboard()->mimeData(mode);
  return data != nullptr && data->hasText() ? Utf8Bound(data->text().size()) : 0;
}

// Events may arrive at a child of the editor, such as its viewport, so the direct parent is tried
// too; deeper descendants give nullptr.
QsciScintillaBase* EditorOf(QObject* receiver) {
  if (auto* editor = qobject_cast<QsciScintillaBase*>(receiver)) return editor;
  return receiver != nullptr ? qobject_cast<QsciScintillaBase*>(receiver->parent()) : nullptr;
}

// Saturates instead of wrapping, since a wrapped sum would be small and let the trial allocation
// succeed for a huge insertion.
std::size_t Add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

}  // namespace

bool EditorHasRoomFor(QsciScintillaBase& editor, std::size_t insert_bytes) {
  const auto length =
      static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  const auto lines =
      static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
  const bool styled = (editor.SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS) &
                       QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE) == 0;
  // Scintilla grows a buffer to its new size plus a sixth; the text and, in a
  // styled document, its style bytes each have one.
  const std::size_t grown = Add(Add(length, insert_bytes), Add(length, insert_bytes) / 6);
  // With 1000 bytes of text and 200 to insert, grown is 1200 + 200 = 1400; a styled document needs
  // 2800, and the next line makes it 3200.
  std::size_t needed = styled ? Add(grown, grown) : grown;
  needed = Add(needed, Add(insert_bytes, insert_bytes));         // the undo copy, the conversion
  needed = Add(needed, lines / 2 * 3 * sizeof(std::ptrdiff_t));  // the line starts, grown
  needed = Add(needed, std::size_t{1} << 20);
  // The block is only reserved, never touched, so this costs no page.
  void* volatile probe = std::malloc(needed);
  // The pointer is volatile because a compiler may remove an unused malloc and free pair and
  // assume success.
  const bool room = probe != nullptr;
  std::free(probe);
  return room;
}

void ReserveEditorText(QsciScintillaBase& editor, std::size_t total_bytes) {
  const auto length =
      static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  // The comparison comes first because the unsigned difference would wrap for a total below the
  // present length.
  if (total_bytes > length && !EditorHasRoomFor(editor, total_bytes - length))
    throw std::bad_alloc();
  editor.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(total_bytes));
}

// A returned editor with insert_bytes still 0 means there is nothing to refuse, but the caller
// still checks that editor's status after delivery.
QsciScintillaBase* EditorTakingInput(QObject* receiver, QEvent& event, std::size_t& insert_bytes) {
  insert_bytes = 0;
  switch (event.type()) {
    case QEvent::KeyPress: {
      QsciScintillaBase* editor = EditorOf(receiver);
      if (editor == nullptr) return nullptr;
      auto& key = static_cast<QKeyEvent&>(event);
      if (qobject_cast<QMenu*>(receiver) != nullptr || key.matches(QKeySequence::Paste)) {
        // A key in the editor's context menu may choose its paste.
        insert_bytes = ClipboardBound(QClipboard::Clipboard);
      } else {
        insert_bytes = Utf8Bound(key.text().size());
      }
      return editor;
    }
    case QEvent::InputMethod: {
      if (auto* editor = qobject_cast<QsciScintillaBase*>(receiver)) {
        const auto& input = static_cast<QInputMethodEvent&>(event);
        insert_bytes = Utf8Bound(input.commitString().size() + input.preeditString().size());
        return editor;
      }
      return nullptr;
    }
    case QEvent::Drop: {
      QsciScintillaBase* editor = EditorOf(receiver);
      if (editor == nullptr) return nullptr;
      const QMimeData* data = static_cast<QDropEvent&>(event).mimeData();
      insert_bytes = data != nullptr && data->hasText() ? Utf8Bound(data->text().size()) : 0;
      return editor;
    }
    // A middle click pastes the selection, not the clipboard, and only where the platform has one;
    // a release in the menu may choose its paste.
    case QEvent::MouseButtonRelease: {
      QsciScintillaBase* editor = EditorOf(receiver);
      if (editor == nullptr) return nullptr;
      if (qobject_cast<QMenu*>(receiver) != nullptr) {
        insert_bytes = ClipboardBound(QClipboard::Clipboard);
      } else if (static_cast<QMouseEvent&>(event).button() == Qt::MiddleButton &&
                 QApplication::clipboard()->supportsSelection()) {
        insert_bytes = ClipboardBound(QClipboard::Selection);
      }
      return editor;
    }
    default:
      return nullptr;
  }
}

bool TakeEditorAllocationFailure(QsciScintillaBase& editor) {
  if (editor.SendScintilla(QsciScintillaBase::SCI_GETSTATUS) !=
      QsciScintillaBase::SC_STATUS_BADALLOC) {
    return false;
  }
  // Scintilla keeps the status until it is set again, so without the reset one failure would be
  // reported again after later events.
  editor.SendScintilla(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
  return true;
}

}  // namespace loomfold
