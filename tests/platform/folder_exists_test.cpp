#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/folder_exists.h"
#include "platform/internal/syscalls.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::TempDir;

TEST(FolderExists, Table) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  testing::WriteBytes(dir / "file.txt", "x");
  ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "file.txt").c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "broken").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "file.txt/sub").c_str(), (dir / "under-file").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "to-folder").c_str(), (dir / "to-link").c_str()), 0);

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
      {"a link into a path under a regular file", dir / "under-file", false},
      {"a link to a FIFO", dir / "to-fifo", false},
      {"a link to a link to a folder", dir / "to-link", true},
      {"a link to a folder, with a trailing slash", dir / "to-folder/", true},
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
  EXPECT_EQ(testing::RunAsNobody([&] {
              if (::access(inner.c_str(), F_OK) == 0) return 2;  // not actually closed
              return FolderExists(inner) && !FolderExists(missing_under_open) ? 0 : 1;
            }),
            0);
}

// Faults through the system-call seam: the path itself cannot be examined
// (lstat_errno), or a link's target cannot be opened (open_errno).
int g_lstat_errno = 0;
int g_open_errno = 0;
int g_open_calls = 0;

int FaultyLstat(const char* path, struct stat* st) {
  if (g_lstat_errno != 0) {
    errno = g_lstat_errno;
    return -1;
  }
  return sys::Defaults().lstat(path, st);
}

int FaultyOpen(const char* path, int flags, mode_t mode) {
  ++g_open_calls;
  if (g_open_errno != 0) {
    errno = g_open_errno;
    return -1;
  }
  return sys::Defaults().open(path, flags, mode);
}

class FolderExistsFaults : public ::testing::Test {
 protected:
  static sys::Syscalls Table() {
    sys::Syscalls table = sys::Defaults();
    table.lstat = FaultyLstat;
    table.open = FaultyOpen;
    return table;
  }
  void SetUp() override {
    g_lstat_errno = g_open_errno = g_open_calls = 0;
    ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir_ / "folder").c_str(), (dir_ / "link").c_str()), 0);
  }
  void TearDown() override { g_lstat_errno = g_open_errno = 0; }

  TempDir dir_;
  sys::ScopedSyscallOverride override_{Table()};
};

// Unreachable paths (no medium, a stale or lost network mount) count as
// missing; any other error leaves the folder present.
TEST_F(FolderExistsFaults, ErrorsOfTheExaminationTable) {
  const struct {
    int errnum;
    bool present;
  } cases[] = {
      {ENOENT, false},    {ENOTDIR, false},   {ENAMETOOLONG, false}, {ELOOP, false},
      {ENXIO, false},     {ENODEV, false},    {ENOMEDIUM, false},    {EHOSTDOWN, false},
      {EHOSTUNREACH, false}, {ENOTCONN, false}, {ESTALE, false},     {EACCES, true},
      {EPERM, true},      {EIO, true},        {ENOMEM, true},        {EOVERFLOW, true},
      {EINTR, true},      {ETIMEDOUT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.errnum));
    g_lstat_errno = c.errnum;
    EXPECT_EQ(FolderExists(dir_ / "folder"), c.present);
    EXPECT_EQ(FolderExists(dir_ / "link"), c.present);
  }
  EXPECT_EQ(g_open_calls, 0);  // nothing to follow when the path cannot be examined
}

// A link counts only when its target opens for reading; a plain folder is
// never opened.
TEST_F(FolderExistsFaults, LinkWhoseTargetCannotBeOpenedIsMissing) {
  for (int errnum : {EACCES, EPERM, EIO, ESTALE, EMFILE}) {
    SCOPED_TRACE(std::strerror(errnum));
    g_open_errno = errnum;
    g_open_calls = 0;
    EXPECT_FALSE(FolderExists(dir_ / "link"));
    EXPECT_EQ(g_open_calls, 1);
    EXPECT_TRUE(FolderExists(dir_ / "folder"));
    EXPECT_EQ(g_open_calls, 1);
  }
  g_open_errno = 0;
  EXPECT_TRUE(FolderExists(dir_ / "link"));
}

// The same without the seam: a link to a folder that the user may not open.
TEST(FolderExists, LinkToAFolderWeMayNotOpenIsMissing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0711), 0);  // may pass, may not list
  ASSERT_EQ(::symlink((dir / "closed").c_str(), (dir / "link").c_str()), 0);
  const std::string closed = dir / "closed";
  const std::string link = dir / "link";
  EXPECT_EQ(testing::RunAsNobody([&] {
              if (::open(closed.c_str(), O_RDONLY) >= 0) return 2;  // not actually closed
              return FolderExists(closed) && !FolderExists(link) ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace loomfold
