// Finding a needle in a text of gigabytes held in two pieces, as an
// editor's gap buffer holds it (the bytes before the gap, then those after):
// the text is read where it lies, and a match across the split is found like
// any other. Text and needle are UTF-8; no Qt.
//
// Matches do not overlap: each is looked for from the end of the one before,
// starting at the text's start, so that "第 k 处，共 n 处" stay the same from
// wherever the search starts. Without match_case, both sides are compared
// under Unicode simple case folding (ICU's u_foldCase, default mapping), one
// code point for one; characters without case (Chinese, emoji) compare as
// they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace loomfold {

struct SplitText {
  std::string_view before;  // the text's first bytes
  std::string_view after;   // the rest
  [[nodiscard]] std::uint64_t size() const noexcept { return before.size() + after.size(); }
};

struct TextMatch {
  std::uint64_t position = 0;  // its first byte in the whole text
  std::uint64_t length = 0;    // its bytes (under folding, maybe not the needle's)
  std::uint64_t ordinal = 0;   // 1 for the first match of the text
  bool operator==(const TextMatch&) const = default;
};

struct SearchOutcome {
  std::optional<TextMatch> match;  // none when the text holds no match
  std::uint64_t total = 0;         // the matches in the whole text
  bool wrapped = false;            // the match came from the other end
};

struct SearchRequest {
  std::string_view needle;  // UTF-8, not empty
  bool match_case = true;
  bool forward = true;
  // Forward: the first match that starts at or after from; backward: the
  // last one that starts before from. Past the end (or the start), the
  // search goes on from the other end.
  std::uint64_t from = 0;
};

// Runs work(0) to work(parts - 1), on helper threads as it can, and returns
// once every one has returned; work does not throw.
using PartRunner = std::function<void(std::size_t parts, const std::function<void(std::size_t part)>& work)>;

// Called now and then with the bytes looked at so far and the text's size;
// it may throw to stop the search.
using SearchProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// With run_parts, a long search without case is shared out in parts (where
// two matches cannot overlap, so that each part counts its own).
[[nodiscard]] SearchOutcome SearchText(const SplitText& text, const SearchRequest& request,
                                       const SearchProgress& progress = {},
                                       const PartRunner& run_parts = {});

}  // namespace loomfold
