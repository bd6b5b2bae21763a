// ReplaceFile under limits, broken pipes, termination signals and crashes.
// Each save runs in a child process, which the fault may end; the parent
// then checks what is on disk, byte for byte.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "platform/internal/syscalls.h"
#include "platform/process_signals.h"
#include "tests/platform/file_replace_test_util.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::ChildEnd;
using testing::Describe;
using ::testing::ElementsAre;
using testing::Exited;
using testing::FileSizeLimit;
using testing::KilledBy;
using testing::Names;
using testing::ReadBytes;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteBytes;

// A pipe on which a child tells the parent that it has got to a point.
class Beacon {
 public:
  Beacon() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Beacon() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  void Light() const { (void)!::write(fds_[1], "!", 1); }
  // True once the child lit it, false after timeout or when the child ended first.
  bool AwaitFromChild() {
    ::close(fds_[1]);
    fds_[1] = -1;
    struct pollfd p {
      fds_[0], POLLIN, 0
    };
    char c;
    return ::poll(&p, 1, 20000) == 1 && ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};


// Two texts of different lengths and bytes, so that any mix of them shows.
std::string OldText() {
  std::string text;
  for (int i = 0; text.size() < (3 << 20); ++i) text += "old line " + std::to_string(i) + "\r\n";
  return text;
}

std::string NewText() {
  std::string text;
  for (int i = 0; text.size() < (5 << 20); ++i) text += "NEW " + std::to_string(i * 7) + "\n";
  return text;
}

constexpr std::size_t kPiece = 256 << 10;

// A folder with single.txt (one name) and linked.txt (two names: also
// other-name.txt), both holding the old text.
struct SaveFolder {
  TempDir dir;
  std::string old_text = OldText();
  std::string new_text = NewText();

  SaveFolder() {
    WriteBytes(dir / "single.txt", old_text);
    WriteBytes(dir / "linked.txt", old_text);
    if (::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()) != 0)
      throw std::runtime_error("link failed");
  }
  std::string operator/(const char* name) const { return dir / name; }
  std::vector<std::string> names() const { return Names(dir.path()); }
};

const std::vector<std::string> kOriginalNames = {"linked.txt", "other-name.txt", "single.txt"};

// What a child reports back as its exit status.
enum Outcome : int {
  kAsExpected = 0,
  kNoError = 1,
  kOtherError = 2,
  kWrongErrno = 3,
};

// Runs body, expecting a WriteError with errnum.
int ExpectWriteError(int errnum, const std::function<void()>& body) {
  try {
    body();
  } catch (const WriteError& e) {
    return e.error_code() == errnum ? kAsExpected : kWrongErrno;
  } catch (...) {
    return kOtherError;
  }
  return kNoError;
}

// ---------------------------------------------------------------------------
// The file size limit and a reader that goes away: write errors, in a process
// that has not set SIGXFSZ or SIGPIPE aside.

TEST(ReplaceFileUnderLimits, FileSizeLimitIsAWriteError) {
  const struct {
    const char* name;
    const char* target;
    bool named_temp;  // the file system offers no unnamed files
    std::size_t bytes;
  } cases[] = {
      {"replaced", "single.txt", false, 5 << 20},
      {"replaced through a named temporary file", "single.txt", true, 5 << 20},
      {"a new file", "new.txt", false, 5 << 20},
      {"rewritten in place, the new text too long", "linked.txt", false, 5 << 20},
      {"rewritten in place, no room for the old text's copy", "linked.txt", false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveFolder folder;
    const std::string content(c.bytes, 'n');
    const ChildEnd end = RunInChild([&] {
      sys::Syscalls table = sys::Defaults();
      if (c.named_temp) {
        table.openat = [](int dir, const char* path, int flags, mode_t mode) {
          if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
          }
          return sys::Defaults().openat(dir, path, flags, mode);
        };
      }
      const sys::ScopedSyscallOverride override(table);
      const FileSizeLimit limit(1 << 20);
      if (!limit.ok()) return 90;
      return ExpectWriteError(EFBIG,
                              [&] { ReplaceFile(folder / c.target, BufferSource(content)); });
    });
    EXPECT_EQ(end, Exited(kAsExpected)) << Describe(end);
    EXPECT_TRUE(ReadBytes(folder / "single.txt") == folder.old_text);
    EXPECT_TRUE(ReadBytes(folder / "other-name.txt") == folder.old_text);
    EXPECT_EQ(folder.names(), kOriginalNames);
  }
}

