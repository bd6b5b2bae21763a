#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "platform/syscalls.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::FileSizeLimit;
using testing::Names;
using testing::ReadBytes;
using testing::ScopedTmpfs;
using testing::TempDir;
using testing::WriteBytes;
using ::testing::ElementsAre;

void Replace(const std::string& path, std::string_view bytes) {
  ReplaceFile(path, BufferSource(bytes));
}

std::string CreateMessage(const std::string& path, const char* system_text) {
  return "Cannot create file \"" + path + "\". " + system_text;
}

// Runs the save and returns the message of the WriteError it raised, or a
// note saying what happened instead.
std::string WriteErrorOf(const std::string& path, std::string_view bytes) {
  try {
    Replace(path, bytes);
  } catch (const WriteError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------------------
// What lands in the file.

TEST(ReplaceFile, ReplacesALongerFileAndCutsIt) {
  TempDir dir;
  WriteBytes(dir / "old.txt", std::string(5000, 'o'));
  Replace(dir / "old.txt", "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "old.txt"), "new\r\n");
  EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
}

TEST(ReplaceFile, RelativePathIsTakenFromTheCurrentFolder) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Replace("rel.txt", "r");
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(ReadBytes(dir / "rel.txt"), "r");
  EXPECT_THAT(Names(dir.path()), ElementsAre("rel.txt"));
}

// Content that comes in pieces, as an encoder hands it over, and that may
// fail part-way.
class PieceSource final : public ContentSource {
 public:
  PieceSource(std::string bytes, std::size_t piece, std::size_t fail_after = std::string::npos)
      : bytes_(std::move(bytes)), piece_(piece), fail_after_(fail_after) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool WriteTo(ContentSink& sink) const override {
    for (std::size_t at = 0; at < bytes_.size(); at += piece_) {
      if (at >= fail_after_) throw std::runtime_error("the source failed");
      if (!sink.Write(std::span(bytes_).subspan(at, std::min(piece_, bytes_.size() - at))))
        return false;
    }
    return true;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t fail_after_;
};

TEST(ReplaceFile, ContentInPiecesTable) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "line " + std::to_string(i) + "\r\n";
  TempDir dir;
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, content.size()}) {
    SCOPED_TRACE(piece);
    WriteBytes(dir / "old.txt", std::string(50000, 'o'));
    WriteBytes(dir / "linked.txt", std::string(50000, 'o'));
    ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
    for (const char* name : {"new.txt", "old.txt", "linked.txt"}) {
      SCOPED_TRACE(name);
      ReplaceFile(dir / name, PieceSource(content, piece));
      EXPECT_EQ(ReadBytes(dir / name), content);
    }
    EXPECT_EQ(ReadBytes(dir / "other-name.txt"), content);
    EXPECT_THAT(Names(dir.path()), ElementsAre("linked.txt", "new.txt", "old.txt", "other-name.txt"));
    for (const char* name : {"new.txt", "old.txt", "linked.txt", "other-name.txt"})
      ASSERT_EQ(::unlink((dir / name).c_str()), 0);
  }
}

// An error of the source passes through; the old file stays and the
// temporary file goes.
TEST(ReplaceFile, SourceFailureKeepsTheOldFile) {
  TempDir dir;
  WriteBytes(dir / "old.txt", "old text");
  for (const char* name : {"old.txt", "new.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReplaceFile(dir / name, PieceSource(std::string(10000, 'n'), 100, 5000)),
                 std::runtime_error);
    EXPECT_EQ(ReadBytes(dir / "old.txt"), "old text");
    EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
  }
}

// ---------------------------------------------------------------------------
// Files that cannot be created.

