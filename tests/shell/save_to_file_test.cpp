/*
 * Exercises SaveToFile against real folders and checks the bytes written, the error raised, and
 * the names left in the folder afterwards. The first tests run on the ordinary system calls and
 * cover encoding, creation failures, links, ownership and the choice between replacing a file and
 * rewriting it in place. Real write failures come from a tiny tmpfs and a file size limit. The
 * last tests share the global g_faults, which the Faulty functions read once the InjectedFaults
 * fixture has put them into the system-call table. There a test sets the faults after SetUp and,
 * in the tables, clears them before looking at the results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "merge/file_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/syscalls.h"
#include "shell/save_text.h"
#include "tests/shell/shell_test_util.h"

namespace loomfold {
namespace {

using shelltest::Names;
using shelltest::ReadBytes;
using shelltest::TempDir;
using shelltest::WriteBytes;
using ::testing::ElementsAre;

const CodePageConverter& Cp(unsigned code_page) { return CodePageConverter::For(code_page); }

// Gives the exact text expected from FileCreateError: the path in double quotes, a full stop, then
// the system's own wording. A change to the message in the product has to be repeated here.
std::string CreateMessage(const std::string& path, const char* system_text) {
  return "Cannot create file \"" + path + "\". " + system_text;
}

// Runs the save and returns the message of the WriteError it raised, or a
// note saying what happened instead.
std::string WriteErrorOf(const std::string& path, std::string_view text, unsigned code_page) {
  // A WriteError comes back as its bare message, while other standard exceptions get a prefix.
  // Comparing the result with "Stream write error" therefore checks the exception's type as well
  // as its words.
  try {
    SaveToFile(path, text, Cp(code_page));
  } catch (const WriteError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------------------
// What lands in the file.

TEST(SaveToFile, BytesTable) {
  // Texts are UTF-8 and the bytes are what the code page makes of them: the three bytes E4 B8 AD
  // have no place in 1252 and become a single '?'. Rows holding NUL bytes pass an explicit length,
  // since a plain literal would stop at the first one. The split in the 1200 row is needed because
  // 'A' is a hex digit and would otherwise be read as part of the \xFE escape.
  const struct {
    const char* name;
    unsigned code_page;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"two merged files, no mark", 1252, "a1\r\na2\r\n\r\nb1\r\n\r\n",
       "a1\r\na2\r\n\r\nb1\r\n\r\n"},
      {"a CJK character on 1252 becomes ?", 1252,
       "x\xE4\xB8\xAD"
       "y",
       "x?y"},
      {"Latin-1 letters on 1252", 1252, "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "\xE4\xF6\x80"},
      {"Chinese on 936", 936, "\xE4\xB8\xAD\xE6\x96\x87\r\n", "\xD6\xD0\xCE\xC4\r\n"},
      {"65001 starts with its mark", 65001, "\xC3\xA4", "\xEF\xBB\xBF\xC3\xA4"},
      {"1200 starts with its mark", 1200, "A",
       std::string("\xFF\xFE"
                   "A\0",
                   4)},
      {"an empty text on 1252", 1252, "", ""},
      {"an empty text on 65001 is only the mark", 65001, "", "\xEF\xBB\xBF"},
      {"a NUL in the text is kept", 1252, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The rows share one folder and one file name, so the first save creates out.txt and the later
  // ones replace what the row before left there.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "out.txt";
    SaveToFile(file, c.text, Cp(c.code_page));
    EXPECT_EQ(ReadBytes(file), c.bytes);
    // A single name in the folder shows that no temporary file outlived the save.
    EXPECT_THAT(Names(dir.path()), ElementsAre("out.txt"));
  }
}

// The comparison at the end works only because the characters used exist in code page 936; one
// that did not would come back changed.
TEST(SaveToFile, ChineseOn936RoundTrips) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "第" + std::to_string(i) + "行：中文与ASCII混排，标点「」。\r\n";
  TempDir dir;
  SaveToFile(dir / "zh.txt", text, Cp(936));
  const std::string bytes = ReadBytes(dir / "zh.txt");
  EXPECT_LT(bytes.size(), text.size());  // two bytes a character instead of three
  std::string back;
  Cp(936).Decode(bytes, back);
  EXPECT_EQ(back, text);
}

TEST(SaveToFile, TextMergedFromUtf16WithMarkIsSavedWithoutOne) {
  // 1252 is only the code page handed to FileText. The bytes begin with the UTF-16 mark FF FE, and
  // the result shows that the mark decides how they are read.
  FileText file(Cp(1252));
  // Length 10 is two bytes of mark plus four UTF-16 units of two bytes each; without it the string
  // would end at the NUL after 'h'.
  file.LoadFromBytes(
      std::string("\xFF\xFE"
                  "h\0i\0\r\0\n\0",
                  10));
  const std::string merged = file.TakeTextWithLineBreak();
  TempDir dir;
  SaveToFile(dir / "out.txt", merged, Cp(936));
  // The second line break is the one added by TakeTextWithLineBreak. Neither the UTF-16 mark nor a
  // new one reaches the file.
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "hi\r\n\r\n");
}

TEST(SaveToFile, ReplacesALongerFileAndCutsIt) {
  TempDir dir;
  // Writing five bytes over 5000 without cutting the file would leave 4995 old ones behind the new
  // text.
  WriteBytes(dir / "old.txt", std::string(5000, 'o'));
  SaveToFile(dir / "old.txt", "new\r\n", Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "old.txt"), "new\r\n");
  EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
}

TEST(SaveToFile, RelativePathIsTakenFromTheCurrentFolder) {
  TempDir dir;
  // The current folder belongs to the whole process, so it is remembered here and put back before
  // the results are checked.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  SaveToFile("rel.txt", "r", Cp(1252));
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(ReadBytes(dir / "rel.txt"), "r");
  EXPECT_THAT(Names(dir.path()), ElementsAre("rel.txt"));
}

// ---------------------------------------------------------------------------
// Files that cannot be created.

TEST(SaveToFile, CreationFailuresTable) {
  TempDir dir;
  WriteBytes(dir / "file.txt", "keep");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  WriteBytes(dir / "sub/inside.txt", "inside");
  // The two links point at each other, so resolving either one never reaches a file and ends in
  // ELOOP.
  ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
  // Passed on as a C string, this path would end at the NUL and name the file "a". The save has to
  // refuse it, and the folder listing below would reveal a stray "a".
  const std::string with_nul = (dir / "a") + std::string(1, '\0') + "b.txt";

  const struct {
    const char* name;
    std::string path;
    int errnum;
    const char* system_text;
    // Empty means the message shows the path unchanged. Only the NUL row fills it in, because
    // there the message carries U+FFFD (EF BF BD) in place of the NUL.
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
      SaveToFile(c.path, "text", Cp(1252));
      // Reached only if the save returned normally, which none of these paths may allow.
      ADD_FAILURE() << "no error";
    } catch (const FileCreateError& e) {
      EXPECT_EQ(e.error_code(), c.errnum);
      EXPECT_EQ(std::string(e.what()),
                CreateMessage(c.shown.empty() ? c.path : c.shown, c.system_text));
    }
    // Checked after each row, so a row that creates, removes or alters something is reported under
    // its own name.
    EXPECT_THAT(Names(dir.path()), ElementsAre("file.txt", "loop-a", "loop-b", "sub"));
    EXPECT_THAT(Names(dir / "sub"), ElementsAre("inside.txt"));
    EXPECT_EQ(ReadBytes(dir / "file.txt"), "keep");
  }
}

// Without root's privileges: a folder we may not write, a file we may not write.
TEST(SaveToFile, NoPermissionIsACreationFailure) {
  // Root passes the permission checks this test relies on, so the save has to run as another user,
  // and only root can switch to one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  // With 0755 the other user can enter and list the folder but not create files in it; 0644 on the
  // file likewise allows reading only.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteBytes(dir / "theirs.txt", "theirs");
  ASSERT_EQ(::chmod((dir / "theirs.txt").c_str(), 0644), 0);
  const std::string theirs = dir / "theirs.txt";
  const std::string fresh = dir / "fresh.txt";
  const int status = shelltest::RunAsNobody([&] {
    // The outcome travels back as bits: 1 for a save that went through, 2 for a wrong error code
    // or message. Zero means both paths were refused as expected.
    int result = 0;
    for (const std::string& path : {theirs, fresh}) {
      try {
        SaveToFile(path, "mine", Cp(1252));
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

// ---------------------------------------------------------------------------
// Links, owner and mode.

TEST(SaveToFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  WriteBytes(dir / "real/target.txt", "old");
  ASSERT_EQ(::symlink("real/target.txt", (dir / "relative").c_str()), 0);
  // This link holds a full path and leads to another link, so the target is two steps away. The
  // relative link's text has to be resolved from the folder the link lies in.
  ASSERT_EQ(::symlink((dir / "relative").c_str(), (dir / "chain").c_str()), 0);
  // The target does not exist yet. Saving through the link has to create real/new.txt and leave
  // the link as it is.
  ASSERT_EQ(::symlink("real/new.txt", (dir / "dangling").c_str()), 0);

  SaveToFile(dir / "relative", "one", Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "one");
  SaveToFile(dir / "chain", "two", Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "two");
  SaveToFile(dir / "dangling", "three", Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "real/new.txt"), "three");

  for (const char* link : {"relative", "chain", "dangling"}) {
    SCOPED_TRACE(link);
    // Renaming a finished file over the link's own path would turn the link into a regular file,
    // so the link is examined without following it.
    EXPECT_TRUE(S_ISLNK(shelltest::LStat(dir / link).st_mode));
  }
  // readlink adds no terminating NUL. The zeroed array and the byte held back from the size supply
  // it.
  char target[256] = {};
  ASSERT_GT(::readlink((dir / "relative").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/target.txt");
  EXPECT_THAT(Names(dir.path()), ElementsAre("chain", "dangling", "real", "relative"));
  EXPECT_THAT(Names(dir / "real"), ElementsAre("new.txt", "target.txt"));
}

TEST(SaveToFile, KeepsTheOldFilesMode) {
  TempDir dir;
  // 0444 has no write bit even for the owner, yet the save is expected to succeed and to leave the
  // mode read-only.
  for (mode_t mode : {0640, 0600, 0444, 0755}) {
    SCOPED_TRACE(mode);
    const std::string file = dir / "m.txt";
    WriteBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    SaveToFile(file, "new", Cp(1252));
    EXPECT_EQ(shelltest::Stat(file).st_mode & 07777, mode);
    EXPECT_EQ(ReadBytes(file), "new");
    // Each round starts from a fresh file, since WriteBytes might be refused on the read-only one
    // left by mode 0444.
    ASSERT_EQ(::unlink(file.c_str()), 0);
  }
}

TEST(SaveToFile, NewFileFollowsTheUmask) {
  TempDir dir;
  // With umask 027, the usual creation mode 0666 becomes 0640. The mask is process-wide, so it is
  // restored right after the save.
  const mode_t previous = ::umask(027);
  SaveToFile(dir / "u.txt", "u", Cp(1252));
  ::umask(previous);
  EXPECT_EQ(shelltest::Stat(dir / "u.txt").st_mode & 07777, 0640u);
}

TEST(SaveToFile, KeepsTheOldFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  TempDir dir;
  const std::string file = dir / "owned.txt";
  WriteBytes(file, "old");
  // The ids differ from root's own, so a replacement file that did not take over the old owner and
  // group would show up as 0.
  ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  SaveToFile(file, "new", Cp(1252));
  const struct stat st = shelltest::Stat(file);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(file), "new");
}

// A file with several names is rewritten in place: every name sees the new
// text and it stays one file.
TEST(SaveToFile, HardLinkedFileIsRewrittenInPlace) {
  TempDir dir;
  WriteBytes(dir / "a.txt", std::string(3000, 'o'));
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  // Putting a new file in place of a.txt would change this number, drop the link count to 1 and
  // leave b.txt with the old text.
  const ino_t inode = shelltest::Stat(dir / "a.txt").st_ino;

  SaveToFile(dir / "a.txt", "shorter", Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "shorter");
  const struct stat st = shelltest::Stat(dir / "a.txt");
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_nlink, 2u);

  // The second save goes through the other name and makes the file grow from 7 to 4000 bytes,
  // after the first one cut it from 3000.
  SaveToFile(dir / "b.txt", std::string(4000, 'l'), Cp(1252));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), std::string(4000, 'l'));
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));
}

// A writable file in a folder that takes no new file is rewritten in place.
TEST(SaveToFile, WritableFileInAClosedFolderIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  // The folder belongs to root, so the unprivileged user cannot create a temporary file beside the
  // target, while mode 0666 still lets that user open the target for writing.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string file = dir / "shared.txt";
  WriteBytes(file, std::string(100, 'o'));
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const ino_t inode = shelltest::Stat(file).st_ino;
  EXPECT_EQ(shelltest::RunAsNobody([&] {
              SaveToFile(file, "ours", Cp(1252));
              return 0;
            }),
            0);
  EXPECT_EQ(ReadBytes(file), "ours");
  const struct stat st = shelltest::Stat(file);
  EXPECT_EQ(st.st_ino, inode);
  // The owner is still root; a file newly created by the unprivileged user would belong to that
  // user.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_THAT(Names(dir.path()), ElementsAre("shared.txt"));
}

// ---------------------------------------------------------------------------
// Failures while writing: the old file stays byte for byte, no temporary file
// is left, and the error is "Stream write error".

class ScopedTmpfs {
 public:
  // A failed mount is recorded instead of raised, so the test can skip itself and give the reason
  // on machines that do not allow mounting.
  explicit ScopedTmpfs(const std::string& where, const char* options) : where_(where) {
    ::mkdir(where.c_str(), 0755);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~ScopedTmpfs() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still has it open.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

TEST(SaveToFile, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string mnt = dir / "small";
  // Declared after dir and so destroyed before it: the mount is gone by the time the folder under
  // it is cleaned up.
  ScopedTmpfs tmpfs(mnt, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a 64 KiB tmpfs: " << tmpfs.error();
  const std::string old_text(8000, 'o');
  WriteBytes(mnt + "/old.txt", old_text);
  // old.txt now has two names and must keep its inode, while single.txt can be replaced. Together
  // with brand-new.txt the loop covers rewriting, replacing and creating.
  ASSERT_EQ(::link((mnt + "/old.txt").c_str(), (mnt + "/linked.txt").c_str()), 0);
  WriteBytes(mnt + "/single.txt", old_text);
  // 200 KiB cannot fit in 64 KiB even on an empty disk, so the save fails whichever way it takes.
  const std::string big(200 * 1024, 'n');

  for (const char* name : {"single.txt", "old.txt", "brand-new.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WriteErrorOf(mnt + "/" + name, big, 1252), "Stream write error");
    EXPECT_EQ(ReadBytes(mnt + "/single.txt"), old_text);
    EXPECT_EQ(ReadBytes(mnt + "/old.txt"), old_text);
    EXPECT_THAT(Names(mnt), ElementsAre("linked.txt", "old.txt", "single.txt"));
  }
  // The space of the failed attempts is free again: a save that fits works.
  SaveToFile(mnt + "/single.txt", std::string(30000, 's'), Cp(1252));
  EXPECT_EQ(ReadBytes(mnt + "/single.txt"), std::string(30000, 's'));
}

// Lowers the process's file size limit for its lifetime, so writes beyond it fail with an error.
// The limit affects every file the process writes, hence the narrow scope at the place of use.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. It has to be ignored
    // before the limit is set, so that write reports an error instead.
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit is lifted before the signal handler returns, so the default action is never back in
  // force while the low limit still applies.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit previous_ {};
  sighandler_t previous_handler_;
  bool ok_ = false;
};

TEST(SaveToFile, FileSizeLimitKeepsTheOldFile) {
  TempDir dir;
  const std::string old_text(1000, 'o');
  WriteBytes(dir / "single.txt", old_text);
  WriteBytes(dir / "linked.txt", old_text);
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
  {
    // 8192 lies between the old 1000 bytes and the new 20000, so the failure can strike after part
    // of the new text has been written.
    FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.ok());
    for (const char* name : {"single.txt", "linked.txt", "new.txt"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(WriteErrorOf(dir / name, std::string(20000, 'n'), 1252), "Stream write error");
    }
  }
  EXPECT_EQ(ReadBytes(dir / "single.txt"), old_text);
  EXPECT_EQ(ReadBytes(dir / "linked.txt"), old_text);
  EXPECT_THAT(Names(dir.path()), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
}

// Faults injected through the system-call seam.
struct Faults {
  // Counts each call that reaches FaultyWrite, interrupted and failed ones included; the two "at"
  // positions refer to this count.
  int write_calls = 0;
  int fail_write_at = 0;  // 1-based; 0: none
  int write_errno = ENOSPC;
  int zero_write_at = 0;  // this write reports 0 bytes
  int eintr_writes = 0;   // the first writes are interrupted
  // The largest size_t, which means no cap on the length of a write.
  std::size_t max_write = static_cast<std::size_t>(-1);
  int fsync_errno = 0;
  int close_errno = 0;
  int rename_errno = 0;
  int create_errno = 0;  // open with O_CREAT
};
// The replacement calls keep the system calls' own parameters and have no room for state, so they
// share this object.
Faults g_faults;

int FaultyOpen(const char* path, int flags, mode_t mode) {
  // Opens without O_CREAT go through untouched, so an existing file can still be opened for
  // rewriting when no new one may be created.
  if ((flags & O_CREAT) && g_faults.create_errno != 0) {
    errno = g_faults.create_errno;
    return -1;
  }
  return sys::Defaults().open(path, flags, mode);
}

// Interruptions are tried first, then the failing call, then the empty one; whatever remains is a
// real but possibly shortened write. With three interruptions and a cap of 4096, 10000 bytes
// offered in full take calls 4 to 6, writing 4096, 4096 and 1808.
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
  // No errno comes with a zero result, so a caller that merely repeats the write has no error to
  // stop on.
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
  // The kind of file has to be asked before the close, because the descriptor is invalid
  // afterwards.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The descriptor is really closed even when an error is to be reported, so the injected fault
  // leaks nothing. errno is set only afterwards, where the real call can no longer change it.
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

// Puts the Faulty functions in place for one test. The table starts as a copy of the defaults, so
// calls not replaced here keep working for real.
class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_faults outlives the single test, so faults and counters left by the previous one must be
    // cleared.
    g_faults = Faults{};
    sys::Syscalls table = sys::Defaults();
    table.open = FaultyOpen;
    table.write = FaultyWrite;
    table.fsync = FaultyFsync;
    table.close = FaultyClose;
    table.rename = FaultyRename;
    override_.emplace(table);
  }
  // Removes the override before dir_ is destroyed.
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
    // The assignment also sets write_calls back to 0, so a row's "third write" is counted from its
    // own start.
    g_faults = c.faults;
    const std::string outcome = WriteErrorOf(file, new_text, 1252);
    // Faults are cleared before the checks, which then see the file through ordinary calls.
    g_faults = Faults{};
    if (c.succeeds) {
      EXPECT_EQ(outcome, "no error");
      EXPECT_EQ(ReadBytes(file), new_text);
    } else {
      EXPECT_EQ(outcome, "Stream write error");
      // In the ENOSPC row two writes of 1000 bytes succeed before the third fails. The old text
      // survives because those bytes never went into the target itself.
      EXPECT_EQ(ReadBytes(file), old_text);
    }
    EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
  }
}

TEST_F(InjectedFaults, FailureOnANewFileLeavesNothing) {
  g_faults.fail_write_at = 1;
  EXPECT_EQ(WriteErrorOf(dir_ / "new.txt", "text", 1252), "Stream write error");
  EXPECT_TRUE(Names(dir_.path()).empty());
}

TEST_F(InjectedFaults, CreationFailureWritesNothing) {
  EXPECT_THROW(SaveToFile(dir_ / "missing/x.txt", "text", Cp(1252)), FileCreateError);
  // The save has to find out that the file cannot be created before it writes a single byte.
  EXPECT_EQ(g_faults.write_calls, 0);
}

// The folder refuses the temporary file (EACCES) or the target refuses to be
// replaced (EBUSY: a mount point): the file itself is rewritten.
TEST_F(InjectedFaults, FallsBackToWritingInPlace) {
  // The create_errno rows fail before a temporary file exists; the rename_errno rows fail once it
  // is complete, so it also has to be removed again.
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
    const ino_t inode = shelltest::Stat(file).st_ino;
    g_faults = c.faults;
    EXPECT_EQ(WriteErrorOf(file, "new", 1252), "no error");
    g_faults = Faults{};
    EXPECT_EQ(ReadBytes(file), "new");
    // An unchanged inode shows that the file was rewritten and not replaced. The new text is
    // shorter than the old 500 bytes, so the rewrite must cut it as well.
    EXPECT_EQ(shelltest::Stat(file).st_ino, inode);
    EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
  }
}

TEST_F(InjectedFaults, NewFileInAClosedFolderIsACreationFailure) {
  // The same refusal as in the fallback table, but here no existing file can be rewritten, so it
  // surfaces as a creation error.
  g_faults.create_errno = EACCES;
  const std::string file = dir_ / "new.txt";
  try {
    SaveToFile(file, "text", Cp(1252));
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), CreateMessage(file, "Permission denied"));
  }
  EXPECT_TRUE(Names(dir_.path()).empty());
}

}  // namespace
}  // namespace loomfold
