// Decode and Encode against ICU's own conversion on seeded random input:
// every shortcut the converters take must give ICU's output, byte for byte,
// but for one deliberate difference (see Icu::Encode).
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/internal/codepage_icu.h"
#include "platform/internal/codepage_tables.h"
#include "platform/cpu.h"
#include "tests/support/utf8_build.h"
// The encoding table's vector loops, to be run one by one.
#if defined(__x86_64__)
#include "platform/internal/codepage_kernels_x86.h"
#else
#include "platform/internal/codepage_kernels_scalar.h"
#endif

namespace loomfold {
namespace {

using CodePageCase = CodePageTable;
// Must stay above kKernelCases, which copies entries out of it by index: objects in one source
// file are initialised in the order of their definitions.
const std::span<const CodePageCase> kCases = SupportedCodePages();

// UTF-8 and the two byte orders of UTF-16. These can write every character, so the search for
// characters that ICU skips is not run for them.
bool IsUnicode(unsigned cp) { return cp == 65001 || cp == 1200 || cp == 1201; }

class Icu {
 public:
  explicit Icu(const CodePageCase& c) : code_page_(c.code_page) {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(c.icu_name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ucnv_setFallback(cnv_, true);
    if (!IsUnicode(code_page_) || code_page_ == 65001) {
      status = U_ZERO_ERROR;
      ucnv_setSubstChars(cnv_, "?", 1, &status);
    }
    // GB18030 has bytes for every code point: nothing is substituted.
    if (!IsUnicode(code_page_) && code_page_ != 54936) FindSkippedCharacters();
  }
  ~Icu() { ucnv_close(cnv_); }

  std::string Decode(std::string bytes) {
    // Clears the lowest bit of the size, so an odd last byte of UTF-16 is dropped: 5 bytes become
    // 4. The converters give nothing for such a byte, while ICU would treat it as a truncated
    // character.
    if (code_page_ == 1200 || code_page_ == 1201) bytes.resize(bytes.size() & ~std::size_t{1});
    ucnv_reset(cnv_);
    UErrorCode status = U_ZERO_ERROR;
    // Two units a byte and eight to spare, so that even an empty input has a buffer. If it were
    // too small, ICU would report an overflow as a failure status, which the check below catches.
    std::u16string units(bytes.size() * 2 + 8, u'\0');
    const int32_t n = ucnv_toUChars(cnv_, reinterpret_cast<UChar*>(units.data()),
                                    static_cast<int32_t>(units.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    units.resize(static_cast<std::size_t>(n));
    return ToUtf8(units);
  }

  // ICU's encoding, with one exception: ICU's substitution skips a
  // default-ignorable character that the code page lacks (U+FEFF, U+200B,
  // ...), where the converters write the default character so that saving
  // drops nothing. Such a character is handed to ICU as U+FFFF, which no
  // code page has and which ICU does substitute.
  std::string Encode(const std::string& utf8) {
    ucnv_reset(cnv_);
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never takes more units than UTF-8 takes bytes: a character of one to three bytes is
    // one unit, one of four bytes is two, and an ill-formed sequence becomes the single unit
    // U+FFFD.
    std::u16string units(utf8.size() + 8, u'\0');
    int32_t n = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                         &n, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    units.resize(static_cast<std::size_t>(n));
    if (!skipped_.empty()) units = WithoutSkippedCharacters(units);
    // The length is read again because the replacement can shorten the text: a skipped character
    // above U+FFFF, such as U+E0100, takes two units before it and one after.
    n = static_cast<int32_t>(units.size());
    std::string bytes(static_cast<std::size_t>(n) * 4 + 8, '\0');
    const int32_t m = ucnv_fromUChars(cnv_, bytes.data(), static_cast<int32_t>(bytes.size()),
                                      reinterpret_cast<const UChar*>(units.data()), n, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    bytes.resize(static_cast<std::size_t>(m));
    return bytes;
  }

  // One unit gives at most three bytes, and a surrogate pair gives four for two units, so three
  // bytes a unit is enough. An unpaired surrogate comes out as U+FFFD, which is also three bytes.
  static std::string ToUtf8(const std::u16string& units) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(units.size() * 3 + 8, '\0');
    int32_t n = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n,
                       reinterpret_cast<const UChar*>(units.data()),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

 private:
  // Encodes a single code point with the settings of the constructor. An empty result means that
  // ICU skipped the character; one that the page lacks but ICU does substitute gives "?".
  std::string EncodeAlone(UChar32 c) {
    UChar unit[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(unit, length, c);
    ucnv_reset(cnv_);
    UErrorCode status = U_ZERO_ERROR;
    char bytes[16];
    const int32_t m = ucnv_fromUChars(cnv_, bytes, 16, unit, length, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return std::string(bytes, static_cast<std::size_t>(m));
  }

  // The default-ignorable characters that ICU's substitution skips here.
  void FindSkippedCharacters() {
    // Encode() relies on this: U+FFFF must come out as "?" for the replacement to work. A failed
    // ASSERT only leaves this function, so the constructor still finishes, with skipped_ empty.
    ASSERT_EQ(EncodeAlone(0xFFFF), "?");
    UErrorCode status = U_ZERO_ERROR;
    USet* ignorable = uset_openEmpty();
    uset_applyIntPropertyValue(ignorable, UCHAR_DEFAULT_IGNORABLE_CODE_POINT, 1, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // The set is read as ranges, with both ends included, which is why the inner loop runs up to
    // and including last.
    for (int32_t i = 0; i < uset_getRangeCount(ignorable); ++i) {
      UChar32 first, last;
      uset_getItem(ignorable, i, &first, &last, nullptr, 0, &status);
      for (UChar32 c = first; c <= last; ++c) {
        // Only characters with no output at all are kept. One that the page does have, as 1255 has
        // U+200E, encodes to a byte and must reach ICU unchanged in Encode().
        if (EncodeAlone(c).empty()) skipped_.insert(c);
      }
    }
    uset_close(ignorable);
    // These two are expected to be skipped on every page searched here. If ICU changes that, the
    // special case in Encode() has lost its reason, and this check says so.
    EXPECT_TRUE(skipped_.count(0xFEFF) && skipped_.count(0x200B)) << "ICU no longer skips them";
  }

  // Puts U+FFFF in the place of each skipped character instead of taking it out, so ICU writes one
  // "?" for each and the rest of the text stays in order.
  std::u16string WithoutSkippedCharacters(const std::u16string& units) const {
    std::u16string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size();) {
      UChar32 c;
      // U16_NEXT moves i on by one unit, or by two for a surrogate pair, so the loop has no step
      // of its own. Pairs must be joined before the lookup, since skipped_ holds whole code
      // points.
      U16_NEXT(units.data(), i, units.size(), c);
      if (skipped_.count(c)) {
        out += u'\uFFFF';
      } else if (c <= 0xFFFF) {
        out += static_cast<char16_t>(c);
      } else {
        out += static_cast<char16_t>(U16_LEAD(c));
        out += static_cast<char16_t>(U16_TRAIL(c));
      }
    }
    return out;
  }

  unsigned code_page_;
  UConverter* cnv_ = nullptr;
  // Stays empty for the Unicode pages, and Encode() then passes its units to ICU untouched.
  std::set<UChar32> skipped_;
};

// The loop variable is unsigned, as a negative char shifted right would index before the start of
// digits. Each byte is followed by a space: "\xC4\xE3" gives "C4 E3 ".
std::string Hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Where two outputs part, with a little context, for a failure message.
std::string FirstDifference(std::string_view got, std::string_view expected) {
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  // Shows up to 8 bytes before the difference and 24 in all: a difference at byte 20 prints from
  // byte 12. Since from is never beyond i, and i is never beyond either size, substr() cannot
  // throw, even where one output is just the start of the other.
  const std::size_t from = i < 8 ? 0 : i - 8;
  std::string out = "first difference at byte " + std::to_string(i) + " of " +
                    std::to_string(got.size()) + " / " + std::to_string(expected.size());
  out += "\n  got:      " + Hex(got.substr(from, 24));
  out += "\n  expected: " + Hex(expected.substr(from, 24));
  return out;
}

void AppendUtf8(char32_t c, std::string& out) { testing::AppendCodePoint(out, c); }

// Text as a user might have it, with every kind of damage mixed in.
std::string RandomText(std::mt19937& rng, std::size_t length) {
  // The length is a lower bound, since the last piece added may run past it. The number k shares
  // out the kinds in percent: 30 for printable ASCII, 32 for CJK, and so on down to 2 for the last
  // branch.
  std::string s;
  std::uniform_int_distribution<int> kind(0, 99);
  while (s.size() < length) {
    const int k = kind(rng);
    if (k < 30) {
      // The sum runs from 0x20 to 0x7E, which is all of printable ASCII.
      s += static_cast<char>(0x20 + rng() % 0x5F);
    } else if (k < 33) {
      // Indexing the literal makes the zero one of four equal choices, and adding a char rather
      // than a C string keeps it in the text.
      s += "\r\n\0\t"[rng() % 4];
    } else if (k < 65) {
      AppendUtf8(static_cast<char32_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00)), s);  // CJK
    } else if (k < 75) {
      AppendUtf8(static_cast<char32_t>(0x80 + rng() % 0x780), s);  // Latin, Greek, Cyrillic...
    } else if (k < 85) {
      char32_t c = static_cast<char32_t>(0x800 + rng() % (0x10000 - 0x800));
      // The low 11 bits of a surrogate move it into U+E000 to U+E7FF: 0xD805 becomes 0xE005.
      // Encoded surrogates have a branch of their own below, so this one stays well-formed.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000 + (c & 0x7FF);  // private use, CJK symbols, ...
      AppendUtf8(c, s);
    } else if (k < 88) {
      AppendUtf8(static_cast<char32_t>(0x10000 + rng() % 0x100000), s);
    } else if (k < 92) {
      s += static_cast<char>(0x80 + rng() % 0x80);  // a stray byte
    } else if (k < 94) {
      AppendUtf8(static_cast<char32_t>(0xD800 + rng() % 0x800), s);  // an encoded surrogate
    } else if (k < 96) {
      std::string c;
      // The range ends at U+C7FF, below the surrogates, so c is a valid sequence of three bytes,
      // and the cut keeps its first one or two.
      AppendUtf8(static_cast<char32_t>(0x800 + rng() % 0xC000), c);
      s += c.substr(0, 1 + rng() % (c.size() - 1));  // cut off
    } else if (k < 98) {
      const char* overlong[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80",
                                "\xF8\x88\x80\x80\x80", "\xFE", "\xFF"};
      s += overlong[rng() % std::size(overlong)];
    } else {
      // U+FFF0 to U+FFFF, which takes in U+FFFD, the mark of ill-formed input, and U+FFFF, which
      // Icu::Encode puts in for skipped characters.
      AppendUtf8(static_cast<char32_t>(0xFFF0 + rng() % 0x10), s);
    }
  }
  return s;
}

// Bytes of a code page: mostly well-formed text of it, then damaged.
std::string RandomBytes(std::mt19937& rng, Icu& icu, std::size_t length) {
  std::string bytes;
  // Two of the four values fall to the default, so about half of the inputs are encoded text, and
  // a quarter each are the two kinds of noise.
  switch (rng() % 4) {
    case 0:  // any bytes
      while (bytes.size() < length) bytes += static_cast<char>(rng());
      break;
    case 1:  // high bytes only: long runs of lead and trail bytes
      while (bytes.size() < length) bytes += static_cast<char>(0x80 | rng());
      break;
    default: {  // encoded text with damage
      bytes = icu.Encode(RandomText(rng, length));
      // Zero to seven single-byte changes, so some inputs stay whole. An empty text gets none,
      // because the position below is taken modulo its size.
      const std::size_t damage = bytes.empty() ? 0 : rng() % 8;
      for (std::size_t i = 0; i < damage; ++i) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 3) {
          case 0: bytes[at] = static_cast<char>(rng()); break;
          case 1: bytes.erase(at, 1); break;
          default: bytes.insert(at, 1, static_cast<char>(0x80 | rng())); break;
        }
        // An erase may have taken the last byte, and the next round would then divide by zero.
        // This break stands outside the inner switch, so it ends the damage loop.
        if (bytes.empty()) break;
      }
      if (rng() % 4 == 0 && !bytes.empty()) bytes.pop_back();  // may cut the last character
    }
  }
  return bytes;
}

class AgainstIcu : public ::testing::TestWithParam<CodePageCase> {};

// Each first byte is tried alone and then before all 256 second bytes, joined into one input of
// 512 bytes. Where a second byte is not taken as a trail byte, the reading shifts by one, and both
// sides have to fall back into step in the same way.
TEST_P(AgainstIcu, DecodeOfEverySingleByteAndPair) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  for (int a = 0; a < 256; ++a) {
    std::string one(1, static_cast<char>(a));
    std::string got;
    converter.Decode(one, got);
    ASSERT_EQ(Hex(got), Hex(icu.Decode(one))) << "byte " << Hex(one);
    std::string pairs;
    for (int b = 0; b < 256; ++b) {
      pairs += static_cast<char>(a);
      pairs += static_cast<char>(b);
    }
    // Decode() appends to its output, so the result of the single byte has to go first.
    got.clear();
    converter.Decode(pairs, got);
    const std::string expected = icu.Decode(pairs);
    ASSERT_TRUE(got == expected) << "lead " << Hex(one) << ", " << FirstDifference(got, expected);
  }
}

TEST_P(AgainstIcu, DecodeRandomInput) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  // A fixed seed for each code page makes a failing round come back on the next run, while the
  // pages get different inputs.
  std::mt19937 rng(20240601u + GetParam().code_page);
  for (int round = 0; round < 400; ++round) {
    // 300 short inputs, up to 63 bytes, put the beginning and end of the data close together; the
    // 100 after them ask for up to 69999 bytes, to reach the code for long runs.
    const std::size_t length = round < 300 ? rng() % 64 : rng() % 70000;
    const std::string bytes = RandomBytes(rng, icu, length);
    // The text already in got must survive, which shows that the converter appends and does not
    // count its output from the start of the string.
    std::string got = "prefix";
    converter.Decode(bytes, got);
    const std::string expected = "prefix" + icu.Decode(bytes);
    ASSERT_TRUE(got == expected) << "round " << round << ", " << FirstDifference(got, expected);
  }
}

TEST_P(AgainstIcu, EncodeRandomInput) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  std::mt19937 rng(19700101u + GetParam().code_page);
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = round < 300 ? rng() % 64 : rng() % 70000;
    const std::string text = RandomText(rng, length);
    std::string got = "prefix";
    converter.Encode(text, got);
    const std::string expected = "prefix" + icu.Encode(text);
    ASSERT_TRUE(got == expected) << "round " << round << ", " << FirstDifference(got, expected);
  }
}

