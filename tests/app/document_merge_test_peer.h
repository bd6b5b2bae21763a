// Catching a window's merge at a known point: a sink put in front of the
// run's DocumentMerge that calls a hook before each addition and before the
// account, then passes every call on.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/document_merge.h"

namespace loomfold {

class DocumentMergeTestPeer {
 public:
  // Called on the worker before each addition (at_end false) and before the
  // account (at_end true), with the bytes appended so far. It may wait, or
  // throw as the view would.
  using StepHook = std::function<void(std::uint64_t appended_bytes, bool at_end)>;

  // For the runs that start from now on; set only while no merge runs. An
  // empty function removes it.
  static void SetStepHook(StepHook hook) {
    if (!hook) {
      DocumentMerge::WrapperForRuns() = {};
      return;
    }
    auto wrap = [hook = std::move(hook)](std::shared_ptr<DocumentMerge> merge) {
      return std::make_shared<StepHookSink>(std::move(merge), hook);
    };
    DocumentMerge::WrapperForRuns() = std::move(wrap);
  }

 private:
  class StepHookSink final : public MergeSink {
   public:
    StepHookSink(std::shared_ptr<DocumentMerge> merge, StepHook hook)
        : merge_(std::move(merge)), hook_(std::move(hook)) {}

    void Clear() override {
      merge_->Clear();
      appended_ = 0;
    }
    void Reserve(std::uint64_t total_bytes) override {
      merge_->Reserve(total_bytes);
    }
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
    StepHook hook_;
    std::uint64_t appended_ = 0;
  };
};

}  // namespace loomfold
