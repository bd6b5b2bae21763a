// A merge's text written out as the merge makes it: each piece encoded
// ahead and handed to a sink a few pieces behind the merge, so that the
// merged text is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/folder_merge.h"
#include "output/encode_ahead.h"
#include "platform/file_replace.h"

namespace loomfold {

// The sink refused a piece: the merge stops, and the write fails as a save's would.
struct SinkRefused {};

// The merged text as it comes, encoded and handed to a sink piece by piece
// (EncodeStream), after what the sink holds already (bytes_before: the
// preamble). A piece taken back (a file that turned out to give other
// text) is taken back from the sink too. progress hears how far the merge
// has got.
class StreamedMerge final : public MergeSink {
 public:
  using FilesProgress = std::function<void(std::size_t files_done, std::size_t files_total)>;

  StreamedMerge(ContentSink& sink, const CodePageConverter& converter, std::uint64_t bytes_before,
                FilesProgress progress = {})
      : stream_(converter, sink, bytes_before), progress_(std::move(progress)) {}

  void Clear() override {}
  void Reserve(std::uint64_t) override {}
  void Append(std::string_view text) override {
    if (cannot_take_back_) Refuse();
    if (!text.empty() && !stream_.Append(text)) Refuse();
  }
  // A run takes back only to the start of a file, which is where one of the
  // appended pieces ended. A sink that cannot take it back fails the run at
  // the next piece: a run that takes back because a file failed ends
  // anyway, with that file's failure.
  void TakeBack(std::uint64_t size) override {
    if (!stream_.TakeBack(size)) cannot_take_back_ = true;
  }
  void Progress(std::size_t files_done, std::size_t files_total) override {
    if (progress_) progress_(files_done, files_total);
  }
  // After the last piece: the summary counts only once everything is written.
  void Finished(const MergeSummary& summary) override {
    if (cannot_take_back_ || !stream_.Flush()) Refuse();
    summary_ = summary;
  }
  // Called while the run's failure is being handled: where no file was
  // named, the failure itself gives the reason (no memory for the text).
  void Failed() override {
    if (!failure_) failure_ = std::current_exception();
  }
  void NoteFailedFile(const std::string& path, std::exception_ptr failure) override {
    failed_file_ = path;
    failure_ = std::move(failure);
  }

  bool refused() const noexcept { return refused_; }
  const std::optional<MergeSummary>& summary() const noexcept { return summary_; }
  const std::string& failed_file() const noexcept { return failed_file_; }
  const std::exception_ptr& failure() const noexcept { return failure_; }

 private:
  [[noreturn]] void Refuse() {
    refused_ = true;
    throw SinkRefused{};
  }

  EncodeStream stream_;
  FilesProgress progress_;
  bool refused_ = false;
  bool cannot_take_back_ = false;
  std::optional<MergeSummary> summary_;
  std::string failed_file_;
  std::exception_ptr failure_;
};

// A merge that failed for a reason of its own, not the output's: the file
// that failed (empty where none did) and why.
struct FolderMergeFailed {
  std::string file;
  std::exception_ptr failure;
};

// The merged folder as the content of a file: its preamble, then the merge
// streamed (StreamedMerge), as RunFolderMerge merges folder with the options,
// leaving out the files left_out. It reads the folder anew at each call,
// and the files may change meanwhile: a write takes it once. WriteTo
// throws FolderMergeFailed when the merge fails, and is false when the sink
// refused a piece.
class MergedFolder final : public ContentSource {
 public:
  MergedFolder(std::string folder, const CodePageConverter& converter, const MergeOptions& options,
               std::vector<std::string> left_out = {},
               StreamedMerge::FilesProgress progress = {})
      : folder_(std::move(folder)),
        converter_(converter),
        options_(options),
        left_out_(std::move(left_out)),
        progress_(std::move(progress)) {}

  bool Repeatable() const noexcept override { return false; }
  bool WriteTo(ContentSink& sink) const override;

  // The merge's account, once WriteTo succeeded.
  const std::optional<MergeSummary>& summary() const noexcept { return summary_; }

 private:
  std::string folder_;
  const CodePageConverter& converter_;
  const MergeOptions options_;
  std::vector<std::string> left_out_;
  StreamedMerge::FilesProgress progress_;
  mutable std::optional<MergeSummary> summary_;
};

}  // namespace loomfold