TEST_P(AgainstIcu, EncodeEveryCodePoint) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  std::string text;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    AppendUtf8(c, text);
    // The extra "a" after each multiple of seven breaks the long stretches of one script, so that
    // one-byte and longer sequences keep alternating through the whole range.
    if (c % 7 == 0) text += 'a';
  }
  std::string got;
  converter.Encode(text, got);
  const std::string expected = icu.Encode(text);
  EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
}

// Long runs of one script with a single odd character or byte at each offset:
// where a shortcut takes many characters at a time, a stop in the middle of
// a group must not change the output.
TEST_P(AgainstIcu, RunsWithOneOddCharacterAtEveryOffset) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  // The zero is built with a count, since a string made from a plain literal would end before it.
  // A cut-off sequence here is followed by whatever the split of the run leaves next, a lead byte
  // or a trail byte.
  const std::string odd_text[] = {"a", "\xC3\xA9", "\u0E01", "\u20AC", "\uFFFD", "😀", "\xE4\xB8",
                                  "\xE0\x80\xAF", "\xE0\x82\xB7", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xFF", "\x80",
                                  std::string(1, '\0'), "\r\n"};
  std::string run;
  // 40 characters from U+4E00 to U+806D, each of three bytes, so run is 120 bytes long and the
  // loop below tries 121 positions. Two out of three of them split a character.
  for (int i = 0; i < 40; ++i) AppendUtf8(static_cast<char32_t>(0x4E00 + i * 331), run);
  for (const std::string& odd : odd_text) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      const std::string text = run.substr(0, at) + odd + run.substr(at) + run;
      std::string got;
      converter.Encode(text, got);
      const std::string expected = icu.Encode(text);
      ASSERT_TRUE(got == expected) << Hex(odd) << " at " << at << ", "
                                   << FirstDifference(got, expected);
    }
  }
  // Encoded by ICU, so the bytes are well-formed for the page under test: on 936 the 80 characters
  // take two bytes each, which makes 161 positions for the odd byte.
  const std::string bytes_run = icu.Encode(run + run);
  for (const std::string& odd : {std::string("\x81"), std::string("\xFF"), std::string("\x80"),
                                 std::string("a"), std::string("\x81\x30"), std::string(1, '\0')}) {
    for (std::size_t at = 0; at <= bytes_run.size(); ++at) {
      const std::string bytes = bytes_run.substr(0, at) + odd + bytes_run.substr(at);
      std::string got;
      converter.Decode(bytes, got);
      const std::string expected = icu.Decode(bytes);
      ASSERT_TRUE(got == expected) << Hex(odd) << " at " << at << ", "
                                   << FirstDifference(got, expected);
    }
  }
}

