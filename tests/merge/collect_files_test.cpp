#include "merge/collect_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::TempDir;
using Paths = std::vector<std::string>;

class CollectFilesTest : public ::testing::Test {
 protected:
  // b.txt is written before a.txt and letter case is mixed, so neither creation order nor a plain
  // byte sort gives the expected list.
  void SetUp() override {
    folder_.Write("b.txt", "b");
    folder_.Write("a.txt", "a");
    folder_.Write("NOTES.TXT", "n");
    folder_.Write("c.Txt", "c");
    folder_.Write(".hidden.txt", "h");
    folder_.Write("a.txt.bak", "x");
    folder_.Write("atxt", "x");
    // The name fits *.txt but the entry is a folder, as is the target of link-to-folder.txt; both
    // must be left out.
    folder_.MakeFolder("old.txt");
    folder_.Write("old.txt/readme.txt", "not listed: no recursion");
    folder_.MakeFolder("sub");
    folder_.Write("sub/inner.txt", "not listed");
    folder_.Symlink(folder_ / "sub", "link-to-folder.txt");
    folder_.Symlink(folder_ / "a.txt", "link-to-file.txt");
    // The target does not exist, yet the link itself belongs in the list, with size 0.
    folder_.Symlink(folder_ / "gone", "broken.txt");
  }

  // The entries expected for *.txt, in the listing's order.
  Paths Expected(const std::string& base) const {
    Paths paths;
    // The order ignores letter case: by byte value NOTES.TXT would come before a.txt, as 'N' is
    // 0x4E and 'a' is 0x61.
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
  // Both vectors start with one entry, so a call that cleared either of them would show.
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
    // Neighbouring files differ in size, so a size given to the wrong path shows: f699.txt has 699
    // bytes and f700.txt has none.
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
  // The 2000 files plus to-file.txt and broken.txt; folder.txt and to-folder.txt do not count.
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
      // std::stoi stops at the dot: "f1999.txt" gives 1999, and 1999 % 700 is 599.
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
  // This must come before TakeSorted, which leaves files empty. The map ties each size to its path
  // because sorting changes the positions.
  for (std::size_t i = 0; i < files.size(); ++i) {
    unsorted.push_back(files.PathAt(i));
    sizes[files.PathAt(i)] = files.Sizes()[i];
  }
  Paths sorted;
  std::vector<std::uint64_t> sorted_sizes;
  std::thread([&] { files.TakeSorted(sorted, &sorted_sizes); }).join();
  EXPECT_EQ(files.size(), 0u);
  EXPECT_EQ(sorted, Expected(folder_.path() + "/"));
  // Both lists get the same plain sort here, since only the set of paths is compared; TakeSorted's
  // own order was checked above.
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
  // "a.*" needs the dot, so atxt stays out; "?.TXT" takes exactly one character before the dot and
  // ignores case.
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
  // An empty folder, a missing one, a regular file and a path below a regular file: none may throw
  // or disturb what the list holds.
  const std::string cases[] = {folder / "empty", folder / "missing", file, file + "/sub"};
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    Paths list = {"kept"};
    CollectFiles(path, list, "*.txt");
    EXPECT_EQ(list, Paths{"kept"});
  }
}

// A novel kept in volumes: the folder's own files, then each subfolder's,
// depth first, in the chosen order; a link to a folder is not followed, an
// empty subfolder gives nothing.
TEST(CollectFiles, SubfoldersComeAfterTheFolderOwnFilesDepthFirst) {
  TempDir folder;
  folder.Write("第10章.txt", "");
  folder.Write("第2章.txt", "");
  folder.Write("notes.md", "");
  folder.MakeFolder("卷10");
  folder.Write("卷10/a.txt", "");
  folder.MakeFolder("卷2");
  folder.Write("卷2/第1章.txt", "");
  folder.MakeFolder("卷2/附录");
  folder.Write("卷2/附录/b.txt", "");
  folder.Write("卷2/第10章.txt", "");
  folder.Write("卷2/第9章.txt", "");
  folder.MakeFolder("空");
  folder.MakeFolder("old.txt");  // a folder, whatever its name
  folder.Write("old.txt/c.txt", "");
  folder.Symlink(folder / "卷2", "link");  // a loop if it were followed
  folder.Symlink(folder / "卷2", "link.txt");
  folder.Symlink(folder.path(), "卷10/up");
  struct Case {
    CollectOptions options;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{.order = NameOrder::kNatural, .subfolders = true},
       {"第2章.txt", "第10章.txt", "old.txt/c.txt", "卷2/第1章.txt", "卷2/第9章.txt",
        "卷2/第10章.txt", "卷2/附录/b.txt", "卷10/a.txt"}},
      {{.order = NameOrder::kName, .subfolders = true},
       {"第10章.txt", "第2章.txt", "old.txt/c.txt", "卷10/a.txt", "卷2/第10章.txt", "卷2/第1章.txt",
        "卷2/第9章.txt", "卷2/附录/b.txt"}},
      {{.order = NameOrder::kNatural}, {"第2章.txt", "第10章.txt"}},
  };
  for (const Case& c : cases) {
    for (const bool with_sizes : {false, true}) {
      Paths list;
      std::vector<std::uint64_t> sizes;
      CollectFiles(folder.path(), list, "*.txt", with_sizes ? &sizes : nullptr, c.options);
      Paths expected;
      for (const auto& name : c.names) expected.push_back(folder / name);
      EXPECT_EQ(list, expected);
      if (with_sizes) {
        EXPECT_EQ(sizes.size(), list.size());
      }
    }
  }
}

