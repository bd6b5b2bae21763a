// The merged text as the main window shows it: mergedView, a QScintilla
// editor holding the text as UTF-8 exactly as the merge produced it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "widgets/scintilla_document.h"

class QObject;
class QWidget;
class QsciScintilla;

namespace loomfold {

class DocumentMerge;
class StatusBar;

class MergedView final {
 public:
  // owner: the window that owns the merge's message box; status_bar shows
  // a run's account. The editor behaves as a Windows edit control that does not want tabs:
  // Tab and Shift+Tab move the focus, Ctrl+Tab types a tab.
  MergedView(QsciScintilla& editor, QWidget& owner, StatusBar& status_bar);
  ~MergedView();
  MergedView(const MergedView&) = delete;
  MergedView& operator=(const MergedView&) = delete;

  // The merge's own box, opened and not waited for: caption "Loomfold", no
  // icon, the message and one "OK" button, application-modal. It deletes
  // itself when closed.
  [[nodiscard]] QWidget* OpenMergeFailureBox(const std::string& message);

  // A merge run on a worker (the command's run) begins: the view is empty
  // at once, and the old document is returned with a reference of its own
  // for the run to drop off this thread. Nothing edits the view meanwhile.
  [[nodiscard]] ScintillaDocument BeginRun();
  // Its end, on the window's thread: the run's document goes into the view
  // (the texts it kept, when it failed or was stopped), then its account
  // into the status bar, or its failure's box is opened and returned.
  [[nodiscard]] QWidget* EndRun(DocumentMerge& merge);

  // The whole text as UTF-8, byte for byte; the view stays valid until the
  // text next changes.
  [[nodiscard]] std::string_view TextView();
  [[nodiscard]] std::string Text();
  // While a command reads the text on a worker, nothing (an accessibility
  // client, say) may change it.
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(MergedView& view);
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    QsciScintilla& editor_;
    const long was_read_only_;
  };

 private:
  QsciScintilla& editor_;
  QWidget& owner_;
  StatusBar& status_bar_;
  std::unique_ptr<QObject> tab_keys_;
  long read_only_before_run_ = 0;
};

}  // namespace loomfold