// A text encoded in pieces is the whole text encoded, byte for byte, however
// the pieces fall: inside a character, a supplementary one, an ill-formed
// sequence or a run of stray bytes.
TEST_P(AgainstIcu, EncodeInPiecesIsTheWholeEncoding) {
  Icu icu(GetParam());
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  std::mt19937 rng(4096u + GetParam().code_page);
  for (int round = 0; round < 60; ++round) {
    const std::string text = RandomText(rng, round < 40 ? rng() % 3000 : 20000 + rng() % 20000);
    // Every tenth round asks for pieces of 1 to 4 bytes, which may be smaller than one character;
    // the others ask for 4 to 703.
    const std::size_t piece_size = round % 10 == 0 ? 1 + rng() % 4 : 4 + rng() % 700;
    std::string whole;
    converter.Encode(text, whole);
    std::string pieces;
    std::vector<std::size_t> done;
    // The callback gets the encoded bytes of one piece and the number of text bytes finished so
    // far, counted from the start of the text. Returning true asks for the next piece.
    const bool complete = converter.EncodeInPieces(
        text, piece_size, [&](std::string_view bytes, std::size_t text_done) {
          pieces += bytes;
          done.push_back(text_done);
          return true;
        });
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece_size));
    EXPECT_TRUE(complete);
    ASSERT_TRUE(pieces == whole) << FirstDifference(pieces, whole);
    ASSERT_TRUE(whole == icu.Encode(text)) << FirstDifference(whole, icu.Encode(text));
    // Every piece takes some text, none more than asked, and the last ends the text.
    std::size_t before = 0;
    for (const std::size_t d : done) {
      ASSERT_GT(d, before);
      // A character can take four bytes, so a piece may grow to that even when fewer were asked
      // for; with a size of 1 it could otherwise never hold an emoji.
      ASSERT_LE(d - before, std::max<std::size_t>(piece_size, 4));
      before = d;
    }
    EXPECT_EQ(before, text.size());
    // An empty text must not call the sink at all, and any other text must call it at least once.
    EXPECT_EQ(done.empty(), text.empty());
  }
}

