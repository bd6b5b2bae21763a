// The merge's view on the worker thread that runs it: the text goes into a
// document of its own through the editor's loader (widgets/document_loader.h),
// and the window's thread takes the finished document, the account or the
// failure afterwards. A stop the user asked for ends the run at the next
// addition or keep-alive.
#pragma once

#include "merge/folder_merge.h"
#include "widgets/document_loader.h"
#include "widgets/scintilla_document.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QsciScintillaBase;

namespace loomfold {

class BusyRun;

class DocumentMerge final : public MergeSink {
 public:
  // old_document: the editor's document before the run, dropped here when
  // the run clears the text (an empty handle for none).
  DocumentMerge(QsciScintillaBase& editor, BusyRun& run, ScintillaDocument old_document);
  ~DocumentMerge() override;
  DocumentMerge(const DocumentMerge&) = delete;
  DocumentMerge& operator=(const DocumentMerge&) = delete;

  void Clear() override;
  void Reserve(std::uint64_t total_bytes) override;
  void Append(std::string_view text) override;
  void TakeBack(std::uint64_t size) override;
  void Progress(std::size_t files_done, std::size_t files_total) override;
  void Finished(const MergeSummary& summary) override;
  void Failed() override;
  void NoteKeptText(const MergeSummary& kept) override;

  // The sink a run writes to: merge itself, unless a test has put a sink of
  // its own in front of it.
  [[nodiscard]] static std::shared_ptr<MergeSink> SinkForRun(std::shared_ptr<DocumentMerge> merge);

  // After the run, on the window's thread.
  [[nodiscard]] LoadedDocument TakeDocument() { return loader_.Finish(); }
  [[nodiscard]] const std::optional<MergeSummary>& Summary() const { return summary_; }
  // The message to show: empty for a success and for a run the user stopped.
  [[nodiscard]] const std::string& FailureMessage() const { return failure_; }
  // For a run the user stopped, what the text it leaves holds: the files
  // appended whole and their lines; nullopt for any other run.
  [[nodiscard]] std::optional<MergeSummary> Stopped() const;

 private:
  friend class DocumentMergeTestPeer;
  // What SinkForRun wraps each run's sink in: nothing in the program; a test
  // sets it while no merge runs. It is looked at once per run, never per
  // addition.
  using SinkWrapper = std::function<std::shared_ptr<MergeSink>(std::shared_ptr<DocumentMerge>)>;
  static SinkWrapper& WrapperForRuns();

  BusyRun& run_;
  ScintillaDocument old_document_;
  DocumentLoader loader_;
  std::optional<MergeSummary> summary_;
  MergeSummary kept_;
  std::string failure_;
};

}  // namespace loomfold