// The save's target is a FIFO whose reader reads a little and goes.
TEST(ReplaceFileUnderLimits, ReaderOfAFifoGoingAwayIsAWriteError) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const ChildEnd end = RunInChild([&] {
    int ready[2];
    if (::pipe(ready) != 0) return 90;
    const pid_t reader = ::fork();
    if (reader == 0) {
      // Open for writing too, so that the read waits for the save's bytes
      // instead of finding no writer yet.
      const int fd = ::open(fifo.c_str(), O_RDWR);
      (void)!::write(ready[1], "!", 1);
      char buffer[10];
      (void)!::read(fd, buffer, sizeof buffer);
      ::_exit(0);
    }
    char c;
    if (::read(ready[0], &c, 1) != 1) return 91;
    const int outcome = ExpectWriteError(
        EPIPE, [&] { ReplaceFile(fifo, BufferSource(std::string(8 << 20, 'p'))); });
    testing::WaitForChild(reader);
    return outcome;
  });
  EXPECT_EQ(end, Exited(kAsExpected)) << Describe(end);
}

// ---------------------------------------------------------------------------
// SIGTERM, SIGHUP and SIGINT during a save, on a worker thread as the window
// runs it: the process ends of the signal once the old file is whole again
// and nothing temporary is left.

TEST(ReplaceFileUnderSignals, TerminationLeavesTheOldFileAndNothingElse) {
  const struct {
    const char* name;
    const char* target;
    int pass;  // the pass of the source during which the signal comes
  } cases[] = {
      {"replaced", "single.txt", 0},
      {"a new file", "new.txt", 0},
      {"rewritten in place, while counting", "linked.txt", 0},
      {"rewritten in place, while writing", "linked.txt", 1},
  };
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + ::strsignal(signal));
      SaveFolder folder;
      Beacon mid_save;
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const testing::PiecedSource source(folder.new_text, kPiece, c.pass, 5, [&] {
          mid_save.Light();
          // Waits for the signal, which any thread of the process may take.
          for (int i = 0; i < 20000 && !TerminationHeld::TerminationRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread worker([&] {
          try {
            ReplaceFile(folder / c.target, source);
          } catch (...) {
          }
        });
        worker.join();
        ::_exit(50);  // the signal did not end the process
      }
      ASSERT_TRUE(mid_save.AwaitFromChild());
      ASSERT_EQ(::kill(pid, signal), 0);
      const ChildEnd end = testing::WaitForChild(pid);
      EXPECT_EQ(end, KilledBy(signal)) << Describe(end);
      EXPECT_TRUE(ReadBytes(folder / "single.txt") == folder.old_text);
      EXPECT_TRUE(ReadBytes(folder / "linked.txt") == folder.old_text);
      EXPECT_EQ(folder.names(), kOriginalNames);
    }
  }
}

// ---------------------------------------------------------------------------
// SIGKILL at points through a save: whatever the point, the file holds the
// old or the new content complete, or, rewritten in place, a copy beside it
// holds the old content complete.

// A system call of the seam at which the child stops and waits to be killed.
struct Stop {
  enum Entry { kNone, kFsync, kLinkat, kRenameat, kCopyFileRange, kFtruncate, kUnlinkat } entry;
  int call = 1;  // of that entry, 1-based
};

Stop g_stop;
int g_calls = 0;
Beacon* g_beacon = nullptr;

void StopHere(Stop::Entry entry) {
  if (g_stop.entry != entry || ++g_calls != g_stop.call) return;
  g_beacon->Light();
  for (;;) ::pause();
}

