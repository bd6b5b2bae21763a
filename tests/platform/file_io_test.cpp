#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <future>
#include <string>

#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::TempDir;

// Takes the length from the buffer, so NUL bytes inside the content survive the comparison.
std::string Contents(const ByteBuffer& buffer) { return {buffer.data(), buffer.size()}; }

// What the seam's read does, call by call.
struct ReadPlan {
  std::size_t max_chunk = 0;     // deliver at most this much per call (0: no limit)
  bool eintr_between = false;    // every other call fails with EINTR first
  int fail_on_call = 0;          // this call (1-based) fails with fail_errno
  int fail_errno = EIO;
  std::size_t eof_after = 0;     // report end of file once this many bytes are delivered (0: never)
  int calls = 0;
  std::size_t delivered = 0;
};
ReadPlan plan;

// The call is counted before anything else, so failed calls count too. With eintr_between, calls
// 1, 3, 5 fail and 2, 4, 6 go on to the later checks. From fail_on_call onwards each call fails,
// so a retry cannot hide the error.
ssize_t PlannedRead(int fd, void* buf, size_t count) {
  ++plan.calls;
  if (plan.eintr_between && plan.calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  if (plan.fail_on_call != 0 && plan.calls >= plan.fail_on_call) {
    errno = plan.fail_errno;
    return -1;
  }
  if (plan.eof_after != 0 && plan.delivered >= plan.eof_after) return 0;
  // Asking the real read for less gives a genuine short read: the file offset moves only by what
  // was delivered, and the next call continues there.
  if (plan.max_chunk != 0 && count > plan.max_chunk) count = plan.max_chunk;
  const ssize_t n = sys::Defaults().read(fd, buf, count);
  if (n > 0) plan.delivered += static_cast<std::size_t>(n);
  return n;
}

int open_count = 0;
int close_count = 0;

int CountingOpen(const char* path, int flags, mode_t mode) {
  const int fd = sys::Defaults().open(path, flags, mode);
  // A failed open leaves nothing to close, so it must not count.
  if (fd >= 0) ++open_count;
  return fd;
}

int CountingClose(int fd) {
  ++close_count;
  return sys::Defaults().close(fd);
}

int FailingFstat(int, struct stat*) {
  errno = EIO;
  return -1;
}

class ReadWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plan = ReadPlan{};
    open_count = close_count = 0;
    sys::Syscalls ops = sys::Defaults();
    ops.open = CountingOpen;
    ops.close = CountingClose;
    ops.read = PlannedRead;
    seam_.emplace(ops);
  }
  void TearDown() override {
    // Compared while the counting table is still installed, and also after tests in which
    // ReadWholeFile threw.
    EXPECT_EQ(open_count, close_count) << "every opened file is closed again";
    seam_.reset();
  }

  // Text of 100 000 bytes that shows where each byte came from.
  static std::string Sample() {
    std::string s(100000, '\0');
    // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is (1792 + 1) & 0xFF = 1. A block copied to the wrong offset therefore shows up.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
  }

  TempDir dir_;
  std::optional<sys::ScopedSyscallOverride> seam_;
};

TEST_F(ReadWholeFileTest, ReadsEveryByte) {
  // The explicit length 5 keeps the bytes after the NUL, and "\r\n" must come back untranslated.
  const std::string rows[] = {"", "a", std::string("a\0b\r\n", 5), Sample()};
  for (const std::string& bytes : rows) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(Contents(ReadWholeFile(dir_.Write("f.txt", bytes))), bytes);
  }
}

TEST_F(ReadWholeFileTest, EmptyFileNeedsNoRead) {
  const ByteBuffer buffer = ReadWholeFile(dir_.Write("empty.txt", ""));
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(plan.calls, 0);
}

TEST_F(ReadWholeFileTest, LoopsOverShortReadsAndEintr) {
  const std::string bytes = Sample();
  const std::string path = dir_.Write("f.txt", bytes);
  struct Row {
    const char* name;
    std::size_t max_chunk;
    bool eintr;
  };
  // At 4093 bytes a call, the 100000 bytes take 24 full chunks and a last one of 1768.
  const Row rows[] = {{"short reads", 4093, false},
                      {"one byte at a time", 1, false},
                      {"EINTR between reads", 0, true},
                      {"short reads and EINTR", 777, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Also sets the call count back to 0, so each row with EINTR starts with a failing call.
    plan = ReadPlan{};
    plan.max_chunk = row.max_chunk;
    plan.eintr_between = row.eintr;
    EXPECT_EQ(Contents(ReadWholeFile(path)), bytes);
  }
}

TEST_F(ReadWholeFileTest, FailingReadIsReadError) {
  const std::string path = dir_.Write("f.txt", Sample());
  for (int call : {1, 2, 5}) {
    SCOPED_TRACE(call);
    plan = ReadPlan{};
    plan.max_chunk = 1000;
    plan.fail_on_call = call;
    plan.fail_errno = call == 5 ? EIO : ENXIO;
    try {
      (void)ReadWholeFile(path);
      ADD_FAILURE() << "no error";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.error_code(), plan.fail_errno);
    }
  }
}

