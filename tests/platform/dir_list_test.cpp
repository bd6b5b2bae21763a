#include "platform/dir_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/internal/syscalls.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::TempDir;

TEST(WildcardMatch, Table) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Row rows[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "a.Txt", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "文件.txt", true},
      {"*.txt", "\xCE\xC4\xBC\xFE.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"*.txt", "a.tx", false},
      {"*.txt", "", false},
      {"*.TXT", "a.txt", true},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a文c", true},          // "?" is one character, not one byte
      {"a?c", "a\xFF" "c", true},     // an invalid byte counts as one character
      {"a??c", "a文c", false},
      {"?", "\xF0\x9F\x98\x80", true},
      {"*a*b", "xaybzb", true},
      {"*a*b", "xaybzc", false},
      {"**.txt", "a.txt", true},
      {"*.t?t", "a.TXT", true},
      {"文*.txt", "文件.txt", true},
      {"文*.txt", "件.txt", false},
      {"é*", "É", false},             // only ASCII letters ignore case
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.match);
  }
}

TEST(NtfsNameLess, OrdersByUpperCasedUtf16Units) {
  // Each row: a sorts strictly before b.
  struct Row {
    const char* a;
    const char* b;
  };
  const Row rows[] = {
      {"A.txt", "b.txt"},
      {"b.txt", "C.txt"},
      {"a10.txt", "a2.txt"},
      {"A.txt", "a10.txt"},       // '.' before '1'
      {"aZ", "a_b"},              // upper-cased: 'Z' (5A) before '_' (5F)
      {"a", "a.txt"},             // a prefix first
      {"éa", "Éb"},               // é upper-cases to É
      {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"},  // U+1F600 (D83D DE00) before U+FF21: UTF-16 units, not code points
      {"A.txt", "a.txt"},         // equal keys: raw bytes decide
      {"\xEF\xBF\xBD", "\xFF"},   // equal keys: the well-formed name first
      {"z", "\xFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " < " + row.b);
    EXPECT_TRUE(NtfsNameLess(row.a, row.b));
    EXPECT_FALSE(NtfsNameLess(row.b, row.a));
  }
  EXPECT_FALSE(NtfsNameLess("a.txt", "a.txt"));
}

TEST(NtfsNameLess, IsAStrictTotalOrder) {
  std::vector<std::string> names = {"a", "A", "b", "B", "_", "a_", "aZ", "é", "É", "\xFF", "\xEF\xBF\xBD",
                                    "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "a10", "a2", "", "\xC3", "ß"};
  for (const auto& a : names) {
    for (const auto& b : names) {
      SCOPED_TRACE(a + " vs " + b);
      if (a == b) {
        EXPECT_FALSE(NtfsNameLess(a, b));
      } else {
        EXPECT_NE(NtfsNameLess(a, b), NtfsNameLess(b, a));
      }
      for (const auto& c : names) {
        if (NtfsNameLess(a, b) && NtfsNameLess(b, c)) {
          EXPECT_TRUE(NtfsNameLess(a, c)) << c;
        }
      }
    }
  }
}

// Each row: a sorts strictly before b by name and by natural order, or in
// the other order by name than naturally.
TEST(NaturalNameLess, OrdersDigitRunsByValueAndFallsBackToNames) {
  struct Row {
    const char* a;  // first naturally
    const char* b;
    bool name_agrees;  // NtfsNameLess puts a first too
  };
  const std::string long_run(300, '9');
  const std::string longer_run = "1" + std::string(300, '0');
  const Row rows[] = {
      {"第2章.txt", "第10章.txt", false},
      {"第9章.txt", "第12章.txt", false},
      {"第1章.txt", "第1节.txt", true},  // equal numbers: the text after them decides
      {"9.txt", "10.txt", false},
      {"a.txt", "a1.txt", true},    // a prefix first
      {"a01.txt", "a1.txt", true},  // equal values: by name, so "0" before "1"
      {"a0.txt", "a00.txt", true},  // ... for zero too: "." before "0"
      {"a01.txt", "a2.txt", true},
      {"a007b.txt", "a7c.txt", true},
      {"第２章.txt", "第10章.txt", false},  // full-width digits by value
      {"第10章.txt", "第１１章.txt", true},
      {"第2章.txt", "第２章.txt", true},  // same value: by name, ASCII before full-width
      {"x1２.txt", "x13.txt", false},     // a run may mix both kinds
      {"A2.txt", "a10.txt", false},       // case is ignored, as by name
      {"a10.txt", "B1.txt", true},
      {"Z.txt", "z1.txt", true},
      {"a-1.txt", "a1.txt", true},  // a run sorts where a digit would
      {"a1.txt", "aa.txt", true},
      {"第二章.txt", "第十章.txt", true},  // Chinese numerals are text: 二 (4E8C) before 十 (5341)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " < " + row.b);
    EXPECT_TRUE(NaturalNameLess(row.a, row.b));
    EXPECT_FALSE(NaturalNameLess(row.b, row.a));
    EXPECT_EQ(NtfsNameLess(row.a, row.b), row.name_agrees);
  }
  // Runs longer than any integer.
  EXPECT_TRUE(NaturalNameLess("v" + long_run + ".txt", "v" + longer_run + ".txt"));
  EXPECT_TRUE(NaturalNameLess("v" + long_run + "8.txt", "v" + long_run + "9.txt"));
  // A tie, by name.
  EXPECT_TRUE(NaturalNameLess("v000" + long_run + ".txt", "v" + long_run + ".txt"));
  EXPECT_FALSE(NaturalNameLess("v" + longer_run, "v" + long_run));
  EXPECT_FALSE(NaturalNameLess("a1.txt", "a1.txt"));
}

TEST(NaturalNameLess, IsAStrictTotalOrder) {
  const std::vector<std::string> names = {
      "a",   "A",    "a1",   "a01",       "a001",  "a2",     "a10",    "a１", "a０1",
      "a1b", "a01b", "1",    "01",        "",      "0",      "00",     "a0",  "a-",
      "a.",  "b",    "\xFF", "a\xFF\x31", "第1章", "第１章", "第10章", "ß"};
  for (const auto& a : names) {
    for (const auto& b : names) {
      SCOPED_TRACE(a + " vs " + b);
      if (a == b) {
        EXPECT_FALSE(NaturalNameLess(a, b));
      } else {
        EXPECT_NE(NaturalNameLess(a, b), NaturalNameLess(b, a));
      }
      for (const auto& c : names) {
        if (NaturalNameLess(a, b) && NaturalNameLess(b, c)) {
          EXPECT_TRUE(NaturalNameLess(a, c)) << c;
        }
      }
    }
  }
}

// The order and the wildcards spelled out the slow way, one ICU call and one
// std::u16string or character list per name, to check the listing's faster
// paths (ASCII without ICU, keys compared as bytes, a "*" + ASCII mask as a
// suffix test) against.
namespace reference {

struct Key {
  std::u16string units;
  bool well_formed = true;
};

Key KeyOf(std::string_view name) {
  Key key;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      key.well_formed = false;
      c = 0xFFFD;
    }
    if (c > 0xFFFF) {
      key.units += static_cast<char16_t>(U16_LEAD(c));
      key.units += static_cast<char16_t>(U16_TRAIL(c));
    } else if (U16_IS_SURROGATE(c)) {
      key.units += static_cast<char16_t>(c);
    } else {
      key.units += static_cast<char16_t>(u_toupper(c));
    }
  }
  return key;
}

bool Less(std::string_view a, std::string_view b) {
  const Key ka = KeyOf(a), kb = KeyOf(b);
  if (ka.units != kb.units) return ka.units < kb.units;
  if (ka.well_formed != kb.well_formed) return ka.well_formed;
  return a < b;
}

// A name's characters: each well-formed UTF-8 sequence, or else one byte.
std::vector<std::string> Characters(std::string_view s) {
  std::vector<std::string> characters;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) i = start + 1;
    characters.emplace_back(s.substr(start, i - start));
  }
  return characters;
}

