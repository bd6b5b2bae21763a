#include "widgets/plain_editing.h"

#include "widgets/editor_gap.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cstdint>

namespace loomfold {
namespace {

// The editor's commands that keep their keys: what the edit control does
// with the same keys. Every other command loses its keys.
constexpr std::array kEditCommands = {
    QsciCommand::LineDown,
    QsciCommand::LineDownExtend,
    QsciCommand::LineScrollDown,
    QsciCommand::LineUp,
    QsciCommand::LineUpExtend,
    QsciCommand::LineScrollUp,
    QsciCommand::CharLeft,
    QsciCommand::CharLeftExtend,
    QsciCommand::CharRight,
    QsciCommand::CharRightExtend,
    QsciCommand::WordLeft,
    QsciCommand::WordLeftExtend,
    QsciCommand::WordRight,
    QsciCommand::WordRightExtend,
    QsciCommand::LineEnd,
    QsciCommand::LineEndExtend,
    QsciCommand::DocumentStart,
    QsciCommand::DocumentStartExtend,
    QsciCommand::DocumentEnd,
    QsciCommand::DocumentEndExtend,
    QsciCommand::PageUp,
    QsciCommand::PageUpExtend,
    QsciCommand::PageDown,
    QsciCommand::PageDownExtend,
    QsciCommand::Delete,
    QsciCommand::DeleteBack,
    QsciCommand::DeleteWordLeft,
    QsciCommand::DeleteWordRight,
    QsciCommand::SelectAll,
    QsciCommand::SelectionCut,
    QsciCommand::SelectionCopy,
    QsciCommand::Paste,
    QsciCommand::Newline,
    QsciCommand::Cancel,
    QsciCommand::Undo,
    // The view decides what Tab does.
    QsciCommand::Tab,
    QsciCommand::Backtab,
};

void KeepPlainKeys(QsciScintilla& editor) {
  QsciCommandSet& commands = *editor.standardCommands();
  for (QsciCommand* command : commands.commands()) {
    if (std::find(kEditCommands.begin(), kEditCommands.end(), command->command()) !=
        kEditCommands.end()) {
      continue;
    }
    command->setKey(0);
    command->setAlternateKey(0);
  }
  // The editor's Home stops at the first non-blank; the control's goes to
  // the start of the line. Bound only now that the old binding is gone.
  if (QsciCommand* home = commands.find(QsciCommand::Home)) home->setKey(Qt::Key_Home);
  if (QsciCommand* home = commands.find(QsciCommand::HomeExtend)) {
    home->setKey((Qt::SHIFT | Qt::Key_Home).toCombined());
  }
}

bool ClipboardHoldsText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

// Below the caret, in the viewport, kept inside it when the caret is
// scrolled out of sight.
QPoint CaretPoint(QsciScintilla& editor) {
  const long position = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const long line = editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position);
  const long x = editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position);
  const long y = editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position) +
                 editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line);
  const QRect area = editor.viewport()->rect();
  return {std::clamp(static_cast<int>(x), area.left(), area.right()),
          std::clamp(static_cast<int>(y), area.top(), area.bottom())};
}

// Watches the editor and its viewport: the editor's own context menu never
// opens (its requests are taken before the editor sees them), ours does.
class PlainEditing final : public QObject {
 public:
  explicit PlainEditing(QsciScintilla& editor)
      : QObject(&editor), editor_(editor), viewport_(editor.viewport()) {
    setObjectName(QStringLiteral("PlainEditing"));
    editor.installEventFilter(this);
    viewport_->installEventFilter(this);
  }

  // Also called while the editor is being destroyed, when it is a QWidget
  // only: nothing of it is touched for other events.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::ContextMenu && type != QEvent::KeyPress && type != QEvent::Wheel) {
      return false;
    }
    if (watched != &editor_ && watched != viewport_) return false;
    if (type == QEvent::Wheel) {
      // The editor zooms on Ctrl+wheel; the control leaves that wheel alone.
      return (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
    }
    if (type == QEvent::ContextMenu) {
      const auto* request = static_cast<QContextMenuEvent*>(event);
      if (request->reason() == QContextMenuEvent::Mouse) {
        Open(request->globalPos());
      } else {
        OpenAtCaret();
      }
      return true;
    }
    if (watched == &editor_) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
          (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        OpenAtCaret();
        return true;
      }
    }
    return false;
  }

 private:
  void OpenAtCaret() { Open(editor_.viewport()->mapToGlobal(CaretPoint(editor_))); }

  void Open(const QPoint& global_pos) {
    // Where the platform sends both a context menu request and the menu key
    // itself, the second finds the menu open.
    if (open_menu_ != nullptr) return;
    open_menu_ = CreateEditContextMenu(editor_);
    open_menu_->popup(global_pos);
  }

  QsciScintilla& editor_;
  QObject* viewport_;  // compared only
  QPointer<QMenu> open_menu_;
};

}  // namespace

