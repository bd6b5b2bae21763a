#include "platform/utf.h"
#include "tests/support/utf8_build.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/cpu_levels.h"
#include "tests/platform/utf8_stress_cases.h"

namespace loomfold::utf {
namespace {

// The span only views the string, so the string has to outlive it. A temporary passed inside a
// call is fine, as it lasts until the full expression ends.
std::span<const char> Bytes(const std::string& s) { return {s.data(), s.size()}; }

// A plain decoder, written for clarity rather than speed: the truth the fast
// check is held against.
bool ReferenceWellFormed(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t length;
    std::uint32_t cp;
    if (b < 0x80) {
      length = 1, cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07u;
    } else {
      return false;
    }
    // Rejects a sequence cut off by the end of the text before the loop below reads its
    // continuation bytes.
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E4 B8 AD starts as 4, becomes 0x138, then 0x4E2D.
      cp = cp << 6 | (c & 0x3Fu);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 9F BF
    // decodes to 0x7FF, below the 0x800 of length 3, so it is overlong and refused.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool IcuWellFormed(const std::string& s) {
  // UTF-16 never needs more units than UTF-8 has bytes, so the buffer cannot overflow and an error
  // status is not a matter of space. The extra unit leaves room for the terminator and keeps the
  // buffer non-empty for empty input.
  std::vector<UChar> units(s.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, s.data(),
                static_cast<int32_t>(s.size()), &status);
  return U_SUCCESS(status);
}

using testing::AppendCodePoint;

// Mostly text, with now and then one fault of the kinds a decoder gets wrong.
std::string RandomUtf8Like(std::mt19937& rng) {
  // Both bounds are inclusive.
  auto pick = [&rng](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  std::string s;
  // About half the strings have at most 12 tokens, so short inputs are met as often as long ones.
  const std::uint32_t tokens = pick(0, 1) ? pick(0, 12) : pick(0, 120);
  // Decided once per string, so about half of them are built without any deliberate fault.
  const bool faulty = pick(0, 1) == 1;
  for (std::uint32_t t = 0; t < tokens; ++t) {
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2:
        s.append(pick(0, 80), static_cast<char>(pick(0x20, 0x7E)));
        break;
      case 3:
        AppendCodePoint(s, pick(0x80, 0x7FF));
        break;
      case 4:
        AppendCodePoint(s, pick(0x4E00, 0x9FFF));
        break;
      case 5: {
        std::uint32_t cp = pick(0x800, 0xFFFF);
        // Moves a surrogate down into 0xD000 to 0xD7FF, because this branch has to stay
        // well-formed: 0xD800 becomes 0xD000 and 0xDFFF becomes 0xD7FF.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
        AppendCodePoint(s, cp);
        break;
      }
      case 6:
        AppendCodePoint(s, pick(0x10000, 0x10FFFF));
        break;
      case 7: {
        static constexpr std::uint32_t kEdges[] = {0x7F,   0x80,   0x7FF,  0x800,   0xD7FF,
                                                   0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
        AppendCodePoint(s, kEdges[pick(0, 9)]);
        break;
      }
      default:
        // Two of ten tokens come here and a quarter of those turn into a fault, so a faulty string
        // has about one fault in twenty tokens, and a short one may have none.
        if (faulty && pick(0, 3) == 0) {
          switch (pick(0, 6)) {
            case 0:
              s += static_cast<char>(pick(0x80, 0xFF));  // continuation or impossible byte
              break;
            case 1: {
              std::string whole;
              AppendCodePoint(whole, pick(0x800, 0x10FFFF) | 0x800);
              // Keeps at least one byte and drops at least one, so the sequence is always cut
              // short.
              s += whole.substr(0, pick(1, static_cast<std::uint32_t>(whole.size()) - 1));
              break;
            }
            case 2:  // overlong
              s += static_cast<char>(pick(0xC0, 0xC1));
              s += static_cast<char>(pick(0x80, 0xBF));
              break;
            case 3:
              s += "\xE0";
              // After E0, a second byte below A0 makes the form overlong: E0 9F 80 would decode to
              // 0x7C0, which fits in two bytes.
              s += static_cast<char>(pick(0x80, 0x9F));
              s += "\x80";
              break;
            case 4:  // a surrogate
              s += "\xED";
              // ED A0 80 would decode to U+D800 and ED BF BF to U+DFFF, the two ends of the
              // surrogate range.
              s += static_cast<char>(pick(0xA0, 0xBF));
              s += static_cast<char>(pick(0x80, 0xBF));
              break;
            case 5:  // above U+10FFFF
              s += static_cast<char>(pick(0xF4, 0xF7));
              // F4 90 80 80 would decode to 0x110000, the first value past the limit.
              s += static_cast<char>(pick(0x90, 0xBF));
              s += "\x80\x80";
              break;
            default:
              s += static_cast<char>(pick(0xF8, 0xFF));
              break;
          }
        } else {
          s += static_cast<char>(pick(0, 0x7F));
        }
    }
  }
  return s;
}

// Every path this processor can take, each held against the references.
class WellFormedUtf8 : public testing::AtCpuLevel {
 protected:
  bool Check(const std::string& s) const { return IsWellFormedUtf8(Bytes(s)); }
};

INSTANTIATE_TEST_SUITE_P(Paths, WellFormedUtf8, ::testing::ValuesIn(testing::kCpuLevels),
                         testing::CpuLevelName);

TEST_P(WellFormedUtf8, StressTestCases) {
  for (const auto& c : testing::Utf8StressCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.bytes), c.well_formed);
    // The references are held to the same table, so a wrong entry or a wrong reference shows here
    // and not as a puzzling failure in the random test.
    EXPECT_EQ(ReferenceWellFormed(c.bytes), c.well_formed);
    EXPECT_EQ(IcuWellFormed(c.bytes), c.well_formed);
  }
}

TEST_P(WellFormedUtf8, EmptyIsWellFormed) { EXPECT_TRUE(Check("")); }

// Each case at every offset from the start of a block, so that the fast
// path and the sequence checks meet it at every alignment.
TEST_P(WellFormedUtf8, StressTestCasesAtEveryOffset) {
  for (const auto& c : testing::Utf8StressCases()) {
    for (std::size_t offset = 0; offset < 70; ++offset) {
      // The tail varies from 0 to 18 bytes, so at offsets 0, 19, 38 and 57 the case ends the text.
      // Neither 'a' nor 'z' is a continuation byte, so the padding cannot complete a cut-off
      // sequence.
      const std::string text = std::string(offset, 'a') + c.bytes + std::string(offset % 19, 'z');
      ASSERT_EQ(Check(text), c.well_formed) << c.name << " at offset " << offset;
    }
  }
}

TEST_P(WellFormedUtf8, MatchesReferenceAndIcuOnRandomInput) {
  std::mt19937 rng(20130402);
  int ill_formed = 0;
  for (int i = 0; i < 30000; ++i) {
    const std::string s = RandomUtf8Like(rng);
    // The verdict comes from the decoder, not from the generator, since a string meant to be
    // faulty may have received no fault.
    const bool expected = ReferenceWellFormed(s);
    ill_formed += expected ? 0 : 1;
    ASSERT_EQ(IcuWellFormed(s), expected) << "reference disagrees with ICU, case " << i;
    ASSERT_EQ(Check(s), expected) << "case " << i << ", " << s.size() << " bytes";
  }
  // Both kinds must be well represented for the comparison to mean something.
  EXPECT_GT(ill_formed, 3000);
  // The bounds are a tenth and nine tenths of the 30000 cases.
  EXPECT_LT(ill_formed, 27000);
}

TEST_P(WellFormedUtf8, EveryByteChangedInWellFormedText) {
  std::string text;
  // The text grows across both runs to 184 bytes: sequences of one to four bytes, first set
  // closely, then with 15 ASCII bytes after each.
  for (std::size_t run : {3u, 15u}) {
    for (std::uint32_t cp : {0x41u, 0x3B1u, 0x4E2Du, 0x1F600u, 0x20u, 0x10FFFFu, 0x7FFu, 0xE000u}) {
      AppendCodePoint(text, cp);
      text.append(run, 'q');
    }
  }
  ASSERT_TRUE(Check(text));
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string changed = text;
      changed[at] = static_cast<char>(value);
      // The expected result is computed for each change because many stay well-formed, such as one
      // ASCII letter replaced by another.
      ASSERT_EQ(Check(changed), ReferenceWellFormed(changed))
          << "byte " << at << " set to " << value;
    }
  }
}