TEST_P(AgainstIcu, EncodeInPiecesStopsWhenTheSinkRefuses) {
  const auto& converter = CodePageConverter::For(GetParam().code_page);
  const std::string text(1000, 'a');
  int calls = 0;
  // A thousand bytes in pieces of at most 100 would need ten calls or more. The sink refuses on
  // the third, so the count shows that nothing is delivered after a refusal, and the false result
  // reports it.
  EXPECT_FALSE(converter.EncodeInPieces(text, 100, [&](std::string_view, std::size_t) {
    return ++calls < 3;
  }));
  EXPECT_EQ(calls, 3);
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, AgainstIcu, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodePageCase>& param_info) {
                           return "cp" + std::to_string(param_info.param.code_page);
                         });

// Each conversion loop the processor can run, against ICU: the vector loops
// where they take many characters at a time, and the plain one that takes
// over on processors without them.
struct KernelCase {
  std::optional<cpu::Level> level;  // none: the level this processor runs
  const char* name;
  CodePageCase code_page;
};

// The entries are picked by position, so the order of SupportedCodePages() decides which pages run
// here. Name and code page together form the test's name, so no pair may occur twice.
const KernelCase kKernelCases[] = {
    {std::nullopt, "best", kCases[2]},          {cpu::Level::kSsse3, "ssse3", kCases[2]},
    {cpu::Level::kBaseline, "plain", kCases[2]}, {std::nullopt, "best", kCases[1]},
    {cpu::Level::kBaseline, "plain", kCases[1]}, {std::nullopt, "best", kCases[4]},
    {cpu::Level::kBaseline, "plain", kCases[4]}, {cpu::Level::kBaseline, "plain", kCases[7]},
};

