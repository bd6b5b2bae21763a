#include "app/document_merge.h"

#include "app/busy_run.h"
#include "app/merge_status.h"

namespace loomfold {

DocumentMerge::SinkWrapper& DocumentMerge::WrapperForRuns() {
  static SinkWrapper wrapper;
  return wrapper;
}

std::shared_ptr<MergeSink> DocumentMerge::SinkForRun(std::shared_ptr<DocumentMerge> merge) {
  if (!WrapperForRuns()) return merge;
  return WrapperForRuns()(std::move(merge));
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
