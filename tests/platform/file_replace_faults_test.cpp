// ReplaceFile under faults injected through the system-call seam.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "platform/internal/syscalls.h"
#include "tests/platform/file_replace_test_util.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::CreateMessage;
using ::testing::ElementsAre;
using testing::Names;
using testing::ReadBytes;
using testing::Replace;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteErrorOf;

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
  int create_errno = 0;   // openat with O_CREAT or O_TMPFILE
  int tmpfile_errno = 0;  // openat with O_TMPFILE only
  int unlink_errno = 0;
  int link_errno = 0;
  int link_by_descriptor_errno = 0;  // linkat with AT_EMPTY_PATH only
  int stat_errno = 0;
  int lstat_errno = 0;
  int readlink_errno = 0;
  int access_errno = 0;
  rlim_t file_size_limit = RLIM_INFINITY;  // what getrlimit reports
  int fallocate_errno = 0;
  int ftruncate_errno = 0;
  int mode_calls = 0;  // fchown and fchmod
  int sync_range_errno = 0;
  off_t synced_range_end = 0;  // the end of the last range handed to the disk early
};
Faults g_faults;

int FaultyOpenat(int dir, const char* path, int flags, mode_t mode) {
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (((flags & O_CREAT) || unnamed) && g_faults.create_errno != 0) {
    errno = g_faults.create_errno;
    return -1;
  }
  if (unnamed && g_faults.tmpfile_errno != 0) {
    errno = g_faults.tmpfile_errno;
    return -1;
  }
  return sys::Defaults().openat(dir, path, flags, mode);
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

int FaultyLinkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (g_faults.link_errno != 0 ||
      ((flags & AT_EMPTY_PATH) && g_faults.link_by_descriptor_errno != 0)) {
    errno = g_faults.link_errno != 0 ? g_faults.link_errno : g_faults.link_by_descriptor_errno;
    return -1;
  }
  return sys::Defaults().linkat(from_dir, from, to_dir, to, flags);
}

int FaultyRenameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (g_faults.rename_errno != 0) {
    errno = g_faults.rename_errno;
    return -1;
  }
  return sys::Defaults().renameat(from_dir, from, to_dir, to);
}

// Fails with errnum when it is set, else does what the default table does.
template <auto Entry, int Faults::*Errno, typename... Args>
auto FailOr(Args... args) {
  if (g_faults.*Errno != 0) {
    errno = g_faults.*Errno;
    return static_cast<decltype((sys::Defaults().*Entry)(args...))>(-1);
  }
  return (sys::Defaults().*Entry)(args...);
}

int FaultyGetrlimit(int resource, struct rlimit* limit) {
  const int result = sys::Defaults().getrlimit(resource, limit);
  if (result == 0 && resource == RLIMIT_FSIZE) limit->rlim_cur = g_faults.file_size_limit;
  return result;
}

int FaultySyncFileRange(int fd, off_t offset, off_t length, unsigned flags) {
  g_faults.synced_range_end = offset + length;
  if (g_faults.sync_range_errno != 0) {
    errno = g_faults.sync_range_errno;
    return -1;
  }
  return sys::Defaults().sync_file_range(fd, offset, length, flags);
}

int CountedFchown(int fd, uid_t owner, gid_t group) {
  ++g_faults.mode_calls;
  return sys::Defaults().fchown(fd, owner, group);
}

int CountedFchmod(int fd, mode_t mode) {
  ++g_faults.mode_calls;
  return sys::Defaults().fchmod(fd, mode);
}

class InjectedFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    g_faults = Faults{};
    sys::Syscalls table = sys::Defaults();
    table.openat = FaultyOpenat;
    table.write = FaultyWrite;
    table.fsync = FaultyFsync;
    table.close = FaultyClose;
    table.renameat = FaultyRenameat;
    table.unlinkat = FailOr<&sys::Syscalls::unlinkat, &Faults::unlink_errno, int, const char*, int>;
    table.linkat = FaultyLinkat;
    table.stat = FailOr<&sys::Syscalls::stat, &Faults::stat_errno, const char*, struct stat*>;
    table.lstat = FailOr<&sys::Syscalls::lstat, &Faults::lstat_errno, const char*, struct stat*>;
    table.readlink =
        FailOr<&sys::Syscalls::readlink, &Faults::readlink_errno, const char*, char*, size_t>;
    table.access = FailOr<&sys::Syscalls::access, &Faults::access_errno, const char*, int>;
    table.getrlimit = FaultyGetrlimit;
    table.fallocate =
        FailOr<&sys::Syscalls::fallocate, &Faults::fallocate_errno, int, int, off_t, off_t>;
    table.ftruncate = FailOr<&sys::Syscalls::ftruncate, &Faults::ftruncate_errno, int, off_t>;
    table.fchown = CountedFchown;
    table.fchmod = CountedFchmod;
    table.sync_file_range = FaultySyncFileRange;
    override_.emplace(table);
  }
  void TearDown() override { override_.reset(); }

  TempDir dir_;
  std::optional<sys::ScopedSyscallOverride> override_;
};

// Each failure leaves the old file byte for byte and nothing beside it:
// replaced through an unnamed or a named temporary file, or rewritten in
// place, where the old content goes back from its copy.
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
  const struct {
    const char* name;
    const char* target;
    int tmpfile_errno;
  } ways[] = {
      {"unnamed temporary file", "target.txt", 0},
      {"named temporary file", "target.txt", EOPNOTSUPP},
      {"in place", "linked.txt", 0},
      {"in place, no unnamed files", "linked.txt", EOPNOTSUPP},
  };
  WriteBytes(dir_ / "linked.txt", old_text);
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.name);
      if (std::string(way.target) == "linked.txt" && c.faults.rename_errno != 0) continue;
      const std::string file = dir_ / way.target;
      WriteBytes(file, old_text);
      g_faults = c.faults;
      g_faults.tmpfile_errno = way.tmpfile_errno;
      const std::string outcome = WriteErrorOf(file, new_text);
      g_faults = Faults{};
      if (c.succeeds) {
        EXPECT_EQ(outcome, "no error");
        EXPECT_EQ(ReadBytes(file), new_text);
      } else {
        EXPECT_EQ(outcome, "Stream write error");
        EXPECT_EQ(ReadBytes(file), old_text);
      }
      EXPECT_EQ(ReadBytes(dir_ / "other-name.txt"), ReadBytes(dir_ / "linked.txt"));
      EXPECT_THAT(Names(dir_.path()), ElementsAre("linked.txt", "other-name.txt", "target.txt"));
    }
  }
}

