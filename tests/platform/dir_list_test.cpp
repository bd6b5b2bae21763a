#include "platform/dir_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file_io.h"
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

TEST_F(ListDirectoryTest, ManyEntriesComeSorted) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("f" + std::to_string(i * 7919 % 3001) + ".txt");
  for (const auto& n : names) dir_.Write(n, "");
  const auto listed = Names(ListDirectory(dir_.path(), "*.txt"));
  ASSERT_EQ(listed.size(), names.size());
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const std::string& a, const std::string& b) { return NtfsNameLess(a, b); }));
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