bool SameCharacter(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// matches[i][j]: the pattern from its character i on matches the name from its character j on.
bool Match(std::string_view pattern_text, std::string_view name_text) {
  const auto pattern = Characters(pattern_text), name = Characters(name_text);
  std::vector<std::vector<bool>> matches(pattern.size() + 1, std::vector<bool>(name.size() + 1));
  matches[pattern.size()][name.size()] = true;
  for (std::size_t i = pattern.size(); i-- > 0;) {
    for (std::size_t j = name.size() + 1; j-- > 0;) {
      if (pattern[i] == "*") {
        matches[i][j] = matches[i + 1][j] || (j < name.size() && matches[i][j + 1]);
      } else if (j < name.size() && (pattern[i] == "?" || SameCharacter(pattern[i], name[j]))) {
        matches[i][j] = matches[i + 1][j + 1];
      }
    }
  }
  return matches[0][0];
}

}  // namespace reference

// Pieces whose upper-case differs or surprises: ASCII letters and the
// punctuation beside them, BMP letters (ı and ſ upper-case to ASCII, ÿ to
// U+0178, ς to Σ), characters above U+FFFF (Deseret 𐐨 has an upper case,
// which per-unit upper-casing must not apply), units above the surrogates,
// U+FFFD itself, and ill-formed bytes: lone, truncated, overlong, an encoded
// surrogate, beyond U+10FFFF.
const char* const kPieces[] = {
    "a", "A", "z", "Z", "i", "I", "s", "S", "k", "0", "9", ".", "_", "@", "[", "`", "{", "~", " ",
    "txt", "TXT", "tXt", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xC3\xBF", "\xC4\xB1", "\xC5\xBF",
    "\xCF\x82", "\xCF\x83", "\xCE\xA3", "\xD1\x8F", "\xD0\xAF", "\xE2\x84\xAA", "\xE4\xB8\xAD",
    "\xEE\x80\x80", "\xEF\xBC\xA1", "\xEF\xBD\x81", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
    "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xFF", "\x80", "\xC3", "\xE4\xB8", "\xC0\xAF",
    "\xED\xA0\x80", "\xF4\x90\x80\x80",
};

