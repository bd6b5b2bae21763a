// A MergeView without a window: the merged text in a string, and a record of
// every call the merge makes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/batch_merge.h"

namespace loomfold::testing {

class FakeView : public MergeView {
 public:
  void ClearMergedText() override {
    calls.push_back("clear");
    text.clear();
  }
  void AppendMergedText(std::string_view addition) override {
    calls.push_back("append");
    if (before_append) before_append(additions.size());
    text.append(addition);
    additions.emplace_back(addition);
  }
  std::size_t MergedLineCount() override {
    calls.push_back("count");
    if (before_count) before_count();
    return CountMergedLines(text);
  }
  void ShowMergeFailure(const std::string& message) override {
    calls.push_back("failure");
    failures.push_back(message);
  }

  std::string text = "typed by the user";
  std::vector<std::string> additions;
  std::vector<std::string> failures;
  std::vector<std::string> calls;
  // Called with the number of additions so far; may throw.
  std::function<void(std::size_t)> before_append;
  std::function<void()> before_count;
};

}  // namespace loomfold::testing