TEST(ReplaceFile, CreationFailuresTable) {
  TempDir dir;
  WriteBytes(dir / "file.txt", "keep");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  WriteBytes(dir / "sub/inside.txt", "inside");
  ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
  const std::string with_nul = (dir / "a") + std::string(1, '\0') + "b.txt";

  const struct {
    const char* name;
    std::string path;
    int errnum;
    const char* system_text;
    std::string shown = "";  // the path as the message shows it, where it differs
  } cases[] = {
      {"a missing folder", dir / "missing/x.txt", ENOENT, "No such file or directory"},
      {"a path under a regular file", dir / "file.txt/x.txt", ENOTDIR, "Not a directory"},
      {"a folder as the target", dir / "sub", EISDIR, "Is a directory"},
      {"a new name ending in a slash", dir / "new/", EISDIR, "Is a directory"},
      {"a name too long", dir / (std::string(300, 'n') + ".txt"), ENAMETOOLONG,
       "File name too long"},
      {"an empty path", "", ENOENT, "No such file or directory"},
      {"a name with a NUL byte", with_nul, EINVAL, "Invalid argument",
       (dir / "a") + "\xEF\xBF\xBD"
                     "b.txt"},
      {"a loop of links", dir / "loop-a", ELOOP, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Replace(c.path, "text");
      ADD_FAILURE() << "no error";
    } catch (const FileCreateError& e) {
      EXPECT_EQ(e.error_code(), c.errnum);
      EXPECT_EQ(std::string(e.what()),
                CreateMessage(c.shown.empty() ? c.path : c.shown, c.system_text));
    }
    EXPECT_THAT(Names(dir.path()), ElementsAre("file.txt", "loop-a", "loop-b", "sub"));
    EXPECT_THAT(Names(dir / "sub"), ElementsAre("inside.txt"));
    EXPECT_EQ(ReadBytes(dir / "file.txt"), "keep");
  }
}

// Without root's privileges: a folder we may not write, a file we may not write.
TEST(ReplaceFile, NoPermissionIsACreationFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteBytes(dir / "theirs.txt", "theirs");
  ASSERT_EQ(::chmod((dir / "theirs.txt").c_str(), 0644), 0);
  const std::string theirs = dir / "theirs.txt";
  const std::string fresh = dir / "fresh.txt";
  const int status = testing::RunAsNobody([&] {
    int result = 0;
    for (const std::string& path : {theirs, fresh}) {
      try {
        Replace(path, "mine");
        result |= 1;
      } catch (const FileCreateError& e) {
        if (e.error_code() != EACCES ||
            std::string(e.what()) != CreateMessage(path, "Permission denied"))
          result |= 2;
      }
    }
    return result;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(theirs), "theirs");
  EXPECT_THAT(Names(dir.path()), ElementsAre("theirs.txt"));
}

// A file without any write permission bit is refused as it is, also for
// root, who could write it anyway, and also when a link leads to it.
TEST(ReplaceFile, ReadOnlyFileIsRefused) {
  TempDir dir;
  const struct {
    const char* name;
    mode_t mode;
    const char* target;  // the file the save would change
    const char* given;   // the path handed to the save
  } cases[] = {
      {"mode 0444", 0444, "plain.txt", "plain.txt"},
      {"mode 0400", 0400, "plain.txt", "plain.txt"},
      {"mode 0000", 0000, "plain.txt", "plain.txt"},
      {"mode 0555", 0555, "plain.txt", "plain.txt"},
      {"a link to a 0444 file", 0444, "real/target.txt", "link"},
      {"a chain of links to a 0444 file", 0444, "real/target.txt", "chain"},
      {"a 0444 file with two names", 0444, "real/target.txt", "second-name.txt"},
  };
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteBytes(dir / "plain.txt", "old plain");
  WriteBytes(dir / "real/target.txt", "old target");
  ASSERT_EQ(::link((dir / "real/target.txt").c_str(), (dir / "second-name.txt").c_str()), 0);
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "link").c_str(), (dir / "chain").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / c.target;
    const std::string given = dir / c.given;
    const std::string before = ReadBytes(target);
    const ino_t inode = testing::Stat(target).st_ino;
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    try {
      Replace(given, "new text");
      ADD_FAILURE() << "no error";
    } catch (const FileCreateError& e) {
      EXPECT_EQ(e.error_code(), EACCES);
      EXPECT_EQ(std::string(e.what()), CreateMessage(given, "Permission denied"));
    }
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_EQ(testing::Stat(target).st_ino, inode);
    EXPECT_EQ(testing::Stat(target).st_mode & 07777, c.mode);
    EXPECT_TRUE(S_ISLNK(testing::LStat(dir / "link").st_mode));
    EXPECT_THAT(Names(dir.path()),
                ElementsAre("chain", "link", "plain.txt", "real", "second-name.txt"));
    EXPECT_THAT(Names(dir / "real"), ElementsAre("target.txt"));
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  }
}