// The errno of the failing call comes with the write error.
TEST_F(InjectedFaults, WriteErrorCarriesTheErrno) {
  WriteBytes(dir_ / "linked.txt", "old");
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  const struct {
    const char* name;
    Faults faults;
    int errnum;
  } cases[] = {
      {"a write", {.fail_write_at = 2, .write_errno = EDQUOT, .max_write = 100}, EDQUOT},
      {"no progress", {.zero_write_at = 1}, ENOSPC},
      {"fsync", {.fsync_errno = EIO}, EIO},
      {"close", {.close_errno = ENOSPC}, ENOSPC},
      {"rename", {.rename_errno = EROFS}, EROFS},
  };
  for (const auto& c : cases) {
    for (const char* name : {"single.txt", "linked.txt"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + name);
      if (std::string(name) == "linked.txt" && c.faults.rename_errno != 0) continue;
      g_faults = c.faults;
      try {
        Replace(dir_ / name, std::string(1000, 'n'));
        ADD_FAILURE() << "no error";
      } catch (const WriteError& e) {
        EXPECT_EQ(e.error_code(), c.errnum);
      }
      g_faults = Faults{};
    }
  }
  g_faults = Faults{};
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

// The target refuses to be replaced (EBUSY: a mount point; EPERM: a sticky
// folder) after the temporary file is complete: the file itself is rewritten
// from it, and neither it nor the kept copy of the old content stays.
TEST_F(InjectedFaults, RefusedRenameRewritesInPlace) {
  for (const int err : {EBUSY, EPERM, EACCES}) {
    SCOPED_TRACE(err);
    const std::string file = dir_ / "target.txt";
    WriteBytes(file, std::string(500, 'o'));
    const ino_t inode = testing::Stat(file).st_ino;
    g_faults.rename_errno = err;
    EXPECT_EQ(WriteErrorOf(file, "new"), "no error");
    g_faults = Faults{};
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(testing::Stat(file).st_ino, inode);
    EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
  }
}

// A folder that takes no new file (no write permission, no inode left, a
// name too long for it) has no room for a copy of the old content either:
// the save is refused before the file is touched, whether the file would be
// replaced or rewritten in place.
TEST_F(InjectedFaults, FolderRefusingANewFileRefusesTheSave) {
  WriteBytes(dir_ / "single.txt", "old single");
  WriteBytes(dir_ / "linked.txt", "old linked");
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  const struct {
    int err;
    const char* text;
  } cases[] = {{EACCES, "Permission denied"},
               {ENOSPC, "No space left on device"},
               {ENAMETOOLONG, "File name too long"}};
  for (const auto& c : cases) {
    for (const char* name : {"single.txt", "linked.txt"}) {
      SCOPED_TRACE(std::string(name) + " " + c.text);
      const std::string file = dir_ / name;
      g_faults.create_errno = c.err;
      try {
        Replace(file, "new");
        ADD_FAILURE() << "no error";
      } catch (const FileCreateError& e) {
        EXPECT_EQ(e.error_code(), c.err);
        EXPECT_EQ(std::string(e.what()), CreateMessage(file, c.text));
      }
      const int write_calls = g_faults.write_calls;
      g_faults = Faults{};
      EXPECT_EQ(write_calls, 0);
      EXPECT_EQ(ReadBytes(dir_ / "single.txt"), "old single");
      EXPECT_EQ(ReadBytes(dir_ / "linked.txt"), "old linked");
      EXPECT_THAT(Names(dir_.path()), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
    }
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

// Every examination of the target goes through the seam, and what it finds
// wrong fails the save before the first byte.
TEST_F(InjectedFaults, ExaminationFailuresComeBeforeTheFirstByte) {
  WriteBytes(dir_ / "single.txt", "old single");
  WriteBytes(dir_ / "linked.txt", "old linked");
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  ASSERT_EQ(::symlink("single.txt", (dir_ / "link").c_str()), 0);
  const struct {
    const char* name;
    const char* target;
    Faults faults;
    const char* outcome;  // a creation failure's system text, or the write error
  } cases[] = {
      {"lstat fails", "single.txt", {.lstat_errno = EIO}, "Input/output error"},
      {"readlink fails", "link", {.readlink_errno = EIO}, "Input/output error"},
      {"stat fails", "single.txt", {.stat_errno = EACCES}, "Permission denied"},
      {"access refuses", "single.txt", {.access_errno = EROFS}, "Read-only file system"},
      {"in place: beyond the size limit", "linked.txt", {.file_size_limit = 4}, nullptr},
      {"in place: no room", "linked.txt", {.fallocate_errno = ENOSPC}, nullptr},
      {"in place: over quota", "linked.txt", {.fallocate_errno = EDQUOT}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.target;
    g_faults = c.faults;
    std::string outcome;
    try {
      Replace(path, "new text");
      outcome = "no error";
    } catch (const FileCreateError& e) {
      outcome = e.what();
    } catch (const WriteError& e) {
      outcome = e.what();
    }
    const int write_calls = g_faults.write_calls;
    g_faults = Faults{};
    EXPECT_EQ(outcome, c.outcome ? CreateMessage(path, c.outcome) : "Stream write error");
    EXPECT_EQ(write_calls, 0);
    EXPECT_EQ(ReadBytes(dir_ / "single.txt"), "old single");
    EXPECT_EQ(ReadBytes(dir_ / "linked.txt"), "old linked");
    EXPECT_THAT(Names(dir_.path()),
                ElementsAre("link", "linked.txt", "other-name.txt", "single.txt"));
  }
}

// fallocate that the file system does not offer is no reason to stop; a
// failing ftruncate after the write is a write error.
TEST_F(InjectedFaults, InPlaceReservationAndCut) {
  WriteBytes(dir_ / "linked.txt", std::string(100, 'o'));
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  g_faults.fallocate_errno = EOPNOTSUPP;
  EXPECT_EQ(WriteErrorOf(dir_ / "linked.txt", "short"), "no error");
  EXPECT_EQ(ReadBytes(dir_ / "other-name.txt"), "short");
  // The cut fails, and so does the cut that would put the old length back:
  // the copy of the old content stays beside the file.
  g_faults = Faults{.ftruncate_errno = EIO};
  EXPECT_EQ(WriteErrorOf(dir_ / "linked.txt", "x"), "Stream write error");
  g_faults = Faults{};
  std::vector<std::string> copies;
  for (const std::string& name : Names(dir_.path()))
    if (name.starts_with("linked.txt.") && name.ends_with(".old")) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadBytes(dir_ / copies[0]), "short");
}

// The old file's owner and mode are set on the new file through the seam.
TEST_F(InjectedFaults, OwnerAndModeGoThroughTheSeam) {
  WriteBytes(dir_ / "old.txt", "old");
  Replace(dir_ / "old.txt", "new");
  EXPECT_EQ(g_faults.mode_calls, 2);
  g_faults = Faults{};
  Replace(dir_ / "brand-new.txt", "new");  // a new file keeps the umask's mode
  EXPECT_EQ(g_faults.mode_calls, 0);
}

// The caller hears the source's progress as one range over every pass the
// save makes: one where the file is replaced, counting and writing where it
// is rewritten in place. Where the rename is refused after a complete
// temporary file, the range grows by the copy of it into the file.
TEST_F(InjectedFaults, ProgressOverEveryPass) {
  WriteBytes(dir_ / "old.txt", "old");
  WriteBytes(dir_ / "linked.txt", "old");
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  using Reports = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const auto steps = [](std::uint64_t from, std::uint64_t to, std::uint64_t total) {
    Reports reports;
    for (std::uint64_t d = from; d <= to; ++d) reports.emplace_back(d, total);
    return reports;
  };
  // The temporary file, then the copy of its content into the file, in one stretch.
  Reports after_refused_rename = steps(1, 10, 10);
  after_refused_rename.emplace_back(20, 20);
  const struct {
    const char* name;
    const char* target;
    Faults faults;
    Reports expected;
  } cases[] = {
      {"replaced", "old.txt", {}, steps(1, 10, 10)},
      {"new", "new.txt", {}, steps(1, 10, 10)},
      {"rewritten in place", "linked.txt", {}, steps(1, 20, 20)},
      {"rename refused: rewritten in place after all",
       "old.txt",
       {.rename_errno = EBUSY},
       after_refused_rename},
  };
  const std::string content(1000, 'c');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_faults = c.faults;
    Reports reports;
    ReplaceFile(
        dir_ / c.target, testing::PiecedSource(content, 100),
        [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    g_faults = Faults{};
    EXPECT_EQ(reports, c.expected);
    EXPECT_EQ(ReadBytes(dir_ / c.target), content);
  }
  ReplaceFile(dir_ / "old.txt", testing::PiecedSource("quiet", 2));  // no callback: nobody hears
  EXPECT_EQ(ReadBytes(dir_ / "old.txt"), "quiet");
}

// A long save hands what it has written to the disk on the way, through the
// seam; that is only a head start for the fsync, so its failure is no error.
TEST_F(InjectedFaults, WrittenStretchesGoToTheDiskEarly) {
  const std::string content(20 << 20, 'w');
  for (const int err : {0, EIO}) {
    SCOPED_TRACE(err);
    WriteBytes(dir_ / "old.txt", "old");
    g_faults = Faults{.max_write = 1 << 20, .sync_range_errno = err};
    EXPECT_EQ(WriteErrorOf(dir_ / "old.txt", content), "no error");
    const off_t synced = g_faults.synced_range_end;
    g_faults = Faults{};
    EXPECT_GE(synced, off_t{16} << 20);
    EXPECT_TRUE(ReadBytes(dir_ / "old.txt") == content);
  }
}

// Where the rename is refused, the complete temporary file loses its name
// before the file is rewritten; when that fails, the save stops with the
// error and the file keeps its old content.
TEST_F(InjectedFaults, RefusedRenameWithAFailingUnlinkIsAWriteError) {
  WriteBytes(dir_ / "target.txt", "old");
  g_faults = Faults{.rename_errno = EBUSY, .unlink_errno = EIO};
  try {
    Replace(dir_ / "target.txt", "new");
    ADD_FAILURE() << "no error";
  } catch (const WriteError& e) {
    EXPECT_EQ(e.error_code(), EIO);
  }
  g_faults = Faults{};
  EXPECT_EQ(ReadBytes(dir_ / "target.txt"), "old");
}

// Content that throws Cancelled, as a save the user stopped does, at one
// piece of one of its passes.
class CancelledSource final : public ContentSource {
 public:
  CancelledSource(std::string bytes, int pass, std::size_t piece)
      : bytes_(std::move(bytes)), cancel_pass_(pass), cancel_piece_(piece) {}
  bool WriteTo(ContentSink& sink) const override {
    const int pass = passes_++;
    for (std::size_t at = 0, i = 0; at < bytes_.size(); at += 100, ++i) {
      if (pass == cancel_pass_ && i == cancel_piece_) throw Cancelled();
      if (!sink.Write(
              std::span(bytes_).subspan(at, std::min<std::size_t>(100, bytes_.size() - at))))
        return false;
      sink.Progress(at + 100, bytes_.size());
    }
    return true;
  }

 private:
  std::string bytes_;
  int cancel_pass_;
  std::size_t cancel_piece_;
  mutable int passes_ = 0;
};

// A cancel from the source or from the progress callback passes through as
// Cancelled; the old file stays byte for byte, also where it was being
// rewritten in place, and nothing is left beside it.
TEST_F(InjectedFaults, CancelKeepsTheOldFile) {
  const std::string old_text(3000, 'o');
  const std::string new_text(5000, 'n');
  WriteBytes(dir_ / "linked.txt", old_text);
  ASSERT_EQ(::link((dir_ / "linked.txt").c_str(), (dir_ / "other-name.txt").c_str()), 0);
  WriteBytes(dir_ / "single.txt", old_text);
  const struct {
    const char* name;
    const char* target;
    int source_pass;          // the source throws at its 20th piece of this pass, or
    std::uint64_t at_report;  // progress throws at this report
    Faults faults;
  } cases[] = {
      {"replaced, by the source", "single.txt", 0, 0, {}},
      {"replaced, by progress", "single.txt", -1, 20, {}},
      {"a new file, by the source", "new.txt", 0, 0, {}},
      {"a named temporary file, by the source", "single.txt", 0, 0, {.tmpfile_errno = EOPNOTSUPP}},
      {"in place, while counting", "linked.txt", 0, 0, {}},
      {"in place, while writing, by the source", "linked.txt", 1, 0, {}},
      {"in place, while writing, by progress", "linked.txt", -1, 70, {}},
      {"in place after a refused rename, by progress",
       "single.txt",
       -1,
       51,
       {.rename_errno = EBUSY}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_faults = c.faults;
    std::uint64_t reports = 0;
    const auto progress = [&](std::uint64_t, std::uint64_t) {
      if (++reports == c.at_report) throw Cancelled();
    };
    EXPECT_THROW(
        ReplaceFile(dir_ / c.target, CancelledSource(new_text, c.source_pass, 20), progress),
        Cancelled);
    g_faults = Faults{};
    EXPECT_EQ(ReadBytes(dir_ / "single.txt"), old_text);
    EXPECT_EQ(ReadBytes(dir_ / "linked.txt"), old_text);
    EXPECT_EQ(ReadBytes(dir_ / "other-name.txt"), old_text);
    EXPECT_THAT(Names(dir_.path()), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
  }
}

// The complete unnamed temporary file gets its name by descriptor, or else
// through /proc (without CAP_DAC_READ_SEARCH); where neither works the save
// fails and leaves nothing.
TEST_F(InjectedFaults, NamingTheUnnamedTemporaryFile) {
  WriteBytes(dir_ / "target.txt", "old");
  g_faults.link_by_descriptor_errno = ENOENT;
  EXPECT_EQ(WriteErrorOf(dir_ / "target.txt", "through proc"), "no error");
  EXPECT_EQ(ReadBytes(dir_ / "target.txt"), "through proc");
  g_faults = Faults{.link_errno = EIO};
  EXPECT_EQ(WriteErrorOf(dir_ / "target.txt", "never"), "Stream write error");
  g_faults = Faults{};
  EXPECT_EQ(ReadBytes(dir_ / "target.txt"), "through proc");
  EXPECT_THAT(Names(dir_.path()), ElementsAre("target.txt"));
}

}  // namespace
}  // namespace loomfold
