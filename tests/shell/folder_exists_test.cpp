#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shell/folder_chooser.h"
#include "tests/shell/shell_test_util.h"

namespace loomfold {
namespace {

using shelltest::TempDir;

TEST(FolderExists, Table) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  shelltest::WriteBytes(dir / "file.txt", "x");
  ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "file.txt").c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "broken").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);

  const struct {
    const char* name;
    std::string path;
    bool expected;
  } cases[] = {
      {"a folder", dir / "folder", true},
      {"a folder with a trailing slash", dir / "folder/", true},
      {"the root", "/", true},
      {"a missing path", dir / "missing", false},
      {"a regular file", dir / "file.txt", false},
      {"a link to a folder", dir / "to-folder", true},
      {"a link to a file", dir / "to-file", false},
      {"a broken link", dir / "broken", false},
      {"a link loop", dir / "loop-a", false},
      {"a path under a regular file", dir / "file.txt/sub", false},
      {"a name too long", dir / std::string(300, 'n'), false},
      {"a path too long", dir.path() + std::string(5000, '/') + "x", false},
      {"an empty path", "", false},
      {"a name with a NUL byte", (dir / "folder") + std::string(1, '\0') + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderExists(c.path), c.expected);
  }
}

// A folder that cannot be examined (EACCES) counts as present: it may come
// back, and the chooser offers it again.
TEST(FolderExists, UnexaminableFolderCountsAsPresent) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "closed/inner").c_str(), 0755), 0);
  const std::string inner = dir / "closed/inner";
  const std::string missing_under_open = dir / "nothing";
  EXPECT_EQ(shelltest::RunAsNobody([&] {
              if (::access(inner.c_str(), F_OK) == 0) return 2;  // not actually closed
              return FolderExists(inner) && !FolderExists(missing_under_open) ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace loomfold
