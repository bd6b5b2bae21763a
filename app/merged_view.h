// The merged text as the main window shows it: mergedView, a QScintilla
// editor holding the text as UTF-8 exactly as the merge produced it.
#pragma once

#include "merge/batch_merge.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QFont;
class QObject;
class QWidget;
class QsciScintilla;

namespace loomfold {

class BusyRun;
class StatusBar;

class MergedView final : public MergeView {
 public:
  // owner: the window that owns the merge's message box; status_bar shows
  // a run's account. The editor behaves as a memo that does not want tabs:
  // Tab and Shift+Tab move the focus, Ctrl+Tab types a tab.
  MergedView(QsciScintilla& memo, QWidget& owner, StatusBar& status_bar);
  ~MergedView() override;
  MergedView(const MergedView&) = delete;
  MergedView& operator=(const MergedView&) = delete;

  // A plain memo: editable, UTF-8, CR LF line ends, no wrapping, both scroll
  // bars, no margins, no lexer, the given font. Its document keeps no style
  // bytes (everything is drawn in the one default style) and counts
  // positions in 64 bits, so a text past 2 GiB edits like any other.
  static void ConfigureMemo(QsciScintilla& memo, const QFont& font);

  void ClearMergedText() override;
  void ReserveMergedText(std::uint64_t total_bytes) override;
  void AppendMergedText(std::string_view text) override;
  void TruncateMergedText(std::uint64_t size) override;
  void KeepAlive(std::size_t files_done, std::size_t files_total) override;
  void ShowMergeSummary(const MergeSummary& summary) override;
  void ShowMergeFailure(const std::string& message) override;

  // Lines separated by CR LF; an empty last line does not count.
  [[nodiscard]] std::size_t MergedLineCount();

  // The whole text as UTF-8, byte for byte; the view stays valid until the
  // text next changes.
  [[nodiscard]] std::string_view TextView();
  [[nodiscard]] std::string Text();
  // While the window's events run in the middle of a command, nothing that
  // runs meanwhile (an accessibility client, say) may change the text.
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(MergedView& view);
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    QsciScintilla& memo_;
    const long was_read_only_;
  };


  // For the length of a merge run the editor neither reports each change nor
  // records undo steps (each report costs a shown editor milliseconds). At
  // the end both are switched back and the undo history is emptied, so the
  // merge is no undo step while the user's later edits are. busy keeps the
  // window alive while the run waits or appends a large file.
  class RunScope {
   public:
    RunScope(MergedView& view, BusyRun& busy);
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
  // Room reserved beyond a merge's text for the edits that follow it.
  static constexpr std::size_t kEditingRoom = std::size_t{64} << 10;
  static constexpr std::size_t kChunkSize = std::size_t{4} << 20;
  // A larger addition goes to the editor in pieces of about this size, each
  // ending with a line, the window kept alive between them.
  static constexpr std::size_t kSliceSize = std::size_t{32} << 20;

  void SendToEditor(std::string_view text);
  void Flush();
  void KeepWindowAlive();

  QsciScintilla& memo_;
  QWidget& owner_;
  StatusBar& status_bar_;
  std::unique_ptr<QObject> tab_keys_;
  bool in_run_ = false;
  BusyRun* busy_ = nullptr;  // during a run
  std::size_t files_done_ = 0;
  std::size_t files_total_ = 0;
  std::string pending_;  // gathered additions of a run, not yet in the editor
  std::uint64_t reserved_ = 0;  // bytes the editor's buffer was made ready for
};

}  // namespace loomfold