// ---------------------------------------------------------------------------
// Links, owner and mode.

TEST(ReplaceFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteBytes(dir / "real/target.txt", "old");
  ASSERT_EQ(::symlink("real/target.txt", (dir / "relative").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "relative").c_str(), (dir / "chain").c_str()), 0);
  ASSERT_EQ(::symlink("real/new.txt", (dir / "dangling").c_str()), 0);

  Replace(dir / "relative", "one");
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "one");
  Replace(dir / "chain", "two");
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "two");
  Replace(dir / "dangling", "three");
  EXPECT_EQ(ReadBytes(dir / "real/new.txt"), "three");

  for (const char* link : {"relative", "chain", "dangling"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(S_ISLNK(testing::LStat(dir / link).st_mode));
  }
  char target[256] = {};
  ASSERT_GT(::readlink((dir / "relative").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/target.txt");
  EXPECT_THAT(Names(dir.path()), ElementsAre("chain", "dangling", "real", "relative"));
  EXPECT_THAT(Names(dir / "real"), ElementsAre("new.txt", "target.txt"));
}

TEST(ReplaceFile, KeepsTheOldFilesMode) {
  TempDir dir;
  for (mode_t mode : {0640, 0600, 0755, 0200}) {
    SCOPED_TRACE(mode);
    const std::string file = dir / "m.txt";
    WriteBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    Replace(file, "new");
    EXPECT_EQ(testing::Stat(file).st_mode & 07777, mode);
    EXPECT_EQ(ReadBytes(file), "new");
    ASSERT_EQ(::unlink(file.c_str()), 0);
  }
}

TEST(ReplaceFile, NewFileFollowsTheUmask) {
  TempDir dir;
  const mode_t previous = ::umask(027);
  Replace(dir / "u.txt", "u");
  ::umask(previous);
  EXPECT_EQ(testing::Stat(dir / "u.txt").st_mode & 07777, 0640u);
}

TEST(ReplaceFile, KeepsTheOldFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  TempDir dir;
  const std::string file = dir / "owned.txt";
  WriteBytes(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Replace(file, "new");
  const struct stat st = testing::Stat(file);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(file), "new");
}

// A file with several names is rewritten in place: every name sees the new
// text and it stays one file.
TEST(ReplaceFile, HardLinkedFileIsRewrittenInPlace) {
  TempDir dir;
  WriteBytes(dir / "a.txt", std::string(3000, 'o'));
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  const ino_t inode = testing::Stat(dir / "a.txt").st_ino;

  Replace(dir / "a.txt", "shorter");
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "shorter");
  const struct stat st = testing::Stat(dir / "a.txt");
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_nlink, 2u);

  Replace(dir / "b.txt", std::string(4000, 'l'));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), std::string(4000, 'l'));
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));
}

// A writable file in a folder that takes no new file is rewritten in place.
TEST(ReplaceFile, WritableFileInAClosedFolderIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string file = dir / "shared.txt";
  WriteBytes(file, std::string(100, 'o'));
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const ino_t inode = testing::Stat(file).st_ino;
  EXPECT_EQ(testing::RunAsNobody([&] {
              Replace(file, "ours");
              return 0;
            }),
            0);
  EXPECT_EQ(ReadBytes(file), "ours");
  const struct stat st = testing::Stat(file);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_THAT(Names(dir.path()), ElementsAre("shared.txt"));
}