// A subfolder that cannot be read (root reads any folder, so the seam
// refuses it) fails the collection; the folder chosen itself still gives
// nothing, as without subfolders.
TEST(CollectFiles, UnreadableSubfolderFails) {
  TempDir folder;
  folder.Write("a.txt", "");
  folder.MakeFolder("locked");
  folder.Write("locked/b.txt", "");
  sys::Syscalls ops = sys::Ops();
  ops.opendir = [](const char* path) -> DIR* {
    if (std::string_view(path).find("locked") != std::string_view::npos) {
      errno = EACCES;
      return nullptr;
    }
    return sys::Defaults().opendir(path);
  };
  const sys::ScopedSyscallOverride seam(ops);
  Paths list;
  try {
    CollectFiles(folder.path(), list, "*.txt", nullptr, {.subfolders = true});
    ADD_FAILURE() << "no error";
  } catch (const FolderOpenError& error) {
    EXPECT_EQ(error.error_code(), EACCES);
    EXPECT_NE(std::string(error.what()).find(folder / "locked"), std::string::npos) << error.what();
  }
  list.clear();
  CollectFiles(folder / "locked", list, "*.txt", nullptr, {.subfolders = true});
  EXPECT_TRUE(list.empty());
  CollectFiles(folder.path(), list, "*.txt");  // without subfolders nothing is read of it
  EXPECT_EQ(list, Paths{folder / "a.txt"});
}

// A tree of many folders, read on several threads, still comes depth first
// in the chosen order: against the same walk done the plain way.
TEST(CollectFiles, ManyFoldersComeInTheOrderOfAPlainWalk) {
  TempDir folder;
  std::vector<std::string> made{""};
  for (int i = 0; i < 150; ++i) {
    const std::string parent = made[static_cast<std::size_t>(i * 7919 % made.size())];
    const std::string name =
        parent + "d" + std::to_string(i * 31 % 97) + "-" + std::to_string(i) + "/";
    folder.MakeFolder(name.substr(0, name.size() - 1));
    made.push_back(name);
    for (int f = 0; f < i % 4; ++f) folder.Write(name + "f" + std::to_string(f * 5) + ".txt", "");
  }
  folder.Write("top.txt", "");
  // The plain walk: sorted names, files first, then each subfolder.
  const auto plain = [&](auto& self, const std::string& dir, Paths& out) -> void {
    std::vector<std::string> files, folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      (entry.is_directory() ? folders : files).push_back(name);
    }
    const auto less = [](const std::string& a, const std::string& b) {
      return NaturalNameLess(a, b);
    };
    std::sort(files.begin(), files.end(), less);
    std::sort(folders.begin(), folders.end(), less);
    for (const auto& name : files) out.push_back(dir + "/" + name);
    for (const auto& name : folders) self(self, dir + "/" + name, out);
  };
  Paths expected;
  plain(plain, folder.path(), expected);
  ASSERT_GT(expected.size(), 200u);
  for (int round = 0; round < 3; ++round) {
    Paths list;
    std::vector<std::uint64_t> sizes;
    CollectFiles(folder.path(), list, "*.txt", &sizes,
                 {.order = NameOrder::kNatural, .subfolders = true});
    EXPECT_EQ(list, expected);
  }
}

// A walk of a tree keeps its caller alive while the folders are read, and
// ends with what the keep-alive throws (a stop by the user).
TEST(CollectFiles, KeepAliveIsCalledWhileTheTreeIsReadAndMayStopIt) {
  TempDir folder;
  folder.MakeFolder("slow");
  folder.Write("slow/a.txt", "");
  folder.Write("b.txt", "");
  // Reading the subfolder takes longer than the keep-alive's turn, so that
  // it comes at least once, whichever thread reads it.
  sys::Syscalls ops = sys::Defaults();
  ops.opendir = [](const char* path) -> DIR* {
    if (std::string_view(path).ends_with("slow/")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    return sys::Defaults().opendir(path);
  };
  const sys::ScopedSyscallOverride seam(ops);
  std::atomic<int> calls = 0;
  const std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;
  Paths list;
  CollectFiles(folder.path(), list, "*.txt", nullptr,
               {.subfolders = true, .keep_alive = [&] {
                  ++calls;
                  on_caller = on_caller && std::this_thread::get_id() == caller;
                }});
  EXPECT_EQ(list, (Paths{folder / "b.txt", folder / "slow/a.txt"}));
  EXPECT_GE(calls.load(), 1);
  EXPECT_TRUE(on_caller);

  struct Stopped {};
  list.clear();
  EXPECT_THROW(CollectFiles(folder.path(), list, "*.txt", nullptr,
                            {.subfolders = true, .keep_alive = [] { throw Stopped{}; }}),
               Stopped);
  EXPECT_TRUE(list.empty());
}

TEST(CollectFiles, NameThatIsNotUtf8IsListed) {
  TempDir folder;
  // The bytes 0xC0 and 0xFF never occur in UTF-8; the path must come back with them unchanged.
  folder.Write("\xC0\xFF.txt", "x");
  Paths list;
  CollectFiles(folder.path(), list, "*.txt");
  EXPECT_EQ(list, Paths{folder / "\xC0\xFF.txt"});
}

}  // namespace
}  // namespace loomfold
