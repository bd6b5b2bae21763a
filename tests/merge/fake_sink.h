// A MergeSink without a window: the merged text in a string, and a record of
// every call the merge makes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/folder_merge.h"

namespace loomfold::testing {

class FakeSink : public MergeSink {
 public:
  void Clear() override {
    calls.push_back("clear");
    text.clear();
  }
  void Reserve(std::uint64_t total_bytes) override {
    calls.push_back("reserve");
    if (reserve_failure) reserve_failure();
    reservations.push_back(total_bytes);
  }
  void Append(std::string_view addition) override {
    calls.push_back("append");
    if (before_append) before_append(additions.size());
    text.append(addition);
    additions.emplace_back(addition);
  }
  void TakeBack(std::uint64_t size) override {
    calls.push_back("truncate");
    text.resize(size);
  }
  // Not in calls: how often a run keeps the window alive depends on the clock.
  void Progress(std::size_t files_done, std::size_t files_total) override {
    ++progress_calls;
    if (on_progress) on_progress(files_done, files_total);
  }
  void Finished(const MergeSummary& shown) override {
    calls.push_back("summary");
    if (before_summary) before_summary();
    summary = shown;
  }
  void Failed() override {
    calls.push_back("failure");
    ++failures;
  }

  std::string text = "typed by the user";
  std::vector<std::string> additions;
  std::vector<std::uint64_t> reservations;
  std::size_t failures = 0;
  std::vector<std::string> calls;
  std::optional<MergeSummary> summary;  // what the status texts would show
  std::size_t progress_calls = 0;
  // Called with the number of additions so far; may throw.
  std::function<void(std::size_t)> before_append;
  std::function<void()> before_summary;
  std::function<void()> reserve_failure;
  std::function<void(std::size_t, std::size_t)> on_progress;
};

}  // namespace loomfold::testing