// Every piece alone, after prefixes of seven and eight units (so that names
// differ at the eighth unit, beyond it, or in a surrogate pair split across
// it), and seeded random runs of up to four pieces, some ending in ".txt".
// All are valid file names: no "/", no NUL, neither "." nor "..".
std::vector<std::string> GeneratedNames() {
  std::set<std::string> names;
  for (const char* piece : kPieces) {
    names.insert(piece);
    for (const char* prefix : {"abcdefg", "ABCDEFG", "abcdefgh", "ABCDEFGH"}) {
      names.insert(std::string(prefix) + piece);
    }
  }
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1), runs(1, 4), ending(0, 2);
  for (int n = 0; n < 300; ++n) {
    std::string name;
    for (std::size_t k = runs(rng); k > 0; --k) name += kPieces[pick(rng)];
    if (ending(rng) == 0) name += ending(rng) == 0 ? ".txt" : ".TXT";
    names.insert(name);
  }
  names.erase(".");
  names.erase("..");
  return {names.begin(), names.end()};
}

TEST(NtfsNameLess, AgreesWithPlainUtf16ComparisonOnGeneratedNames) {
  const std::vector<std::string> names = GeneratedNames();
  for (const auto& a : names) {
    for (const auto& b : names) {
      ASSERT_EQ(NtfsNameLess(a, b), reference::Less(a, b)) << ::testing::PrintToString(a) << " < "
                                                           << ::testing::PrintToString(b);
    }
  }
}

// Masks that take the suffix test ("*" and then ASCII) and masks that do not,
// among them a tail that starts with a lone continuation byte, which matches
// only where that byte does not continue a sequence.
const char* const kMasks[] = {"*.txt", "*.TXT", "**.txt", "*", "*a", "*.", "*~", "* ", "*txt.txt",
                              "*.t?t", "*\xC3\xA9", "*\x80", "*\xB8", "a*", "?*", "*\xC4\xB1*", "A?",
                              "", "*\xFF"};

TEST(WildcardMatch, AgreesWithCharacterByCharacterMatchingOnGeneratedNames) {
  std::vector<std::string> names = GeneratedNames();
  for (const char* extra : {"", ".txt", "\xE4\xB8\xAD.txt", "\xE4\xB8\xAD", "x\xC3\xA9", "\xC3\x80",
                            "a.txt\xFF", "A.TxT", "txt"}) {
    names.push_back(extra);
  }
  for (const char* mask : kMasks) {
    for (const auto& name : names) {
      ASSERT_EQ(WildcardMatch(mask, name), reference::Match(mask, name))
          << ::testing::PrintToString(mask) << " ~ " << ::testing::PrintToString(name);
    }
  }
}

