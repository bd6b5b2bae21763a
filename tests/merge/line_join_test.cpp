/*
 * Runs JoinLines at each CPU level in kCpuLevels and compares its text and line count with what a
 * reference splitter finds. Joined puts the split lines back together in the form expected of
 * JoinLines, with CR LF after every line. Random text mixes the kinds of break, while the fixed
 * tests cover lengths around 64 and 128 and a very high line count.
 */
#include "merge/line_join.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/platform/cpu_levels.h"
#include "tests/support/reference_split.h"

namespace loomfold {
namespace {

using Lines = std::vector<std::string>;
using testing::ReferenceSplit;

std::string Joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The size is passed because a NUL would otherwise end the literal early: "\r\0" must give two
// bytes.
std::string B(const char* bytes, std::size_t size) { return std::string(bytes, size); }

// Every path of the line joining, on text that is mostly CR LF lines (the
// copied-as-it-stands case) with lone breaks and NULs at every place.
class JoinLinesPaths : public testing::AtCpuLevel {};

INSTANTIATE_TEST_SUITE_P(Paths, JoinLinesPaths, ::testing::ValuesIn(testing::kCpuLevels),
                         testing::CpuLevelName);

TEST_P(JoinLinesPaths, MatchesReferenceOnRandomText) {
  std::mt19937 rng(65001);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const int lines = pick(0, 1) ? pick(0, 5) : pick(0, 120);
    const int rare = pick(0, 3);  // how often something other than CR LF ends a line
    for (int k = 0; k < lines; ++k) {
      text.append(static_cast<std::size_t>(pick(0, 1) ? pick(0, 3) : pick(0, 150)),
                  static_cast<char>('a' + k % 26));
      // Testing rare first keeps 0 out of the division. Otherwise 1, 2 and 3 give an odd ending to
      // one line in 41, 21 and 14.
      if (rare > 0 && pick(0, 40 / rare) == 0) {
        static const std::string kOdd[] = {
            "\r", "\n", "\n\r", "\r\r\n", std::string(1, '\0'), B("\r\0", 2)};
        text += kOdd[pick(0, 5)];
      } else {
        text += "\r\n";
      }
    }
    // Starts non-empty, so a JoinLines that appended instead of replacing would fail.
    std::string joined = "stale";
    const std::size_t count = JoinLines(text, joined);
    const Lines expected = ReferenceSplit(text);
    ASSERT_EQ(joined, Joined(expected)) << "case " << i;
    ASSERT_EQ(count, expected.size()) << "case " << i;
  }
}

TEST_P(JoinLinesPaths, LongTextWithoutBreaks) {
  for (std::size_t size : {63u, 64u, 65u, 127u, 128u, 129u, 100000u}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    std::string joined;
    EXPECT_EQ(JoinLines(text, joined), 1u);
    EXPECT_EQ(joined, text + "\r\n");
    // The text now ends in a lone CR, which must become CR LF without adding an empty second line.
    text.back() = '\r';
    EXPECT_EQ(JoinLines(text, joined), 1u);
    EXPECT_EQ(joined, text + "\n");
  }
}

TEST_P(JoinLinesPaths, ManyLinesOfEveryBreak) {
  // More lines than the per-lane counters hold before they are summed.
  for (const char* line_break : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(line_break)));
    std::string text;
    // Lengths run from 0 to 4, so breaks fall at shifting offsets and empty lines count too.
    for (int k = 0; k < 30000; ++k)
      text += std::string(static_cast<std::size_t>(k % 5), 'y') + line_break;
    std::string joined;
    EXPECT_EQ(JoinLines(text, joined), 30000u);
    EXPECT_EQ(joined, Joined(ReferenceSplit(text)));
  }
}

}  // namespace
}  // namespace loomfold
