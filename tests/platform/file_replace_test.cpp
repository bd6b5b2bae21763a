#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "tests/platform/file_replace_test_util.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::CreateMessage;
using ::testing::ElementsAre;
using testing::Names;
using testing::ReadBytes;
using testing::Replace;
using testing::ScopedTmpfs;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteErrorOf;

// ---------------------------------------------------------------------------
// What lands in the file.

TEST(ReplaceFile, ReplacesALongerFileAndCutsIt) {
  TempDir dir;
  // 5000 old bytes against 5 new ones: a save that wrote over the old file without cutting it
  // would leave 4995 bytes of 'o' behind the new text.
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
  // Back to the previous folder before the checks; tests that run later in this process would
  // otherwise start inside this one's folder.
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(ReadBytes(dir / "rel.txt"), "r");
  EXPECT_THAT(Names(dir.path()), ElementsAre("rel.txt"));
}

// Content that comes in pieces, as an encoder hands it over, and that may
// fail part-way.
class PieceSource final : public ContentSource {
 public:
  // piece must be above zero, or WriteTo would never advance through non-empty bytes. The default
  // fail_after is the largest size_t, which no offset into bytes_ reaches, so such a source does
  // not fail by itself.
  PieceSource(std::string bytes, std::size_t piece, std::size_t fail_after = std::string::npos)
      : bytes_(std::move(bytes)), piece_(piece), fail_after_(fail_after) {}
  // Keeps no position between calls: each call starts again at offset 0 and hands over the same
  // bytes, as a save that first counts and then writes needs.
  bool WriteTo(ContentSink& sink) const override {
    for (std::size_t at = 0; at < bytes_.size(); at += piece_) {
      // Tested before the piece at this offset is handed over. With pieces of 100 and fail_after
      // 5000, the offsets 0 to 4900 go through, 5000 bytes in all, and the throw comes at offset
      // 5000.
      if (at >= fail_after_) throw std::runtime_error("the source failed");
      // The last piece is trimmed to what is left. A false from the sink ends the source at once
      // and is passed on to the caller.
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
    EXPECT_THAT(Names(dir.path()),
                ElementsAre("linked.txt", "new.txt", "old.txt", "other-name.txt"));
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
    // The source throws when half of the 10000 bytes are out, so the save has to clean up after
    // real output and not just after a failed start.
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
  // The NUL is appended as a std::string of length 1, because a literal would end there. A system
  // call given this path would see only the part up to "a", so a file of that name in the folder
  // would betray a cut path.
  const std::string with_nul = (dir / "a") + std::string(1, '\0') + "b.txt";

  const struct {
    const char* name;
    std::string path;
    int errnum;
    const char* system_text;
    // Left empty, it means that the message shows the path itself. Only the NUL row sets it: the
    // message has U+FFFD in UTF-8 in place of the NUL. That literal is split in two because the
    // 'b' would otherwise be read as a further hex digit of the last escape.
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
      // Records the failure without leaving the test, so the checks below and the remaining rows
      // still run.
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
  // Other users may look up names in the folder but not add any. So fresh.txt is refused because
  // of the folder, and theirs.txt because its own mode 0644 lets only the owner write.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteBytes(dir / "theirs.txt", "theirs");
  ASSERT_EQ(::chmod((dir / "theirs.txt").c_str(), 0644), 0);
  const std::string theirs = dir / "theirs.txt";
  const std::string fresh = dir / "fresh.txt";
  const int status = testing::RunAsNobody([&] {
    // Outcomes are gathered as bits: 1 for a save that went through, 2 for a wrong code or
    // message. A result of 3 means that both happened, 0 that both paths were refused as expected.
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
    // Differs from given where a link or a second name is used: content, inode and mode are
    // checked on target, while the error message must name the path as given.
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
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
    // also carries.
    EXPECT_EQ(testing::Stat(target).st_mode & 07777, c.mode);
    EXPECT_TRUE(S_ISLNK(testing::LStat(dir / "link").st_mode));
    EXPECT_THAT(Names(dir.path()),
                ElementsAre("chain", "link", "plain.txt", "real", "second-name.txt"));
    EXPECT_THAT(Names(dir / "real"), ElementsAre("target.txt"));
    // The next row reads its target before setting its own mode, so the bits are given back first.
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
  // Points to a name that does not exist yet: the save has to create real/new.txt and leave the
  // link as it is.
  ASSERT_EQ(::symlink("real/new.txt", (dir / "dangling").c_str()), 0);

  Replace(dir / "relative", "one");
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "one");
  Replace(dir / "chain", "two");
  EXPECT_EQ(ReadBytes(dir / "real/target.txt"), "two");
  Replace(dir / "dangling", "three");
  EXPECT_EQ(ReadBytes(dir / "real/new.txt"), "three");

  for (const char* link : {"relative", "chain", "dangling"}) {
    SCOPED_TRACE(link);
    // LStat is needed here, since stat would follow the link. A save that renamed its new file
    // over the link would leave a regular file under this name.
    EXPECT_TRUE(S_ISLNK(testing::LStat(dir / link).st_mode));
  }
  char target[256] = {};
  // readlink writes no terminator; the zeroed array and the size less one keep target a valid C
  // string for the comparison.
  ASSERT_GT(::readlink((dir / "relative").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/target.txt");
  EXPECT_THAT(Names(dir.path()), ElementsAre("chain", "dangling", "real", "relative"));
  EXPECT_THAT(Names(dir / "real"), ElementsAre("new.txt", "target.txt"));
}

TEST(ReplaceFile, KeepsTheOldFilesMode) {
  TempDir dir;
  // None of these is 0644, the mode a new file gets under the common umask 022, so a mode that was
  // not carried over shows. 0200 has a write bit and is therefore accepted, unlike the modes
  // refused above.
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
  // 0666 without the bits of 027 is 0640: the group loses write, others lose everything.
  EXPECT_EQ(testing::Stat(dir / "u.txt").st_mode & 07777, 0640u);
}

TEST(ReplaceFile, KeepsTheOldFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  TempDir dir;
  const std::string file = dir / "owned.txt";
  WriteBytes(file, "old");
  // Neither id is root's, so a file that root created and did not hand over would show up with 0
  // here.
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

  // First 3000 bytes shrink to 7, then the save below grows them to 4000 through the other name,
  // so both the cut and the extension are seen from the name not saved to.
  Replace(dir / "a.txt", "shorter");
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "shorter");
  const struct stat st = testing::Stat(dir / "a.txt");
  EXPECT_EQ(st.st_ino, inode);
  // A replacement by rename would have given a.txt a new inode with a link count of 1 and left
  // b.txt with the old text.
  EXPECT_EQ(st.st_nlink, 2u);

  Replace(dir / "b.txt", std::string(4000, 'l'));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), std::string(4000, 'l'));
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));
}

// A writable file in a folder that takes no new file cannot be rewritten
// safely: no copy of its old content could be kept beside it. The save is
// refused and the file stays as it was.
TEST(ReplaceFile, WritableFileInAClosedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string file = dir / "shared.txt";
  WriteBytes(file, std::string(100, 'o'));
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(testing::RunAsNobody([&] {
              try {
                Replace(file, "ours");
              } catch (const FileCreateError& e) {
                return e.error_code() == EACCES &&
                               std::string(e.what()) == CreateMessage(file, "Permission denied")
                           ? 0
                           : 2;
              }
              return 1;
            }),
            0);
  EXPECT_EQ(ReadBytes(file), std::string(100, 'o'));
  EXPECT_THAT(Names(dir.path()), ElementsAre("shared.txt"));
}

// ---------------------------------------------------------------------------
// Failures while writing: the old file stays byte for byte, no temporary file
// is left, and the error is "Stream write error".

TEST(ReplaceFile, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string mnt = dir / "small";
  // Declared after dir and so destroyed before it, ahead of the folder that holds the mount point.
  ScopedTmpfs tmpfs(mnt, "size=64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a 64 KiB tmpfs: " << tmpfs.error();
  const std::string old_text(8000, 'o');
  WriteBytes(mnt + "/old.txt", old_text);
  ASSERT_EQ(::link((mnt + "/old.txt").c_str(), (mnt + "/linked.txt").c_str()), 0);
  WriteBytes(mnt + "/single.txt", old_text);
  // 204800 bytes against the 65536 of the whole disk: no attempt can fit, whatever else is stored
  // there.
  const std::string big(200 * 1024, 'n');

  // single.txt has one name, old.txt shares its inode with linked.txt, and brand-new.txt does not
  // exist, so each way of saving meets the full disk.
  for (const char* name : {"single.txt", "old.txt", "brand-new.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WriteErrorOf(mnt + "/" + name, big), "Stream write error");
    EXPECT_EQ(ReadBytes(mnt + "/single.txt"), old_text);
    EXPECT_EQ(ReadBytes(mnt + "/old.txt"), old_text);
    EXPECT_THAT(Names(mnt), ElementsAre("linked.txt", "old.txt", "single.txt"));
  }
  // The space of the failed attempts is free again: a save that fits works.
  Replace(mnt + "/single.txt", std::string(30000, 's'));
  // 30000 new bytes and the two old texts of 8000 make 46000, which fits into 65536 only if the
  // failed attempts left nothing behind.
  EXPECT_EQ(ReadBytes(mnt + "/single.txt"), std::string(30000, 's'));
}

// ---------------------------------------------------------------------------
// The folder during a save.

// Content in pieces that calls a hook after its first piece of each pass.
class AfterFirstPiece final : public ContentSource {
 public:
  AfterFirstPiece(std::string bytes, std::function<void()> hook)
      : bytes_(std::move(bytes)), hook_(std::move(hook)) {}
  bool WriteTo(ContentSink& sink) const override {
    const std::size_t half = bytes_.size() / 2;
    if (!sink.Write(std::span(bytes_).first(half))) return false;
    hook_();
    return sink.Write(std::span(bytes_).subspan(half));
  }

 private:
  std::string bytes_;
  std::function<void()> hook_;
};

bool OffersUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Where the file system offers it, the temporary file has no name while it
// is written: a crash then leaves nothing.
TEST(ReplaceFile, TemporaryFileHasNoNameWhileWritten) {
  TempDir dir;
  if (!OffersUnnamedFiles(dir.path())) GTEST_SKIP() << "no O_TMPFILE on " << dir.path();
  WriteBytes(dir / "old.txt", "old");
  std::vector<std::string> seen;
  ReplaceFile(dir / "old.txt", AfterFirstPiece("new text", [&] { seen = Names(dir.path()); }));
  EXPECT_THAT(seen, ElementsAre("old.txt"));
  EXPECT_EQ(ReadBytes(dir / "old.txt"), "new text");
}

// The target's folder is renamed in the middle of the save: the save ends
// in the folder as it is now named, and nothing is left.
TEST(ReplaceFile, FolderRenamedMidSaveChangesNothing) {
  for (const char* name : {"single.txt", "linked.txt", "new.txt"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "before").c_str(), 0755), 0);
    WriteBytes(dir / "before/single.txt", "old");
    WriteBytes(dir / "before/linked.txt", "old");
    ASSERT_EQ(::link((dir / "before/linked.txt").c_str(), (dir / "before/other-name.txt").c_str()),
              0);
    // A rewrite in place makes two passes: the first renames.
    ReplaceFile(dir / "before/" + name, AfterFirstPiece("new text", [&] {
                  if (::access((dir / "before").c_str(), F_OK) == 0) {
                    ASSERT_EQ(::rename((dir / "before").c_str(), (dir / "after").c_str()), 0);
                  }
                }));
    EXPECT_EQ(ReadBytes(dir / "after/" + name), "new text");
    EXPECT_THAT(Names(dir.path()), ElementsAre("after"));
    std::vector<std::string> expected = {"linked.txt", "other-name.txt", "single.txt"};
    if (std::string(name) == "new.txt")
      expected = {"linked.txt", "new.txt", "other-name.txt", "single.txt"};
    EXPECT_EQ(Names(dir / "after"), expected);
  }
}

// A file with a file mounted over it cannot be replaced by rename: it is
// rewritten in place, and the mounted file shows the new text.
TEST(ReplaceFile, MountPointIsRewrittenInPlace) {
  TempDir dir;
  WriteBytes(dir / "source.txt", std::string(2000, 'o'));
  WriteBytes(dir / "mount-point.txt", "under");
  if (::mount((dir / "source.txt").c_str(), (dir / "mount-point.txt").c_str(), nullptr, MS_BIND,
              nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount a file: " << std::strerror(errno);
  Replace(dir / "mount-point.txt", "new text");
  const std::string seen = ReadBytes(dir / "mount-point.txt");
  const auto names = Names(dir.path());
  ::umount2((dir / "mount-point.txt").c_str(), MNT_DETACH);
  EXPECT_EQ(seen, "new text");
  EXPECT_EQ(ReadBytes(dir / "source.txt"), "new text");
  EXPECT_EQ(ReadBytes(dir / "mount-point.txt"), "under");
  EXPECT_THAT(names, ElementsAre("mount-point.txt", "source.txt"));
}

// In a sticky folder, another user's file that we may write cannot be
// replaced by rename: it is rewritten in place and stays theirs.
TEST(ReplaceFile, OthersFileInAStickyFolderIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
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

// A full tmpfs: a file with two names whose new text would fit, but not
// beside a copy of its old text, is refused and stays as it was; a shorter
// one fits with the copy.
TEST(ReplaceFile, NoRoomForTheCopyOfTheOldTextRefusesTheRewrite) {
  TempDir dir;
  const std::string mnt = dir / "small";
  ScopedTmpfs tmpfs(mnt, "size=256k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs.error();
  const std::string old_text(100 * 1024, 'o');
  WriteBytes(mnt + "/linked.txt", old_text);
  ASSERT_EQ(::link((mnt + "/linked.txt").c_str(), (mnt + "/other-name.txt").c_str()), 0);
  try {
    Replace(mnt + "/linked.txt", std::string(200 * 1024, 'n'));
    ADD_FAILURE() << "no error";
  } catch (const WriteError& e) {
    EXPECT_EQ(e.error_code(), ENOSPC);
  }
  EXPECT_EQ(ReadBytes(mnt + "/other-name.txt"), old_text);
  EXPECT_THAT(Names(mnt), ElementsAre("linked.txt", "other-name.txt"));
  Replace(mnt + "/linked.txt", "short");
  EXPECT_EQ(ReadBytes(mnt + "/other-name.txt"), "short");
}

}  // namespace
}  // namespace loomfold
