// Finding in a text held in two pieces: every match, forward and backward
// from any place, with and without case, wrapping at the ends, checked
// against a plain search of the joined text at every split of it.
#include "widgets/text_search.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <thread>
#include <vector>

namespace loomfold {
namespace {

struct Found {
  std::uint64_t position;
  std::uint64_t length;
};

// The code points of UTF-8 text with their byte offsets (and the end's).
std::vector<std::pair<UChar32, std::size_t>> CodePoints(const std::string& text, bool fold) {
  std::vector<std::pair<UChar32, std::size_t>> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, text.size(), c);
    points.push_back({fold ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c, start});
  }
  points.push_back({-2, text.size()});
  return points;
}

// Non-overlapping matches from the start, code point by code point.
std::vector<Found> Plain(const std::string& text, const std::string& needle, bool match_case) {
  const auto t = CodePoints(text, !match_case);
  auto n = CodePoints(needle, !match_case);
  n.pop_back();
  std::vector<Found> found;
  for (std::size_t i = 0; i + n.size() < t.size();) {
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k) same = t[i + k].first == n[k].first;
    if (same) {
      found.push_back({t[i].second, t[i + n.size()].second - t[i].second});
      i += n.size();
    } else {
      ++i;
    }
  }
  return found;
}

void Check(const std::string& text, const std::string& needle, bool match_case) {
  const std::vector<Found> all = Plain(text, needle, match_case);
  for (std::size_t split = 0; split <= text.size(); ++split) {
    const SplitText pieces{std::string_view(text).substr(0, split), std::string_view(text).substr(split)};
    for (std::uint64_t from = 0; from <= text.size(); ++from) {
      for (const bool forward : {true, false}) {
        const SearchOutcome got = SearchText(pieces, {needle, match_case, forward, from});
        SCOPED_TRACE(testing::Message() << "needle " << needle << " split " << split << " from " << from
                                        << (forward ? " forward" : " backward"));
        ASSERT_EQ(got.total, all.size());
        if (all.empty()) {
          ASSERT_FALSE(got.match);
          continue;
        }
        std::size_t want = 0;
        bool wrapped = false;
        if (forward) {
          while (want < all.size() && all[want].position < from) ++want;
          if (want == all.size()) want = 0, wrapped = true;
        } else {
          std::size_t before = 0;
          while (before < all.size() && all[before].position < from) ++before;
          if (before == 0) {
            want = all.size() - 1;
            wrapped = true;
          } else {
            want = before - 1;
          }
        }
        ASSERT_TRUE(got.match);
        EXPECT_EQ(got.match->position, all[want].position);
        EXPECT_EQ(got.match->length, all[want].length);
        EXPECT_EQ(got.match->ordinal, want + 1);
        EXPECT_EQ(got.wrapped, wrapped);
      }
    }
  }
}

TEST(TextSearch, FindsAsAPlainSearchAtEverySplit) {
  struct Case {
    const char* text;
    const char* needle;
    bool match_case;
  };
  const Case cases[] = {
      {"merge Merge MERGE merge", "merge", true},
      {"merge Merge MERGE merge", "merge", false},
      {"aaaa", "aa", true},
      {"合并文本，合并😀文本😀合并", "合并", true},
      {"合并文本，合并😀文本😀合并", "😀文", false},
      {"Straße STRASSE straße", "STRAßE", false},
      {"ΣΑΣ σας ςας", "σας", false},
      {"K k \xE2\x84\xAA k", "k", false},  // the Kelvin sign folds to k
      {"ÀÉ× àé× ÀÉ÷ Ÿÿ", "àé×", false},
      {"ÀÉ× àé× ÀÉ÷ Ÿÿ", "ÿ", false},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{ abcdefghijklmnopqrstuvwxyz@[`{", "xyz@[`{", false},
      {"no match here", "合并", false},
      {"x", "xy", true},
  };
  for (const Case& c : cases) Check(c.text, c.needle, c.match_case);
}

TEST(TextSearch, FindsAcrossTheSplitOfALongText) {
  std::string text;
  while (text.size() < (std::size_t{20} << 20)) text += "批量合并 text 😀 ";
  const std::size_t at = text.size() / 2 + 3;
  text.insert(at, "FindMe");
  for (const std::size_t split : {at + 1, at + 3, at + 5}) {
    const SplitText pieces{std::string_view(text).substr(0, split), std::string_view(text).substr(split)};
    for (const bool match_case : {true, false}) {
      const SearchOutcome got = SearchText(pieces, {match_case ? "FindMe" : "findme", match_case, true, 0});
      ASSERT_TRUE(got.match);
      EXPECT_EQ(got.match->position, at);
      EXPECT_EQ(got.total, 1u);
    }
  }
}

TEST(TextSearch, AStopThrownFromTheProgressEndsIt) {
  std::string text(std::size_t{64} << 20, 'a');
  text += "b";
  const SplitText pieces{text, {}};
  struct Stop {};
  int calls = 0;
  EXPECT_THROW((void)SearchText(pieces, {"b", true, true, 0},
                                [&](std::uint64_t, std::uint64_t) {
                                  if (++calls == 2) throw Stop{};
                                }),
               Stop);
}

}  // namespace
}  // namespace loomfold

namespace loomfold {
namespace {
TEST(TextSearch, FindsInOneBlockAcrossTheSplit) {
  std::string text;
  while (text.size() < (std::size_t{4} << 20)) text += "批量合并 text 😀 ";
  const std::size_t at = text.size() / 2;
  text.insert(at, "NeedleHere");
  for (const std::size_t split : {std::size_t{2097152}, at + 4, text.size()}) {
    const SplitText pieces{std::string_view(text).substr(0, split), std::string_view(text).substr(split)};
    for (const bool match_case : {true, false}) {
      const SearchOutcome got =
          SearchText(pieces, {match_case ? "NeedleHere" : "needlehere", match_case, true, 0});
      ASSERT_TRUE(got.match) << split << " " << match_case;
      EXPECT_EQ(got.match->position, at);
    }
  }
}
}  // namespace
}  // namespace loomfold

namespace loomfold {
namespace {
// Shared out in parts on threads: the same outcome as one pass, matches on
// the parts' seams included.
TEST(TextSearch, PartsOnThreadsFindWhatOnePassFinds) {
  std::string text;
  while (text.size() < (std::size_t{140} << 20)) text += "批量合并 café 😀 ";
  for (const std::size_t at : {std::size_t{0}, text.size() / 2 - 5, text.size() / 2, text.size() / 3 + 1,
                               text.size() - 6}) {
    text.replace(at, 6, "ÉtéXé");
  }
  const PartRunner threads = [](std::size_t parts, const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < parts; ++i) workers.emplace_back(work, i);
    for (std::thread& t : workers) t.join();
  };
  for (const std::size_t split : {std::size_t{0}, text.size() / 2 - 2}) {
    const SplitText pieces{std::string_view(text).substr(0, split), std::string_view(text).substr(split)};
    for (const std::uint64_t from : {std::uint64_t{0}, text.size() / 2, text.size()}) {
      for (const bool forward : {true, false}) {
        const SearchRequest request{"étéxé", false, forward, from};
        const SearchOutcome one = SearchText(pieces, request);
        const SearchOutcome shared = SearchText(pieces, request, {}, threads);
        EXPECT_EQ(one.total, shared.total);
        EXPECT_GE(one.total, 3u);
        EXPECT_EQ(one.match, shared.match);
        EXPECT_EQ(one.wrapped, shared.wrapped);
      }
    }
  }
}
}  // namespace
}  // namespace loomfold