class ListDirectoryTest : public ::testing::Test {
 protected:
  void MakeDir(const std::string& name) { ASSERT_EQ(mkdir((dir_ / name).c_str(), 0755), 0); }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (dir_ / name).c_str()), 0);
  }

  TempDir dir_;
};

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST_F(ListDirectoryTest, MatchesIgnoringCaseAndFlagsDirectories) {
  for (const char* name : {"a.txt", "NOTES.TXT", "a.Txt", ".txt", "a.b.txt", "a.txt.bak", "atxt",
                           "readme.md"}) {
    dir_.Write(name, "x");
  }
  MakeDir("old.txt");
  MakeDir("sub");
  dir_.Write("sub/inner.txt", "x");
  Link(dir_ / "sub", "link.txt");
  Link("sub", "relative-link.txt");
  Link(dir_ / "nowhere", "broken.txt");
  Link(dir_ / "a.txt", "file-link.txt");
  dir_.Write("\xCE\xC4\xBC\xFE.txt", "gbk name");

  const std::vector<DirEntry> entries = ListDirectory(dir_.path(), "*.txt");
  const std::vector<std::pair<std::string, bool>> expected = {
      {".txt", false},      {"a.b.txt", false},          {"a.Txt", false},
      {"a.txt", false},     {"broken.txt", false},       {"file-link.txt", false},
      {"link.txt", true},   {"NOTES.TXT", false},        {"old.txt", true},
      {"relative-link.txt", true}, {"\xCE\xC4\xBC\xFE.txt", false},
  };
  ASSERT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(Names(entries));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].is_directory, expected[i].second);
  }
}

TEST_F(ListDirectoryTest, ListedNamesOpenOrFailAsExpected) {
  dir_.Write("\xCE\xC4\xBC\xFE.txt", "gbk name");
  Link(dir_ / "nowhere", "broken.txt");
  for (const DirEntry& e : ListDirectory(dir_.path(), "*.txt")) {
    SCOPED_TRACE(e.name);
    if (e.name == "broken.txt") {
      EXPECT_ANY_THROW((void)ReadWholeFile(dir_ / e.name));
    } else {
      const ByteBuffer content = ReadWholeFile(dir_ / e.name);
      EXPECT_EQ(std::string(content.data(), content.size()), "gbk name");
    }
  }
}

TEST_F(ListDirectoryTest, DeliversNtfsOrder) {
  std::vector<std::string> names = {"A.txt", "b.txt", "C.txt", "a10.txt", "a2.txt", "_x.txt", "Z.txt",
                                    "中.txt", "z1.txt"};
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  for (const auto& n : names) dir_.Write(n, "");
  EXPECT_EQ(Names(ListDirectory(dir_.path(), "*.txt")),
            (std::vector<std::string>{"A.txt", "a10.txt", "a2.txt", "b.txt", "C.txt", "Z.txt",
                                      "z1.txt", "_x.txt", "中.txt"}));
}

TEST_F(ListDirectoryTest, DeliversNaturalOrderWhenAsked) {
  std::vector<std::string> names = {"第1章.txt",  "第2章.txt",  "第10章.txt",
                                    "第11章.txt", "第12章.txt", "9.txt",
                                    "10.txt",     "09.txt",     "b.txt"};
  std::shuffle(names.begin(), names.end(), std::mt19937(3));
  for (const auto& n : names) dir_.Write(n, "");
  for (const bool sizes : {false, true}) {
    EXPECT_EQ(Names(ListDirectory(dir_.path(), "*.txt",
                                  {.file_sizes = sizes, .order = NameOrder::kNatural})),
              (std::vector<std::string>{"09.txt", "9.txt", "10.txt", "b.txt", "第1章.txt",
                                        "第2章.txt", "第10章.txt", "第11章.txt", "第12章.txt"}));
  }
  EXPECT_EQ(Names(ListDirectory(dir_.path(), "*.txt")),
            (std::vector<std::string>{"09.txt", "10.txt", "9.txt", "b.txt", "第10章.txt",
                                      "第11章.txt", "第12章.txt", "第1章.txt", "第2章.txt"}));
}

TEST_F(ListDirectoryTest, ManyEntriesComeSorted) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("f" + std::to_string(i * 7919 % 3001) + ".txt");
  for (const auto& n : names) dir_.Write(n, "");
  const auto listed = Names(ListDirectory(dir_.path(), "*.txt"));
  ASSERT_EQ(listed.size(), names.size());
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const std::string& a, const std::string& b) { return NtfsNameLess(a, b); }));
}

