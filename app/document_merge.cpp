#include "app/document_merge.h"

#include "app/busy_run.h"

namespace loomfold {

DocumentMerge::DocumentMerge(QsciScintillaBase& editor, BusyRun& run, void* old_document)
    : editor_(editor), run_(run), old_document_(old_document), loader_(editor) {}

DocumentMerge::~DocumentMerge() { DropOldDocument(); }

void DocumentMerge::DropOldDocument() noexcept {
  if (old_document_ != nullptr) ReleaseDocument(editor_, old_document_);
  old_document_ = nullptr;
}

// The editor shows an empty document already; the old text is freed here,
// off the window's thread.
void DocumentMerge::ClearMergedText() {
  DropOldDocument();
  (void)loader_.Finish();
  summary_.reset();
  failure_.clear();
}

void DocumentMerge::ReserveMergedText(std::uint64_t total_bytes) {
  run_.ThrowIfCancelled();
  loader_.Reserve(total_bytes);
}

void DocumentMerge::AppendMergedText(std::string_view text) {
  run_.ThrowIfCancelled();
  loader_.Append(text);
}

void DocumentMerge::TruncateMergedText(std::uint64_t size) { loader_.Truncate(size); }

void DocumentMerge::KeepAlive(std::size_t files_done, std::size_t files_total) {
  run_.Progress(files_done, files_total);
  run_.ThrowIfCancelled();
}

void DocumentMerge::ShowMergeSummary(const MergeSummary& summary) { summary_ = summary; }

// A run the user stopped ends here too, and shows nothing.
void DocumentMerge::ShowMergeFailure(const std::string& message) {
  summary_.reset();
  failure_ = run_.CancelRequested() ? std::string() : message;
}

}  // namespace loomfold