class EachKernel : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    const std::optional<cpu::Level> level = GetParam().level;
    // Counts on the levels being ordered from the weakest up. GTEST_SKIP returns from SetUp()
    // before an override is made, and the test body is then not run.
    if (level && *level > cpu::DetectedLevel()) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " loop";
    }
    if (level) level_.emplace(*level);
  }
  void TearDown() override { level_.reset(); }

 private:
  // Holds a value only between SetUp() and TearDown(), and only for a case that names a level; the
  // "best" cases leave it empty.
  std::optional<cpu::ScopedLevelOverride> level_;
};

TEST_P(EachKernel, EncodeAndDecodeRandomInput) {
  Icu icu(GetParam().code_page);
  const auto& converter = CodePageConverter::For(GetParam().code_page.code_page);
  // The level has no part in the seed, so all loops tried on one code page get the same texts and
  // bytes, and a failure in just one of them points at that loop.
  std::mt19937 rng(777u + GetParam().code_page.code_page);
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = round < 200 ? rng() % 100 : rng() % 20000;
    const std::string text = RandomText(rng, length);
    std::string got;
    converter.Encode(text, got);
    std::string expected = icu.Encode(text);
    ASSERT_TRUE(got == expected) << "encode round " << round << ", "
                                 << FirstDifference(got, expected);
    const std::string bytes = RandomBytes(rng, icu, length);
    got.clear();
    converter.Decode(bytes, got);
    expected = icu.Decode(bytes);
    ASSERT_TRUE(got == expected) << "decode round " << round << ", "
                                 << FirstDifference(got, expected);
  }
}