// ---------------------------------------------------------------------------
// Failures while writing: the old file stays byte for byte, no temporary file
// is left, and the error is "Stream write error".

TEST(ReplaceFile, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string mnt = dir / "small";
  ScopedTmpfs tmpfs(mnt, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a 64 KiB tmpfs: " << tmpfs.error();
  const std::string old_text(8000, 'o');
  WriteBytes(mnt + "/old.txt", old_text);
  ASSERT_EQ(::link((mnt + "/old.txt").c_str(), (mnt + "/linked.txt").c_str()), 0);
  WriteBytes(mnt + "/single.txt", old_text);
  const std::string big(200 * 1024, 'n');

  for (const char* name : {"single.txt", "old.txt", "brand-new.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WriteErrorOf(mnt + "/" + name, big), "Stream write error");
    EXPECT_EQ(ReadBytes(mnt + "/single.txt"), old_text);
    EXPECT_EQ(ReadBytes(mnt + "/old.txt"), old_text);
    EXPECT_THAT(Names(mnt), ElementsAre("linked.txt", "old.txt", "single.txt"));
  }
  // The space of the failed attempts is free again: a save that fits works.
  Replace(mnt + "/single.txt", std::string(30000, 's'));
  EXPECT_EQ(ReadBytes(mnt + "/single.txt"), std::string(30000, 's'));
}

TEST(ReplaceFile, FileSizeLimitKeepsTheOldFile) {
  TempDir dir;
  const std::string old_text(1000, 'o');
  WriteBytes(dir / "single.txt", old_text);
  WriteBytes(dir / "linked.txt", old_text);
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
  {
    FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.ok());
    for (const char* name : {"single.txt", "linked.txt", "new.txt"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(WriteErrorOf(dir / name, std::string(20000, 'n')), "Stream write error");
    }
  }
  EXPECT_EQ(ReadBytes(dir / "single.txt"), old_text);
  EXPECT_EQ(ReadBytes(dir / "linked.txt"), old_text);
  EXPECT_THAT(Names(dir.path()), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
}

// Faults injected through the system-call seam.
struct Faults {
  int write_calls = 0;
  int fail_write_at = 0;  // 1-based; 0: none
  int write_errno = ENOSPC;
  int zero_write_at = 0;  // this write reports 0 bytes
  int eintr_writes = 0;   // the first writes are interrupted
  std::size_t max_write = static_cast<std::size_t>(-1);
  int fsync_errno = 0;
  int close_errno = 0;
  int rename_errno = 0;
  int create_errno = 0;  // open with O_CREAT
};
Faults g_faults;

int FaultyOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) && g_faults.create_errno != 0) {
    errno = g_faults.create_errno;
    return -1;
  }
  return sys::Defaults().open(path, flags, mode);
}

ssize_t FaultyWrite(int fd, const void* buf, size_t count) {
  const int call = ++g_faults.write_calls;
  if (call <= g_faults.eintr_writes) {
    errno = EINTR;
    return -1;
  }
  if (call == g_faults.fail_write_at) {
    errno = g_faults.write_errno;
    return -1;
  }
  if (call == g_faults.zero_write_at) return 0;
  return sys::Defaults().write(fd, buf, std::min(count, g_faults.max_write));
}

int FaultyFsync(int fd) {
  struct stat st {};
  // Only the file's own fsync fails; that of the folder after the rename is the commit's tail.
  if (g_faults.fsync_errno != 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    errno = g_faults.fsync_errno;
    return -1;
  }
  return sys::Defaults().fsync(fd);
}

int FaultyClose(int fd) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int result = sys::Defaults().close(fd);
  if (g_faults.close_errno != 0 && regular) {
    errno = g_faults.close_errno;
    return -1;
  }
  return result;
}