sys::Syscalls StoppingTable() {
  sys::Syscalls table = sys::Defaults();
  table.fsync = [](int fd) {
    StopHere(Stop::kFsync);
    return sys::Defaults().fsync(fd);
  };
  table.linkat = [](int a, const char* b, int c, const char* d, int e) {
    StopHere(Stop::kLinkat);
    return sys::Defaults().linkat(a, b, c, d, e);
  };
  table.renameat = [](int a, const char* b, int c, const char* d) {
    StopHere(Stop::kRenameat);
    return sys::Defaults().renameat(a, b, c, d);
  };
  table.copy_file_range = [](int a, off_t* b, int c, off_t* d, size_t e, unsigned f) {
    StopHere(Stop::kCopyFileRange);
    return sys::Defaults().copy_file_range(a, b, c, d, e, f);
  };
  table.ftruncate = [](int fd, off_t length) {
    StopHere(Stop::kFtruncate);
    return sys::Defaults().ftruncate(fd, length);
  };
  table.unlinkat = [](int dir, const char* path, int flags) {
    StopHere(Stop::kUnlinkat);
    return sys::Defaults().unlinkat(dir, path, flags);
  };
  return table;
}

TEST(ReplaceFileUnderSignals, KillAtAnyPointLeavesOneContentComplete) {
  const struct {
    const char* name;
    const char* target;
    Stop stop;
    int source_pass = -1;         // or: stop at the 5th piece of this pass
    bool names_unchanged = true;  // nothing of the save is left in the folder
  } cases[] = {
      {"replaced: writing", "single.txt", {Stop::kNone}, 0},
      {"replaced: syncing", "single.txt", {Stop::kFsync}},
      {"replaced: naming the complete file", "single.txt", {Stop::kLinkat}},
      {"replaced: renaming", "single.txt", {Stop::kRenameat}, -1, false},
      {"replaced: syncing the folder", "single.txt", {Stop::kFsync, 2}},
      {"in place: counting", "linked.txt", {Stop::kNone}, 0, false},
      {"in place: copying the old text", "linked.txt", {Stop::kCopyFileRange}, -1, false},
      {"in place: syncing the copy", "linked.txt", {Stop::kFsync}, -1, false},
      {"in place: writing", "linked.txt", {Stop::kNone}, 1, false},
      {"in place: cutting", "linked.txt", {Stop::kFtruncate}, -1, false},
      {"in place: syncing", "linked.txt", {Stop::kFsync, 3}, -1, false},
      {"in place: removing the copy", "linked.txt", {Stop::kUnlinkat}, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveFolder folder;
    Beacon stopped;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      g_stop = c.stop;
      g_beacon = &stopped;
      const sys::ScopedSyscallOverride stopping(StoppingTable());
      const testing::PiecedSource source(folder.new_text, kPiece, c.source_pass, 5, [&] {
        stopped.Light();
        for (;;) ::pause();
      });
      try {
        ReplaceFile(folder / c.target, source);
      } catch (...) {
      }
      ::_exit(50);  // never stopped
    }
    ASSERT_TRUE(stopped.AwaitFromChild());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(testing::WaitForChild(pid), KilledBy(SIGKILL));

    const std::string target = ReadBytes(folder / c.target);
    const bool complete = target == folder.old_text || target == folder.new_text;
    bool old_copy_beside = false;
    for (const std::string& name : folder.names()) {
      if (name.find(".old") != std::string::npos)
        old_copy_beside = old_copy_beside || ReadBytes(folder.dir / name) == folder.old_text;
    }
    EXPECT_TRUE(complete || old_copy_beside);
    EXPECT_TRUE(ReadBytes(folder / "other-name.txt") == ReadBytes(folder / "linked.txt"));
    if (c.names_unchanged) {
      EXPECT_EQ(folder.names(), kOriginalNames);
    }
  }
}

}  // namespace
}  // namespace loomfold