// Text that ends a few bytes after an odd character, for every length of the
// run before it: the loops stop short of the end of the input, and a group of
// characters may end exactly there.
TEST_P(EachKernel, EncodeNearTheEndOfTheInput) {
  Icu icu(GetParam().code_page);
  const auto& converter = CodePageConverter::For(GetParam().code_page.code_page);
  // The empty string leaves the run unbroken up to its end. The last entry is written as two
  // literals because a hex escape would take the "b" as one more digit.
  const std::string odd_text[] = {"", "a", "\xC3\xA9", "\xE4\xB8", "\xED\xA0\x80", "\xE0\xA0\x80",
                                  "\xEF\xBF\xBF", "\xFF", "😀", "a\xE4\xB8\x80" "b"};
  for (const std::string& odd : odd_text) {
    // Zero to two ASCII bytes in front move the three-byte characters through all their positions
    // relative to the start of the input.
    for (int ascii = 0; ascii < 3; ++ascii) {
      std::string run(static_cast<std::size_t>(ascii), 'x');
      for (int i = 0; i < 24; ++i) {
        for (const std::string& tail : {std::string(), std::string("z"), std::string("\xE4\xB8\x80")}) {
          const std::string text = run + odd + tail;
          std::string got;
          converter.Encode(text, got);
          const std::string expected = icu.Encode(text);
          ASSERT_TRUE(got == expected) << Hex(text) << ", " << FirstDifference(got, expected);
        }
        // Added after the checks, so the lengths tried run from no character up to 23.
        AppendUtf8(static_cast<char32_t>(0x4E00 + i * 977), run);
      }
    }
  }
}

