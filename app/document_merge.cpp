#include "app/document_merge.h"

#include "app/busy_run.h"
#include "app/merge_status.h"

namespace loomfold {

namespace {

DocumentMerge::StepHook& StepHookForTesting() {
  static DocumentMerge::StepHook hook;
  return hook;
}

// Calls the step hook before each addition and before the account, with the
// bytes the merged text holds by then, and passes every call on to the merge.
class StepHookSink final : public MergeSink {
 public:
  StepHookSink(std::shared_ptr<DocumentMerge> merge, DocumentMerge::StepHook hook)
      : merge_(std::move(merge)), hook_(std::move(hook)) {}

  void Clear() override {
    merge_->Clear();
    appended_ = 0;
  }
  void Reserve(std::uint64_t total_bytes) override { merge_->Reserve(total_bytes); }
  void Append(std::string_view text) override {
    hook_(appended_, false);
    merge_->Append(text);
    appended_ += text.size();
  }
  void TakeBack(std::uint64_t size) override {
    merge_->TakeBack(size);
    if (size < appended_) appended_ = size;
  }
  void Progress(std::size_t files_done, std::size_t files_total) override {
    merge_->Progress(files_done, files_total);
  }
  void Finished(const MergeSummary& summary) override {
    hook_(appended_, true);
    merge_->Finished(summary);
  }
  void Failed() override { merge_->Failed(); }
  void NoteFailedFile(const std::string& path, std::exception_ptr failure) override {
    merge_->NoteFailedFile(path, std::move(failure));
  }
  void NoteKeptText(const MergeSummary& kept) override { merge_->NoteKeptText(kept); }

 private:
  std::shared_ptr<DocumentMerge> merge_;
  DocumentMerge::StepHook hook_;
  std::uint64_t appended_ = 0;
};

}  // namespace

void DocumentMerge::SetStepHookForTesting(StepHook hook) { StepHookForTesting() = std::move(hook); }

std::shared_ptr<MergeSink> DocumentMerge::SinkForRun(std::shared_ptr<DocumentMerge> merge) {
  if (!StepHookForTesting()) return merge;
  return std::make_shared<StepHookSink>(std::move(merge), StepHookForTesting());
}

DocumentMerge::DocumentMerge(QsciScintillaBase& editor, BusyRun& run, ScintillaDocument old_document)
    : run_(run), old_document_(std::move(old_document)), loader_(editor) {}

// The old text goes before the run's own, as it went first into the run.
DocumentMerge::~DocumentMerge() { old_document_.Reset(); }

// The editor shows an empty document already; the old text is freed here,
// off the window's thread.
void DocumentMerge::Clear() {
  old_document_.Reset();
  (void)loader_.Finish();
  summary_.reset();
  kept_ = {};
  failure_.clear();
}

void DocumentMerge::Reserve(std::uint64_t total_bytes) {
  run_.ThrowIfCancelled();
  loader_.Reserve(total_bytes);
}

void DocumentMerge::Append(std::string_view text) {
  run_.ThrowIfCancelled();
  loader_.Append(text);
}

void DocumentMerge::TakeBack(std::uint64_t size) { loader_.Truncate(size); }

void DocumentMerge::Progress(std::size_t files_done, std::size_t files_total) {
  run_.Progress(files_done, files_total);
  run_.ThrowIfCancelled();
}

// A stop asked for after the last addition still counts: the text stays
// whole, and the status tells a stopped run with the whole text's account.
void DocumentMerge::Finished(const MergeSummary& summary) {
  kept_ = summary;
  run_.ThrowIfCancelled();
  summary_ = summary;
}

void DocumentMerge::NoteKeptText(const MergeSummary& kept) { kept_ = kept; }

std::optional<MergeSummary> DocumentMerge::Stopped() const {
  if (summary_ || !failure_.empty() || !run_.CancelRequested()) return std::nullopt;
  return kept_;
}

// A run the user stopped ends here too, and shows nothing.
void DocumentMerge::Failed() {
  summary_.reset();
  failure_ = run_.CancelRequested() ? std::string() : std::string(kMergeFailureMessage);
}

}  // namespace loomfold