TEST_F(ReadWholeFileTest, FileEndingBeforeItsSizeIsReadError) {
  const std::string path = dir_.Write("f.txt", Sample());
  plan.max_chunk = 1000;
  plan.eof_after = 5000;
  try {
    (void)ReadWholeFile(path);
    FAIL() << "no error";
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
    EXPECT_EQ(e.error_code(), 0);
  }
}

TEST_F(ReadWholeFileTest, MissingFileIsOpenErrorWithSystemText) {
  const std::string path = dir_ / "missing.txt";
  try {
    (void)ReadWholeFile(path);
    FAIL() << "no error";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(e.error_code(), ENOENT);
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory");
  }
}

TEST_F(ReadWholeFileTest, PathUnderARegularFileIsOpenError) {
  const std::string file = dir_.Write("plain", "x");
  try {
    (void)ReadWholeFile(file + "/a.txt");
    FAIL() << "no error";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(e.error_code(), ENOTDIR);
  }
}

// On Linux a directory can be opened read-only and fails only when read, so EISDIR with no read
// call shows that the file type was checked first.
TEST_F(ReadWholeFileTest, DirectoryIsOpenError) {
  const std::string path = dir_ / "old.txt";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  try {
    (void)ReadWholeFile(path);
    FAIL() << "no error";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(e.error_code(), EISDIR);
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". Is a directory");
  }
  EXPECT_EQ(plan.calls, 0);
}

TEST_F(ReadWholeFileTest, FifoFailsAtOnceWithoutBlocking) {
  const std::string path = dir_ / "x.txt";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // Opening a FIFO for reading normally waits for a writer. Running it on another thread lets the
  // test give up after ten seconds instead of hanging.
  auto result = std::async(std::launch::async, [&] {
    try {
      (void)ReadWholeFile(path);
      return std::string("no error");
    } catch (const FileOpenError&) {
      return std::string("open error");
    } catch (const std::exception& e) {
      return std::string("other error: ") + e.what();
    }
  });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Give the blocked open a writer so that the test can end.
    const int fd = ::open(path.c_str(), O_WRONLY);
    // The future of std::async waits for its thread when destroyed, so the open must be released
    // before FAIL leaves the test.
    result.wait();
    if (fd >= 0) ::close(fd);
    FAIL() << "ReadWholeFile blocked on a FIFO";
  }
  EXPECT_EQ(result.get(), "open error");
  EXPECT_EQ(plan.calls, 0);
}

TEST_F(ReadWholeFileTest, SocketAndDeviceAreOpenErrors) {
  const std::string socket_path = dir_ / "s.txt";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array; a long temporary folder name would make the memcpy below run
  // past it.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_THROW((void)ReadWholeFile(socket_path), FileOpenError);
  ::close(sock);
  // Unlike the socket, which open itself refuses, the device opens normally and has to be rejected
  // by its type.
  EXPECT_THROW((void)ReadWholeFile("/dev/null"), FileOpenError);
  EXPECT_EQ(plan.calls, 0);
}

TEST_F(ReadWholeFileTest, FailingFstatIsOpenError) {
  const std::string path = dir_.Write("f.txt", "abc");
  sys::Syscalls ops = sys::Ops();
  ops.fstat = FailingFstat;
  // Nested within the fixture's override and destroyed when the test body ends, before TearDown
  // removes the outer one.
  sys::ScopedSyscallOverride fail(ops);
  try {
    (void)ReadWholeFile(path);
    FAIL() << "no error";
  } catch (const FileOpenError& e) {
    EXPECT_EQ(e.error_code(), EIO);
  }
}

TEST_F(ReadWholeFileTest, TwoGibibytesIsRangeErrorBeforeReading) {
  const std::string path = dir_ / "huge.txt";
  // The first size is one more than a signed 32-bit integer can hold. 5 GiB cut to 32 bits would
  // be 1 GiB and look acceptable, so it catches a check made after narrowing.
  for (off_t size : {off_t{1} << 31, (off_t{1} << 31) + 1, off_t{5} << 30}) {
    SCOPED_TRACE(size);
    // Calls the system directly, so this descriptor stays out of the fixture's counts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const int truncated = ftruncate(fd, size);
    ::close(fd);
    if (truncated != 0) GTEST_SKIP() << "the temporary folder cannot hold a sparse file this size";
    EXPECT_THROW((void)ReadWholeFile(path), RangeError);
  }
  EXPECT_EQ(plan.calls, 0);
}

// The path's bytes must reach the system unchanged; replacing ill-formed bytes, as error messages
// do, would name a different file.
TEST_F(ReadWholeFileTest, NonUtf8PathIsOpened) {
  const std::string path = dir_.Write("\xCE\xC4\xBC\xFE.txt", "gbk name");
  EXPECT_EQ(Contents(ReadWholeFile(path)), "gbk name");
}

}  // namespace
}  // namespace loomfold