// Long runs shifted by one byte at a time, so that characters of three bytes
// straddle every boundary where the loops cut the input into pieces, with
// ASCII and odd characters here and there.
TEST_P(EachKernel, EncodeLongRunsAtEveryPhase) {
  Icu icu(GetParam().code_page);
  const auto& converter = CodePageConverter::For(GetParam().code_page.code_page);
  std::mt19937 rng(42);
  std::string run;
  while (run.size() < 9000) {
    const auto length = static_cast<unsigned>(1 + rng() % 60);
    for (unsigned i = 0; i < length; ++i) {
      AppendUtf8(static_cast<char32_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00)), run);
    }
    switch (rng() % 5) {
      case 0: run += " 1.0 "; break;
      case 1: AppendUtf8(0x3002, run); run += "\r\n"; break;
      case 2: AppendUtf8(static_cast<char32_t>(0x80 + rng() % 0x780), run); break;
      case 3: AppendUtf8(0xFF0C, run); break;
      default: run += std::string(1 + rng() % 40, 'w'); break;
    }
  }
  // Shifts of 0 to 39 bytes take the same run through every offset within a block of 32 bytes,
  // whichever of the three bytes of a character falls on the edge.
  for (std::size_t shift = 0; shift < 40; ++shift) {
    const std::string text = std::string(shift, 'a') + run;
    std::string got = "prefix";
    converter.Encode(text, got);
    const std::string expected = "prefix" + icu.Encode(text);
    ASSERT_TRUE(got == expected) << "shift " << shift << ", " << FirstDifference(got, expected);
  }
}

// Each vector loop of the encoding on its own, whatever the level in force
// (the AVX2 loop where AVX-512 takes over, too): from every phase of the
// 64-byte turns, and told to stop soon or not at all, the bytes it gives are
// ICU's for the text it took, and it stops between characters, so that ICU's
// bytes for the rest complete ICU's bytes for the whole.
using EncodeLoop = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, std::size_t,
                                   char*&, const std::uint16_t*, bool);

// The SSSE3 and AVX2 loops, which copy ASCII, as EncodeLoops takes them.
std::size_t EncodeRunSsse3(const unsigned char* s, std::size_t p, std::size_t limit, std::size_t n,
                           char*& d, const std::uint16_t* table, bool) {
  return codepage::EncodeRunSsse3(s, p, limit, n, d, table);
}

std::size_t EncodeRunAvx2(const unsigned char* s, std::size_t p, std::size_t limit, std::size_t n,
                          char*& d, const std::uint16_t* table, bool) {
  return codepage::EncodeRunAvx2(s, p, limit, n, d, table);
}

