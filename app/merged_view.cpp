#include "app/merged_view.h"

#include "app/branding.h"
#include "app/memo_editing.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace loomfold {

namespace {

// The window's own choice of the next or previous control; QScintilla keeps
// Tab to itself, so the key is taken before it sees it.
struct FocusChain : QWidget {
  static bool Move(QWidget& window, bool next) {
    return (window.*&FocusChain::focusNextPrevChild)(next);
  }
};

class TabKeys : public QObject {
 public:
  explicit TabKeys(QsciScintilla& memo) : memo_(memo) { memo_.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &memo_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods & Qt::AltModifier) return false;
    if (mods & Qt::ControlModifier) {
      if (key->key() == Qt::Key_Tab) {
        memo_.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, uintptr_t{0}, "\t");
        return true;
      }
      return false;
    }
    FocusChain::Move(*memo_.window(), key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
    return true;
  }

 private:
  QsciScintilla& memo_;
};

}  // namespace

MergedView::MergedView(QsciScintilla& memo, QWidget& owner)
    : memo_(memo), owner_(owner), tab_keys_(std::make_unique<TabKeys>(memo)) {}

MergedView::~MergedView() = default;

void MergedView::ConfigureMemo(QsciScintilla& memo, const QFont& font) {
  memo.setLexer(nullptr);
  memo.setUtf8(true);
  memo.setEolMode(QsciScintilla::EolWindows);
  memo.setEolVisibility(false);
  memo.setWrapMode(QsciScintilla::WrapNone);
  memo.setMargins(0);
  memo.setFolding(QsciScintilla::NoFoldStyle);
  memo.setBraceMatching(QsciScintilla::NoBraceMatch);
  memo.setAutoCompletionSource(QsciScintilla::AcsNone);
  memo.setAutoIndent(false);
  memo.setIndentationGuides(false);
  memo.setCaretLineVisible(false);
  memo.setTabWidth(8);
  // Scintilla sizes its styles in points only.
  QFont memo_font = font;
  if (memo_font.pointSizeF() <= 0 && memo_font.pixelSize() > 0) {
    memo_font.setPointSizeF(memo_font.pixelSize() * 72.0 / memo.logicalDpiY());
  }
  memo.setFont(memo_font);
  const QPalette palette = memo.palette();
  memo.setPaper(palette.color(QPalette::Base));
  memo.setColor(palette.color(QPalette::Text));
  memo.setCaretForegroundColor(palette.color(QPalette::Text));
  memo.setSelectionBackgroundColor(palette.color(QPalette::Highlight));
  memo.setSelectionForegroundColor(palette.color(QPalette::HighlightedText));
  // The horizontal range follows the longest line drawn so far.
  memo.setScrollWidth(1);
  memo.setScrollWidthTracking(true);
  memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  InstallMemoEditing(memo);
}

void MergedView::ClearMergedText() {
  pending_.clear();
  reserved_ = 0;
  memo_.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
}

void MergedView::AppendMergedText(std::string_view text) {
  // Each call into the editor costs some tens of microseconds besides the
  // copy, which adds up over ten thousand small files. During a run nothing
  // repaints or reads the view until the run reads it back, so small
  // additions are gathered and handed over in chunks; every read flushes.
  if (!in_run_ || text.size() >= kChunkSize) {
    Flush();
    SendToEditor(text);
    return;
  }
  if (pending_.capacity() < kChunkSize) pending_.reserve(kChunkSize);
  pending_.append(text);
  if (pending_.size() >= kChunkSize) Flush();
}

void MergedView::SendToEditor(std::string_view text) {
  if (text.empty()) return;
  if (in_run_) {
    // The editor grows its buffer by a sixth at a time, copying the whole
    // text each time; doubling ahead of it keeps a long run linear.
    const auto length = static_cast<std::size_t>(memo_.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    const std::size_t needed = length + text.size();
    // Scintilla grows again unless the room left exceeds the insertion.
    if (needed >= reserved_) {
      reserved_ = std::max(needed + needed / 4 + 4096, 2 * reserved_);
      memo_.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(reserved_));
    }
  }
  // The raw bytes go in as they are: no QString round trip, no conversion.
  memo_.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()),
                      text.data());
}

void MergedView::Flush() {
  if (pending_.empty()) return;
  SendToEditor(pending_);
  pending_.clear();
}

std::size_t MergedView::MergedLineCount() { return CountMergedLines(TextView()); }

void MergedView::ShowMergeFailure(const std::string& message) {
  Flush();
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(),
                  QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                  QMessageBox::NoButton, &owner_);
  box.setObjectName(QStringLiteral("MergeFailureBox"));
  box.setTextFormat(Qt::PlainText);
  // "OK" as it stands, not a translation of the standard button.
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.setWindowModality(Qt::ApplicationModal);
  // The run's wait cursor does not belong over the box.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (waiting) QApplication::restoreOverrideCursor();
}

std::string_view MergedView::TextView() {
  Flush();
  const long length = memo_.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  if (length <= 0) return {};
  // The character pointer closes the editor's gap so that the text is contiguous.
  const auto* data = static_cast<const char*>(
      memo_.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return {data, static_cast<std::size_t>(length)};
}

std::string MergedView::Text() { return std::string(TextView()); }

MergedView::RunScope::RunScope(MergedView& view)
    : view_(view),
      memo_(view.memo_),
      mod_event_mask_(memo_.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK)),
      undo_collection_(memo_.SendScintilla(QsciScintillaBase::SCI_GETUNDOCOLLECTION)) {
  memo_.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0);
  memo_.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
  view_.in_run_ = true;
}

MergedView::RunScope::~RunScope() {
  view_.in_run_ = false;
  try {
    view_.Flush();
  } catch (...) {
    // Out of memory in the editor: what it could not take is lost, as it
    // would have been without the gathering.
  }
  view_.pending_.clear();
  memo_.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  memo_.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, undo_collection_);
  memo_.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, mod_event_mask_);
  // The changes went unreported; tell the editor's listeners once.
  emit memo_.textChanged();
}

}  // namespace loomfold
