// The merged text as the main window shows it: mergedView, a QScintilla
// editor holding the text as UTF-8 exactly as the merge produced it.
#pragma once

#include "merge/batch_merge.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class QFont;
class QObject;
class QWidget;
class QsciScintilla;

namespace loomfold {

class MergedView final : public MergeView {
 public:
  // owner: the window that owns the merge's message box. The editor behaves
  // as a memo that does not want tabs: Tab and Shift+Tab move the focus,
  // Ctrl+Tab types a tab.
  MergedView(QsciScintilla& memo, QWidget& owner);
  ~MergedView() override;
  MergedView(const MergedView&) = delete;
  MergedView& operator=(const MergedView&) = delete;

  // A plain memo: editable, UTF-8, CR LF line ends, no wrapping, both scroll
  // bars, no margins, no lexer, the given font.
  static void ConfigureMemo(QsciScintilla& memo, const QFont& font);

  void ClearMergedText() override;
  void AppendMergedText(std::string_view text) override;
  [[nodiscard]] std::size_t MergedLineCount() override;
  void ShowMergeFailure(const std::string& message) override;

  // The whole text as UTF-8, byte for byte; the view stays valid until the
  // text next changes.
  [[nodiscard]] std::string_view TextView();
  [[nodiscard]] std::string Text();

  // For the length of a merge run the editor neither reports each change nor
  // records undo steps (each report costs a shown editor milliseconds). At
  // the end both are switched back and the undo history is emptied, so the
  // merge is no undo step while the user's later edits are.
  class RunScope {
   public:
    explicit RunScope(MergedView& view);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    MergedView& view_;
    QsciScintilla& memo_;
    long mod_event_mask_;
    long undo_collection_;
  };

 private:
  static constexpr std::size_t kChunkSize = std::size_t{4} << 20;

  void SendToEditor(std::string_view text);
  void Flush();

  QsciScintilla& memo_;
  QWidget& owner_;
  std::unique_ptr<QObject> tab_keys_;
  bool in_run_ = false;
  std::string pending_;  // gathered additions of a run, not yet in the editor
  std::size_t reserved_ = 0;  // bytes the editor's buffer was made ready for
};

}  // namespace loomfold