TEST(EncodeLoops, EachTakesOnlyWhatIcuGivesAndStopsBetweenCharacters) {
  struct LoopCase {
    const char* name;
    bool runs;
    bool needs_ascii_as_itself;
    EncodeLoop loop;
  };
  const LoopCase loops[] = {
      {"ssse3", cpu::DetectedLevel() >= cpu::Level::kSsse3, true, EncodeRunSsse3},
      {"avx2", cpu::DetectedLevel() >= cpu::Level::kAvx2, true, EncodeRunAvx2},
      {"avx512", codepage::CanRunAvx512Encode(), false, codepage::EncodeRunAvx512},
  };
  std::mt19937 rng(6464);
  std::vector<std::string> texts;
  std::string clean;  // ideographs, ASCII, Cyrillic and full-width signs, as text has them
  while (clean.size() < 700) {
    for (std::size_t i = 0, length = 1 + rng() % 30; i < length; ++i) {
      AppendUtf8(static_cast<char32_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00)), clean);
    }
    const auto separator = rng() % 4;
    if (separator == 0) clean += " Loomfold 1.0 ";
    if (separator == 1) {
      AppendUtf8(0x3002, clean);
      clean += "\r\n";
    }
    for (int i = 0; separator == 2 && i < 5; ++i) {
      AppendUtf8(static_cast<char32_t>(0x430 + rng() % 32), clean);
    }
    if (separator == 3) AppendUtf8(0xFF0C, clean);
  }
  texts.push_back(clean);
  texts.push_back(std::string(100, 'x') + "\xE4\xB8" + std::string(100, 'y') +
                  std::string(1, '\0') + std::string(100, 'z'));
  for (int i = 0; i < 3; ++i) texts.push_back(RandomText(rng, 700));
  for (const unsigned code_page : {936u, 932u, 949u, 1251u, 54936u}) {
    const CodePageCase* page = nullptr;
    for (const CodePageCase& c : kCases) {
      if (c.code_page == code_page) page = &c;
    }
    ASSERT_NE(page, nullptr);
    Icu icu(*page);
    const codepage::ConverterPtr prototype = codepage::OpenConverter(page->icu_name, false);
    codepage::Tables tables;
    ASSERT_TRUE(tables.Build(prototype.get(), code_page == 54936)) << code_page;
    for (const LoopCase& loop : loops) {
      if (!loop.runs || (loop.needs_ascii_as_itself && !tables.ascii_encodes_as_itself)) continue;
      for (const std::string& text : texts) {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        std::string buffer(2 * text.size() + 256, '\0');
        for (std::size_t p = 0; p < 140; ++p) {
          if ((s[p] & 0xC0) == 0x80) continue;  // inside a character, or a stray byte
          for (const std::size_t limit : {p + 1, p + 64, p + 65, p + 130, text.size()}) {
            char* d = buffer.data();
            const std::size_t q = loop.loop(s, p, std::min(limit, text.size()), text.size(), d,
                                            tables.encoded.get(), tables.ascii_encodes_as_itself);
            SCOPED_TRACE(std::string(loop.name) + " cp" + std::to_string(code_page) + " from " +
                         std::to_string(p) + " to " + std::to_string(limit) + ", took " +
                         std::to_string(q - p) + ": " + Hex(text.substr(p, 24)));
            ASSERT_GE(q, p);
            ASSERT_LE(q, text.size());
            const std::string taken = icu.Encode(text.substr(p, q - p));
            const std::string got(buffer.data(), static_cast<std::size_t>(d - buffer.data()));
            ASSERT_TRUE(got == taken) << FirstDifference(got, taken);
            ASSERT_TRUE(taken + icu.Encode(text.substr(q)) == icu.Encode(text.substr(p)))
                << "stopped inside a character";
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, EachKernel, ::testing::ValuesIn(kKernelCases),
                         [](const ::testing::TestParamInfo<KernelCase>& param_info) {
                           return std::string(param_info.param.name) + "_cp" +
                                  std::to_string(param_info.param.code_page.code_page);
                         });

}  // namespace
}  // namespace loomfold