int FaultyRename(const char* from, const char* to) {
  if (g_faults.rename_errno != 0) {
    errno = g_faults.rename_errno;
    return -1;
  }
  return sys::Defaults().rename(from, to);
}

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    g_faults = Faults{};
    sys::Syscalls table = sys::Defaults();
    table.open = FaultyOpen;
    table.write = FaultyWrite;
    table.fsync = FaultyFsync;
    table.close = FaultyClose;
    table.rename = FaultyRename;
    override_.emplace(table);
  }
  void TearDown() override { override_.reset(); }

  TempDir dir_;
  std::optional<sys::ScopedSyscallOverride> override_;
};

TEST_F(InjectedFaults, Table) {
  const std::string old_text = "old text\r\n";
  const std::string new_text(10000, 'n');
  const struct {
    const char* name;
    Faults faults;
    bool succeeds;
  } cases[] = {
      {"short writes are continued", {.max_write = 333}, true},
      {"interrupted writes are repeated", {.eintr_writes = 3, .max_write = 4096}, true},
      {"the third write fails with ENOSPC", {.fail_write_at = 3, .max_write = 1000}, false},
      {"the first write fails with EIO", {.fail_write_at = 1, .write_errno = EIO}, false},
      {"a write that makes no progress", {.zero_write_at = 2, .max_write = 4096}, false},
      {"fsync fails", {.fsync_errno = EIO}, false},
      {"close reports a late error", {.close_errno = EIO}, false},
      {"rename fails", {.rename_errno = EIO}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ / "target.txt";
    WriteBytes(file, old_text);
    g_faults = c.faults;
    const std::string outcome = WriteErrorOf(file, new_text);
    g_faults = Faults{};
    if (c.succeeds) {
      EXPECT_EQ(outcome, "no error");
      EXPECT_EQ(ReadBytes(file), new_text);
    } else {
      EXPECT_EQ(outcome, "Stream write error");
      EXPECT_EQ(ReadBytes(file), old_text);
    }
    EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
  }
}

TEST_F(InjectedFaults, FailureOnANewFileLeavesNothing) {
  g_faults.fail_write_at = 1;
  EXPECT_EQ(WriteErrorOf(dir_ / "new.txt", "text"), "Stream write error");
  EXPECT_TRUE(Names(dir_.path()).empty());
}

TEST_F(InjectedFaults, CreationFailureWritesNothing) {
  EXPECT_THROW(Replace(dir_ / "missing/x.txt", "text"), FileCreateError);
  EXPECT_EQ(g_faults.write_calls, 0);
}

// The folder refuses the temporary file (EACCES) or the target refuses to be
// replaced (EBUSY: a mount point): the file itself is rewritten.
TEST_F(InjectedFaults, FallsBackToWritingInPlace) {
  const struct {
    const char* name;
    Faults faults;
  } cases[] = {
      {"no new file in the folder", {.create_errno = EACCES}},
      {"no new file: no inode left", {.create_errno = ENOSPC}},
      {"target is a mount point", {.rename_errno = EBUSY}},
      {"sticky folder, file of another user", {.rename_errno = EPERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ / "target.txt";
    WriteBytes(file, std::string(500, 'o'));
    const ino_t inode = testing::Stat(file).st_ino;
    g_faults = c.faults;
    EXPECT_EQ(WriteErrorOf(file, "new"), "no error");
    g_faults = Faults{};
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(testing::Stat(file).st_ino, inode);
    EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
  }
}

TEST_F(InjectedFaults, NewFileInAClosedFolderIsACreationFailure) {
  g_faults.create_errno = EACCES;
  const std::string file = dir_ / "new.txt";
  try {
    Replace(file, "text");
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), CreateMessage(file, "Permission denied"));
  }
  EXPECT_TRUE(Names(dir_.path()).empty());
}

}  // namespace
}  // namespace loomfold
