#include "widgets/editor_memory.h"

#include "platform/unicode.h"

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

std::size_t ClipboardBound(QClipboard::Mode mode) {
  const QMimeData* data = QApplication::clipboard()->mimeData(mode);
  return data != nullptr && data->hasText() ? unicode::Utf8BytesBound(data->text().size()) : 0;
}

QsciScintillaBase* EditorOf(QObject* receiver) {
  if (auto* editor = qobject_cast<QsciScintillaBase*>(receiver)) return editor;
  return receiver != nullptr ? qobject_cast<QsciScintillaBase*>(receiver->parent()) : nullptr;
}

std::size_t Add(std::size_t a, std::size_t b) { return static_cast<std::size_t>(SaturatingAdd(a, b)); }

struct EditorState {
  std::size_t length;
  std::size_t lines;
  bool styled;      // a style byte beside each text byte
  bool recording;   // undo steps
  bool reporting;   // insertions, each report (before or after) carrying a copy of the text
};

EditorState StateOf(QsciScintillaBase& editor) {
  using Sci = QsciScintillaBase;
  return {static_cast<std::size_t>(editor.SendScintilla(Sci::SCI_GETLENGTH)),
          static_cast<std::size_t>(editor.SendScintilla(Sci::SCI_GETLINECOUNT)),
          (editor.SendScintilla(Sci::SCI_GETDOCUMENTOPTIONS) &
           Sci::SC_DOCUMENTOPTION_STYLES_NONE) == 0,
          editor.SendScintilla(Sci::SCI_GETUNDOCOLLECTION) != 0,
          (editor.SendScintilla(Sci::SCI_GETMODEVENTMASK) & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_BEFOREINSERT)) != 0};
}

// The line index: a start per line, 8 bytes each, which Scintilla grows by a
// sixth with the old array beside the new one. For the lines the text adds,
// a quarter of its bytes: lines of 70 bytes or more on average, as large
// texts have; the gigabytes it is for are not made of short lines.
std::size_t LineIndexRoom(const EditorState& state, std::size_t insert_bytes) {
  return Add(state.lines / 2 * 3 * sizeof(std::ptrdiff_t), insert_bytes / 4);
}

}  // namespace

bool AddressSpaceFor(std::uint64_t bytes) noexcept {
  if (bytes > std::numeric_limits<std::size_t>::max()) return false;
  void* volatile probe = std::malloc(static_cast<std::size_t>(bytes));
  const bool room = probe != nullptr;
  std::free(probe);
  return room;
}

bool EditorHasRoomFor(QsciScintillaBase& editor, std::size_t insert_bytes) {
  const EditorState state = StateOf(editor);
  // Scintilla grows a buffer to its new size plus a sixth; the text and, in a
  // styled document, its style bytes each have one.
  const std::size_t total = Add(state.length, insert_bytes);
  const std::size_t grown = Add(total, total / 6);
  std::size_t needed = state.styled ? Add(grown, grown) : grown;
  needed = Add(needed, LineIndexRoom(state, insert_bytes));
  needed = Add(needed, insert_bytes);                             // the converted text
  if (state.recording) needed = Add(needed, insert_bytes);        // the undo copy
  if (state.reporting) needed = Add(needed, insert_bytes);        // the report's copy
  return AddressSpaceFor(Add(needed, std::size_t{1} << 20));
}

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
        insert_bytes = unicode::Utf8BytesBound(key.text().size());
      }
      return editor;
    }
    case QEvent::InputMethod: {
      if (auto* editor = qobject_cast<QsciScintillaBase*>(receiver)) {
        const auto& input = static_cast<QInputMethodEvent&>(event);
        insert_bytes = unicode::Utf8BytesBound(input.commitString().size() + input.preeditString().size());
        return editor;
      }
      return nullptr;
    }
    case QEvent::Drop: {
      QsciScintillaBase* editor = EditorOf(receiver);
      if (editor == nullptr) return nullptr;
      const QMimeData* data = static_cast<QDropEvent&>(event).mimeData();
      insert_bytes = data != nullptr && data->hasText() ? unicode::Utf8BytesBound(data->text().size()) : 0;
      return editor;
    }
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
  editor.SendScintilla(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
  return true;
}

}  // namespace loomfold
