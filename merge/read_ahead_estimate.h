// The one estimate of a merge's text: made before any file is read, from the
// files' sizes and the decoded starts of a spread of them, and corrected as
// the read-ahead hands the files' texts over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace loomfold {

class CodePageConverter;
struct TextPiece;

// What the files' bytes grow to as text: the code page's typical figure,
// scaled for each kind of file (large or not) as that kind's samples came
// out against it.
class TextGrowth {
 public:
  // Files from this size on are large: their start is sampled, since
  // smaller ones would cost as much to sample as to load.
  static constexpr std::uint64_t kLargeFileBytes = std::uint64_t{1} << 20;

  explicit TextGrowth(unsigned code_page, long double large_scale = 1.0L,
                      long double small_scale = 1.0L) noexcept
      : code_page_(code_page), large_scale_(large_scale), small_scale_(small_scale) {}

  // What text in the code page typically grows to, the break after an
  // unended last line and the merge's extra break included.
  [[nodiscard]] std::uint64_t TypicalTextBytes(std::uint64_t file_bytes) const noexcept;
  // The likely text of a file of file_bytes bytes: the typical figure, scaled.
  [[nodiscard]] std::uint64_t TextBytes(std::uint64_t file_bytes) const noexcept;

 private:
  unsigned code_page_;
  long double large_scale_;
  long double small_scale_;
};

// The likely size of a merge's text before any of its files is read, so that
// the run can reserve its text while its list is still being sorted. The
// files may come in any order. A file that cannot be sampled counts what text
// in the ANSI code page typically grows to.
class MergedTextEstimate {
 public:
  // Picks the files to sample, evenly spread over each kind; path_of(i) is
  // called for those only, at once.
  MergedTextEstimate(std::span<const std::uint64_t> sizes,
                     const std::function<std::string(std::size_t)>& path_of,
                     const CodePageConverter& ansi);

  // Reads the samples, on this thread and a few helpers of the program's
  // thread limit. between, where given, is called on this thread after
  // each of its samples; what it throws stops the sampling (the helpers
  // return after the sample in hand) and passes on.
  void Sample(const std::function<void()>& between = {});

  // The text's likely size, with a little more for what the samples could
  // not tell; without Sample, what the code page's typical figure says. 0
  // for no files.
  [[nodiscard]] std::uint64_t Bytes() const noexcept;
  // What the samples say of each file's growth.
  [[nodiscard]] const TextGrowth& Growth() const noexcept { return growth_; }

  // Files sampled of each kind at most: the large ones, whose start is
  // sampled, and the others, read whole or as far as a sample goes.
  static constexpr std::size_t kSamplesPerKind = 64;

 private:
  struct Kind {
    std::uint64_t typical_bytes = 0;  // what the code page's figure says for all of them
    std::vector<std::string> sampled_paths;
    std::vector<std::uint64_t> sampled_sizes;
    long double scale = 1.0L;
  };

  const CodePageConverter& ansi_;
  Kind large_;
  Kind small_;
  TextGrowth growth_;
};

// The estimate as the files' texts come in, in list order: the texts taken
// so far plus the rest, scaled by how those taken came out against their
// estimates. Kept by the consumer's thread.
class RunningTextEstimate {
 public:
  RunningTextEstimate(std::span<const std::uint64_t> sizes, const TextGrowth& growth);

  // The next piece in list order was taken.
  void Took(const TextPiece& piece) noexcept;

  // The likely size of all texts; exact once every file was taken.
  [[nodiscard]] std::uint64_t Bytes() const noexcept;

 private:
  std::span<const std::uint64_t> sizes_;
  std::vector<std::uint64_t> estimates_;  // of each file's text
  bool all_taken_ = false;
  std::uint64_t taken_text_bytes_ = 0;    // every piece taken
  std::uint64_t done_text_bytes_ = 0;     // of the files taken whole
  std::uint64_t done_estimates_ = 0;      // their estimates
  std::uint64_t untouched_estimates_ = 0; // of the files no piece was taken of
  std::size_t current_file_ = 0;          // the file in the middle, if any:
  std::uint64_t current_file_bytes_ = 0;  // its bytes and text taken so far
  std::uint64_t current_text_bytes_ = 0;
};

}  // namespace loomfold