// AppendRepairedUtf8

// ICU's own repair: each maximal ill-formed subpart becomes one U+FFFD.
std::string IcuRepaired(const std::string& s) {
  std::vector<UChar> units(s.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  // ASSERT_TRUE would return without a value, which a function returning a string cannot do.
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // One UTF-16 unit gives at most three bytes, and a surrogate pair gives four for its two units.
  std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, units.data(), length,
              &status);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

TEST(RepairedUtf8, MatchesIcuSubstitutionOnRandomInput) {
  std::mt19937 rng(1252);
  for (int i = 0; i < 20000; ++i) {
    const std::string s = RandomUtf8Like(rng);
    // The text already there has to survive, which shows that the repair appends and does not
    // overwrite.
    std::string repaired = "kept:";
    AppendRepairedUtf8(s, repaired);
    ASSERT_EQ(repaired, "kept:" + IcuRepaired(s)) << "case " << i;
  }
}

// AppendUtf16AsUtf8

std::string IcuUtf16ToUtf8(const std::vector<UChar>& units) {
  std::string out(units.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string UnitsAsBytes(const std::vector<UChar>& units, bool big_endian) {
  std::string bytes;
  for (UChar u : units) {
    // Shifting makes the result independent of the host's byte order: 0x4E2D gives 4E 2D in
    // big-endian and 2D 4E in little-endian.
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

struct Utf16Case {
  const char* name;
  std::vector<UChar> units;
  std::string utf8;
};

TEST(AppendUtf16AsUtf8, Cases) {
  const Utf16Case cases[] = {
      {"empty", {}, ""},
      {"ascii", {'a', 'b'}, "ab"},
      {"nul kept", {'a', 0, 'b'}, std::string("a\0b", 3)},
      {"two-byte and three-byte", {0xE9, 0x4E2D}, "\xC3\xA9\xE4\xB8\xAD"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone lead",
       {0xD800, 'a'},
       "\xEF\xBF\xBD"
       "a"},
      {"lone lead at end", {'a', 0xDBFF}, "a\xEF\xBF\xBD"},
      {"lone trail",
       {0xDC00, 'a'},
       "\xEF\xBF\xBD"
       "a"},
      {"trail then lead", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two leads then trail", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"noncharacter U+FFFE", {0xFFFE}, "\xEF\xBF\xBE"},
      {"byte order mark kept", {0xFEFF}, "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? " BE" : " LE"));
      std::string out = "prefix";
      AppendUtf16AsUtf8(Bytes(UnitsAsBytes(c.units, big_endian)), big_endian, out);
      EXPECT_EQ(out, "prefix" + c.utf8);
      // Checks the ICU helper against the hand-written answers too, since the random test below
      // relies on it.
      EXPECT_EQ(IcuUtf16ToUtf8(c.units), c.utf8);
    }
  }
}

TEST(AppendUtf16AsUtf8, OddLastByteIgnored) {
  std::string out;
  // The explicit length keeps the NUL: 61 00 is one little-endian 'a', and the third byte is left
  // without a partner.
  AppendUtf16AsUtf8(Bytes(std::string("a\0b", 3)), false, out);
  EXPECT_EQ(out, "a");
  out.clear();
  AppendUtf16AsUtf8(Bytes(std::string("\0a\0", 3)), true, out);
  EXPECT_EQ(out, "a");
  out.clear();
  AppendUtf16AsUtf8(Bytes(std::string("x")), false, out);
  EXPECT_EQ(out, "");
}

TEST(AppendUtf16AsUtf8, MatchesIcuOnRandomInput) {
  std::mt19937 rng(1201);
  auto pick = [&rng](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  for (int i = 0; i < 20000; ++i) {
    std::vector<UChar> units;
    const std::uint32_t n = pick(0, 1) ? pick(0, 20) : pick(0, 300);
    // A run or a pair may carry the list past n, so n is a lower bound on the length.
    while (units.size() < n) {
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:  // runs of ASCII, long enough for the eight-unit path
          for (std::uint32_t k = pick(1, 40); k > 0; --k)
            units.push_back(static_cast<UChar>(pick(0, 0x7F)));
          break;
        case 4:
          units.push_back(static_cast<UChar>(pick(0x80, 0x7FF)));
          break;
        case 5: {
          // This range includes the surrogates, so an unpaired one can come from here as well.
          auto u = static_cast<UChar>(pick(0x800, 0xFFFF));
          units.push_back(u);
          break;
        }
        case 6:
          // A lead stays lone unless the next unit happens to be a trail; ICU's answer covers both
          // outcomes.
          units.push_back(static_cast<UChar>(pick(0xD800, 0xDBFF)));
          break;
        case 7:
          units.push_back(static_cast<UChar>(pick(0xDC00, 0xDFFF)));
          break;
        default:
          units.push_back(static_cast<UChar>(pick(0xD800, 0xDBFF)));
          units.push_back(static_cast<UChar>(pick(0xDC00, 0xDFFF)));
      }
    }
    const std::string expected = IcuUtf16ToUtf8(units);
    for (bool big_endian : {false, true}) {
      std::string bytes = UnitsAsBytes(units, big_endian);
      // The expected text was made from the whole units alone, so the extra byte must leave no
      // trace in the output.
      if (pick(0, 3) == 0) bytes += static_cast<char>(pick(0, 255));  // an odd last byte
      std::string out;
      AppendUtf16AsUtf8(Bytes(bytes), big_endian, out);
      ASSERT_EQ(out, expected) << "case " << i << (big_endian ? " BE" : " LE");
      // Lone surrogates in the input must still give well-formed output.
      ASSERT_TRUE(IsWellFormedUtf8(Bytes(out)));
    }
  }
}

// Long input is checked in blocks: a character across a block's end, at
// every offset, stays well-formed, and one ill-formed byte anywhere, or a
// run of four continuation bytes at a block's end, is still found.
TEST(Utf8Check, LongInputAcrossBlocks) {
  const std::size_t kBlock = 64 * 1024;
  for (const std::string character : {"\xC3\x9F", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string text(kBlock - shift, 'a');
      while (text.size() < 3 * kBlock) text += character;
      SCOPED_TRACE(character.size() * 10 + shift);
      EXPECT_TRUE(IsWellFormedUtf8(Bytes(text)));
      for (const std::size_t at : {std::size_t{5}, kBlock - shift, kBlock + 1, text.size() - 1}) {
        std::string spoiled = text;
        spoiled[at] = '\xFF';
        EXPECT_FALSE(IsWellFormedUtf8(Bytes(spoiled))) << at;
      }
    }
  }
  std::string four(kBlock - 2, 'a');
  four += "\x80\x80\x80\x80";
  four += std::string(kBlock, 'a');
  EXPECT_FALSE(IsWellFormedUtf8(Bytes(four)));
}

}  // namespace
}  // namespace loomfold::utf