// A folder of no more than one bundle of names is looked up without helper threads;
// a larger one is in the merge layer's tests, which also run under
// ThreadSanitizer.
TEST_F(ListDirectoryTest, FileSizesFollowLinksAndFlagDirectoriesAsWithout) {
  dir_.Write("a.txt", "abc");
  dir_.Write("b.txt", "");
  MakeDir("folder.txt");
  Link(dir_ / "a.txt", "to-file.txt");
  Link(dir_ / "folder.txt", "to-folder.txt");
  Link(dir_ / "nowhere", "broken.txt");
  const std::vector<DirEntry> plain = ListDirectory(dir_.path(), "*");
  const std::vector<DirEntry> sized = ListDirectory(dir_.path(), "*", {.file_sizes = true});
  ASSERT_EQ(Names(sized), (std::vector<std::string>{".", "..", "a.txt", "b.txt", "broken.txt",
                                                    "folder.txt", "to-file.txt", "to-folder.txt"}));
  ASSERT_EQ(Names(plain), Names(sized));
  const std::uint64_t sizes[] = {0, 0, 3, 0, 0, 0, 3, 0};
  for (std::size_t i = 0; i < sized.size(); ++i) {
    SCOPED_TRACE(sized[i].name);
    EXPECT_EQ(sized[i].is_directory, plain[i].is_directory);
    EXPECT_EQ(sized[i].file_size, sizes[i]);
    EXPECT_EQ(plain[i].file_size, 0u);
  }
  EXPECT_TRUE(ListDirectory(dir_ / "missing", "*", {.file_sizes = true}).empty());
}

// Faults root cannot be kept from: no descriptor left for the folder, and
// lookups that fail. The folder then lists nothing, and an entry that cannot
// be looked up is no folder and has no size.
TEST_F(ListDirectoryTest, FailedSystemCallsListNothingOrEntriesWithoutWhatTheyLack) {
  dir_.Write("a.txt", "abc");
  MakeDir("folder.txt");
  Link(dir_ / "folder.txt", "to-folder.txt");
  {
    sys::Syscalls ops = sys::Defaults();
    ops.opendir = [](const char*) -> DIR* {
      errno = EMFILE;
      return nullptr;
    };
    const sys::ScopedSyscallOverride seam(ops);
    EXPECT_TRUE(ListDirectory(dir_.path(), "*").empty());
    EXPECT_TRUE(ListDirectory(dir_.path(), "*", {.file_sizes = true}).empty());
  }
  sys::Syscalls ops = sys::Defaults();
  ops.fstatat = [](int, const char*, struct stat*, int) {
    errno = EIO;
    return -1;
  };
  const sys::ScopedSyscallOverride seam(ops);
  for (const bool sizes : {false, true}) {
    SCOPED_TRACE(sizes);
    const std::vector<DirEntry> entries = ListDirectory(dir_.path(), "*.txt", {.file_sizes = sizes});
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"a.txt", "folder.txt", "to-folder.txt"}));
    EXPECT_EQ(entries[0].file_size, 0u);
    // Without the lookups a folder is known by the listing's own entry type.
    if (!sizes) {
      EXPECT_TRUE(entries[1].is_directory);
    }
    EXPECT_FALSE(entries[2].is_directory);
  }
}

TEST_F(ListDirectoryTest, ListsGeneratedNamesAsTheReferenceSortsAndMatchesThem) {
  const std::vector<std::string> names = GeneratedNames();
  for (const auto& n : names) dir_.Write(n, "");
  for (const char* mask : kMasks) {
    SCOPED_TRACE(::testing::PrintToString(mask));
    std::vector<std::string> expected;
    for (const char* dot : {".", ".."}) {
      if (reference::Match(mask, dot)) expected.push_back(dot);
    }
    for (const auto& n : names) {
      if (reference::Match(mask, n)) expected.push_back(n);
    }
    std::sort(expected.begin(), expected.end(), reference::Less);
    const std::vector<DirEntry> entries = ListDirectory(dir_.path(), mask);
    EXPECT_EQ(Names(entries), expected);
    for (const DirEntry& e : entries) EXPECT_EQ(e.is_directory, e.name == "." || e.name == "..") << e.name;
  }
}

TEST_F(ListDirectoryTest, DotEntriesFollowTheMask) {
  dir_.Write("a.txt", "");
  EXPECT_EQ(Names(ListDirectory(dir_.path(), "*")),
            (std::vector<std::string>{".", "..", "a.txt"}));
  const auto entries = ListDirectory(dir_.path(), "*");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_TRUE(entries[1].is_directory);
}

TEST_F(ListDirectoryTest, UnlistableFolderGivesEmptyList) {
  const std::string file = dir_.Write("plain", "x");
  const std::string rows[] = {dir_ / "missing", file, file + "/sub", ""};
  for (const std::string& folder : rows) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(ListDirectory(folder, "*").empty());
  }
  EXPECT_TRUE(ListDirectory(dir_.path(), "*.txt").empty());
}

TEST_F(ListDirectoryTest, TrailingSlashMakesNoDifference) {
  dir_.Write("a.txt", "");
  EXPECT_EQ(Names(ListDirectory(dir_.path() + "/", "*.txt")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Names(ListDirectory(dir_.path() + "//", "*.txt")), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace loomfold
