#include "merge/collect_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::TempDir;
using Paths = std::vector<std::string>;

class CollectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("b.txt", "b");
    folder_.Write("a.txt", "a");
    folder_.Write("NOTES.TXT", "n");
    folder_.Write("c.Txt", "c");
    folder_.Write(".hidden.txt", "h");
    folder_.Write("a.txt.bak", "x");
    folder_.Write("atxt", "x");
    folder_.MakeFolder("old.txt");
    folder_.Write("old.txt/readme.txt", "not listed: no recursion");
    folder_.MakeFolder("sub");
    folder_.Write("sub/inner.txt", "not listed");
    folder_.Symlink(folder_ / "sub", "link-to-folder.txt");
    folder_.Symlink(folder_ / "a.txt", "link-to-file.txt");
    folder_.Symlink(folder_ / "gone", "broken.txt");
  }

  // The entries expected for *.txt, in the listing's order.
  Paths Expected(const std::string& base) const {
    Paths paths;
    for (const char* name : {".hidden.txt", "a.txt", "b.txt", "broken.txt", "c.Txt",
                             "link-to-file.txt", "NOTES.TXT"}) {
      paths.push_back(base + name);
    }
    return paths;
  }

  TempDir folder_;
};

TEST_F(CollectFilesTest, ListsMatchingFilesOnly) {
  Paths list;
  CollectFiles(folder_.path(), list, "*.txt");
  EXPECT_EQ(list, Expected(folder_.path() + "/"));
}

TEST_F(CollectFilesTest, FolderWithOrWithoutTrailingSlashGivesTheSamePaths) {
  Paths without, with;
  CollectFiles(folder_.path(), without, "*.txt");
  CollectFiles(folder_.path() + "/", with, "*.txt");
  EXPECT_EQ(with, without);
  EXPECT_EQ(with, Expected(folder_.path() + "/"));
}

TEST_F(CollectFilesTest, DoubleSlashIsKept) {
  Paths list;
  CollectFiles(folder_.path() + "//", list, "*.txt");
  EXPECT_EQ(list, Expected(folder_.path() + "//"));
}

TEST_F(CollectFilesTest, AppendsWithoutClearingOrRemovingDuplicates) {
  Paths list = {"already there"};
  CollectFiles(folder_.path(), list, "*.txt");
  CollectFiles(folder_.path(), list, "*.txt");
  Paths expected = {"already there"};
  for (int round = 0; round < 2; ++round) {
    for (const auto& path : Expected(folder_.path() + "/")) expected.push_back(path);
  }
  EXPECT_EQ(list, expected);
}

TEST_F(CollectFilesTest, OtherMasks) {
  struct Case {
    const char* mask;
    Paths names;
  };
  const Case cases[] = {
      {"a.*", {"a.txt", "a.txt.bak"}},
      {"?.TXT", {"a.txt", "b.txt", "c.Txt"}},
      {"*.csv", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    Paths list;
    CollectFiles(folder_.path(), list, c.mask);
    Paths expected;
    for (const auto& name : c.names) expected.push_back(folder_ / name);
    EXPECT_EQ(list, expected);
  }
}

TEST(CollectFiles, UnusableFoldersAppendNothing) {
  TempDir folder;
  folder.MakeFolder("empty");
  const std::string file = folder.Write("plain.txt", "x");
  const std::string cases[] = {folder / "empty", folder / "missing", file, file + "/sub"};
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    Paths list = {"kept"};
    CollectFiles(path, list, "*.txt");
    EXPECT_EQ(list, Paths{"kept"});
  }
}

TEST(CollectFiles, NameThatIsNotUtf8IsListed) {
  TempDir folder;
  folder.Write("\xC0\xFF.txt", "x");
  Paths list;
  CollectFiles(folder.path(), list, "*.txt");
  EXPECT_EQ(list, Paths{folder / "\xC0\xFF.txt"});
}

}  // namespace
}  // namespace loomfold
