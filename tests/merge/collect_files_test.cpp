#include "merge/collect_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <thread>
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

TEST_F(CollectFilesTest, GivesEachFilesSizeAlongWithItsPath) {
  Paths list{"/earlier"};
  std::vector<std::uint64_t> sizes{7};
  CollectFiles(folder_.path(), list, "*.txt", &sizes);
  Paths expected{"/earlier"};
  for (const std::string& path : Expected(folder_.path() + "/")) expected.push_back(path);
  EXPECT_EQ(list, expected);
  // .hidden a b broken(no file) c link-to-file(a's) NOTES
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{7, 1, 1, 1, 0, 1, 1, 1}));
}

// Files left out (a batch output) are gone from the list in the folder's
// order, with their sizes, and from the sorted one; a path that only looks
// like one (another folder, a longer name) stays.
TEST_F(CollectFilesTest, LeftOutFilesAreNotListed) {
  const std::string base = folder_.path() + "/";
  FolderFiles files(folder_.path(), "*.txt", /*with_sizes=*/true);
  files.LeaveOut({base + "b.txt", base + "NOTES.TXT", folder_.path() + "/sub/a.txt", base + "a.txt.txt"});
  Paths in_folder_order;
  for (std::size_t i = 0; i < files.size(); ++i) in_folder_order.push_back(files.PathAt(i));
  EXPECT_EQ(files.Sizes().size(), files.size());
  Paths sorted;
  std::vector<std::uint64_t> sizes;
  files.TakeSorted(sorted, &sizes);
  Paths expected;
  for (const std::string& path : Expected(base))
    if (path != base + "b.txt" && path != base + "NOTES.TXT") expected.push_back(path);
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{1, 1, 0, 1, 1}));
  std::sort(in_folder_order.begin(), in_folder_order.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(in_folder_order, expected);
}

// Past a batch of entries the sizes are looked up on helper threads while
// the folder is read; each path must still get its own file's size.
TEST(CollectFiles, SizesOfALargeFolderBelongToTheirPaths) {
  TempDir folder;
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    folder.Write("f" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i % 700), 'x'));
  }
  folder.MakeFolder("folder.txt");
  folder.Symlink(folder / "f699.txt", "to-file.txt");
  folder.Symlink(folder / "folder.txt", "to-folder.txt");
  folder.Symlink(folder / "nowhere", "broken.txt");
  Paths list;
  std::vector<std::uint64_t> sizes;
  CollectFiles(folder.path(), list, "*.txt", &sizes);
  Paths without_sizes;
  CollectFiles(folder.path(), without_sizes, "*.txt");
  ASSERT_EQ(list, without_sizes);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kFiles) + 2);
  ASSERT_EQ(sizes.size(), list.size());
  const std::size_t base = folder.path().size() + 1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string name = list[i].substr(base);
    SCOPED_TRACE(name);
    if (name == "to-file.txt") {
      EXPECT_EQ(sizes[i], 699u);
    } else if (name == "broken.txt") {
      EXPECT_EQ(sizes[i], 0u);
    } else {
      EXPECT_EQ(sizes[i], static_cast<std::uint64_t>(std::stoi(name.substr(1)) % 700));
    }
  }
}

// Read now, sorted later on another thread: the files in the folder's own
// order are those CollectFiles lists, with the same sizes.
TEST_F(CollectFilesTest, FolderFilesAreCollectedFilesInTheFoldersOrder) {
  FolderFiles files(folder_.path(), "*.txt", true);
  Paths unsorted;
  std::map<std::string, std::uint64_t> sizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    unsorted.push_back(files.PathAt(i));
    sizes[files.PathAt(i)] = files.Sizes()[i];
  }
  Paths sorted;
  std::vector<std::uint64_t> sorted_sizes;
  std::thread([&] { files.TakeSorted(sorted, &sorted_sizes); }).join();
  EXPECT_EQ(files.size(), 0u);
  EXPECT_EQ(sorted, Expected(folder_.path() + "/"));
  std::sort(unsorted.begin(), unsorted.end());
  Paths expected = sorted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(unsorted, expected);
  ASSERT_EQ(sorted_sizes.size(), sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted_sizes[i], sizes[sorted[i]]) << sorted[i];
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
