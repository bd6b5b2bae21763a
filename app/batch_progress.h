// What the batch mode tells its terminal: messages, and the progress line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace loomfold {

// Writes text to stream at once.
void Print(std::FILE* stream, std::string_view text);

// "merged 12/40" (Chinese "合并进度 12/40") on one line of a terminal, redrawn a few times a
// second.
class ProgressLine {
 public:
  ProgressLine(std::FILE* stream, bool shown) : stream_(stream), shown_(shown) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(std::size_t done, std::size_t total);
  void Clear();

 private:
  std::FILE* stream_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace loomfold