QMenu* CreateEditContextMenu(QsciScintilla& editor) {
  const bool editable = !editor.isReadOnly();
  const bool selected = editor.hasSelectedText();
  const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  const bool all_selected = editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART) == 0 &&
                            editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND) == length;

  auto* menu = new QMenu(&editor);
  menu->setObjectName(QStringLiteral("EditContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QsciScintilla* target = &editor;
  QAction* action = menu->addAction(QStringLiteral("撤消(&U)"), target, &QsciScintilla::undo);
  action->setEnabled(editable && editor.isUndoAvailable());
  menu->addSeparator();
  action = menu->addAction(QStringLiteral("剪切(&T)"), target, &QsciScintilla::cut);
  action->setEnabled(editable && selected);
  action = menu->addAction(QStringLiteral("复制(&C)"), target, &QsciScintilla::copy);
  action->setEnabled(selected);
  action = menu->addAction(QStringLiteral("粘贴(&P)"), target, &QsciScintilla::paste);
  action->setEnabled(editable && ClipboardHoldsText());
  action = menu->addAction(QStringLiteral("删除(&D)"), target, &QsciScintilla::removeSelectedText);
  action->setEnabled(editable && selected);
  menu->addSeparator();
  action =
      menu->addAction(QStringLiteral("全选(&A)"), target, [target] { target->selectAll(true); });
  action->setEnabled(length != 0 && !all_selected);
  return menu;
}

void InstallPlainEditing(QsciScintilla& editor) {
  if (editor.findChild<QObject*>(QStringLiteral("PlainEditing"), Qt::FindDirectChildrenOnly)) return;
  KeepPlainKeys(editor);
  new PlainEditing(editor);
}

void ConfigurePlainEditor(QsciScintilla& editor, const QFont& font) {
  // First, since code page, line ends and tab width below belong to the
  // document. Without a lexer every byte is drawn in the default style, so
  // the document needs no style byte per text byte.
  const long document = editor.SendScintilla(
      QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL,
      static_cast<long>(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
                        QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE));
  if (document != 0) {
    void* const pointer = reinterpret_cast<void*>(static_cast<std::intptr_t>(document));
    editor.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, pointer);
    // The editor holds its own reference now.
    editor.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, pointer);
  }
  editor.setLexer(nullptr);
  editor.setUtf8(true);
  editor.setEolMode(QsciScintilla::EolWindows);
  editor.setEolVisibility(false);
  editor.setWrapMode(QsciScintilla::WrapNone);
  editor.setMargins(0);
  editor.setFolding(QsciScintilla::NoFoldStyle);
  editor.setBraceMatching(QsciScintilla::NoBraceMatch);
  editor.setAutoCompletionSource(QsciScintilla::AcsNone);
  editor.setAutoIndent(false);
  editor.setIndentationGuides(false);
  editor.setCaretLineVisible(false);
  editor.setTabWidth(8);
  // Scintilla sizes its styles in points only.
  QFont editor_font = font;
  if (editor_font.pointSizeF() <= 0 && editor_font.pixelSize() > 0) {
    editor_font.setPointSizeF(editor_font.pixelSize() * 72.0 / editor.logicalDpiY());
  }
  editor.setFont(editor_font);
  const QPalette palette = editor.palette();
  editor.setPaper(palette.color(QPalette::Base));
  editor.setColor(palette.color(QPalette::Text));
  editor.setCaretForegroundColor(palette.color(QPalette::Text));
  editor.setSelectionBackgroundColor(palette.color(QPalette::Highlight));
  editor.setSelectionForegroundColor(palette.color(QPalette::HighlightedText));
  // The horizontal range follows the longest line drawn so far.
  editor.setScrollWidth(1);
  editor.setScrollWidthTracking(true);
  editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Scintilla lays out a whole line when it draws any of it, measuring
  // every character (about a microsecond each here), and a line of 100 MB
  // takes a minute or more. By default only the caret's line keeps its
  // layout, so each paint of a long line the caret is not on lays it out
  // again. The lines on screen keep theirs: a long line is laid out once
  // while it is shown, and what that keeps is bounded by the lines on
  // screen, not by the document (a cache of every line's layout would grow
  // with each line ever drawn).
  editor.SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE,
                     static_cast<unsigned long>(QsciScintillaBase::SC_CACHE_PAGE));
  InstallPlainEditing(editor);
  // Its accessible offsets follow the document from the start, and the
  // buffer's gap its caret.
  AdoptTextIndex(editor, TextIndex());
  KeepGapNearCaret(editor);
}

}  // namespace loomfold
