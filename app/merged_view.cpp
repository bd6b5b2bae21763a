#include "app/merged_view.h"

#include "app/branding.h"
#include "app/document_merge.h"
#include "app/merge_status.h"
#include "merge/folder_merge.h"
#include "shell/focus_return.h"
#include "widgets/document_loader.h"

#include <Qsci/qsciscintilla.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <cstdint>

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
  explicit TabKeys(QsciScintilla& editor) : editor_(editor) { editor_.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &editor_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (mods & Qt::AltModifier) return false;
    if (mods & Qt::ControlModifier) {
      if (key->key() == Qt::Key_Tab) {
        editor_.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, uintptr_t{0}, "\t");
        return true;
      }
      return false;
    }
    FocusChain::Move(*editor_.window(), key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
    return true;
  }

 private:
  QsciScintilla& editor_;
};

}  // namespace

MergedView::MergedView(QsciScintilla& editor, QWidget& owner, StatusBar& status_bar)
    : editor_(editor), owner_(owner), status_bar_(status_bar), tab_keys_(std::make_unique<TabKeys>(editor)) {}

MergedView::~MergedView() = default;

MergedView::ReadOnlyScope::ReadOnlyScope(MergedView& view)
    : editor_(view.editor_), was_read_only_(editor_.SendScintilla(QsciScintillaBase::SCI_GETREADONLY)) {
  editor_.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);
}

MergedView::ReadOnlyScope::~ReadOnlyScope() {
  editor_.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, static_cast<unsigned long>(was_read_only_));
}

QWidget* MergedView::OpenMergeFailureBox(const std::string& message) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, ApplicationTitle(),
                              QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                              QMessageBox::NoButton, &owner_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("MergeFailureBox"));
  box->setTextFormat(Qt::PlainText);
  // "OK" as it stands, not a translation of the standard button.
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->setWindowModality(Qt::ApplicationModal);
  ReturnFocusAfter(*box, &owner_);
  // Shown, not exec'ed: no event loop of its own. (open() would make it
  // modal to its window only.)
  box->show();
  return box;
}

ScintillaDocument MergedView::BeginRun() {
  read_only_before_run_ = editor_.SendScintilla(QsciScintillaBase::SCI_GETREADONLY);
  ScintillaDocument old = SwapInEmptyDocument(editor_);
  editor_.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1UL);
  emit editor_.textChanged();
  return old;
}

QWidget* MergedView::EndRun(DocumentMerge& merge) {
  editor_.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, static_cast<unsigned long>(read_only_before_run_));
  SetLoadedDocument(editor_, merge.TakeDocument());
  // The document changed unreported; the editor's listeners hear it once.
  emit editor_.textChanged();
  if (merge.Summary()) {
    loomfold::Finished(status_bar_, *merge.Summary());
    return nullptr;
  }
  if (const std::optional<MergeSummary> kept = merge.Stopped()) {
    // A partial text must not pass for a whole one.
    ShowStoppedMerge(status_bar_, *kept);
    return nullptr;
  }
  if (merge.FailureMessage().empty()) return nullptr;
  return OpenMergeFailureBox(merge.FailureMessage());
}

std::string_view MergedView::TextView() {
  const long length = editor_.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);  // 64 bits
  if (length <= 0) return {};
  // The character pointer closes the editor's gap so that the text is contiguous.
  const auto* data = static_cast<const char*>(
      editor_.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return {data, static_cast<std::size_t>(length)};
}

std::string MergedView::Text() { return std::string(TextView()); }

}  // namespace loomfold
