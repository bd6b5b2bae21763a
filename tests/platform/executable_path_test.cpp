#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/internal/syscalls.h"

namespace loomfold {
namespace {

TEST(ExecutablePath, IsTheRunningTestBinary) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

// What the fake readlink answers for /proc/self/exe.
std::string g_link_target;
int g_readlink_errno = 0;

// Other paths go to the real call, so the fake changes the answer for this one link only.
ssize_t FakeReadlink(const char* path, char* buf, size_t size) {
  if (std::strcmp(path, "/proc/self/exe") != 0) return sys::Defaults().readlink(path, buf, size);
  if (g_readlink_errno != 0) {
    errno = g_readlink_errno;
    return -1;
  }
  const std::size_t n = std::min(size, g_link_target.size());  // readlink cuts off silently
  std::memcpy(buf, g_link_target.data(), n);
  return static_cast<ssize_t>(n);
}

class FakeSelfLink : public ::testing::Test {
 protected:
  static sys::Syscalls Table() {
    sys::Syscalls table = sys::Defaults();
    table.readlink = FakeReadlink;
    return table;
  }
  void SetUp() override {
    g_link_target.clear();
    g_readlink_errno = 0;
  }
  // Built with the fixture, before SetUp runs, and lasts until the fixture is destroyed.
  sys::ScopedSyscallOverride override_{Table()};
};

TEST_F(FakeSelfLink, PathsLongerThanTheFirstBufferComeWhole) {
  // A result that exactly fills the buffer looks the same as one cut off, so the lengths sit just
  // below, at and above 256 and 512.
  for (std::size_t length : {1, 255, 256, 257, 511, 512, 513, 4000}) {
    SCOPED_TRACE(length);
    g_link_target = "/" + std::string(length - 1, 'p');
    EXPECT_EQ(ExecutablePath(), g_link_target);
  }
}

TEST_F(FakeSelfLink, UnreadableLinkThrowsWithItsError) {
  g_readlink_errno = EACCES;
  try {
    (void)ExecutablePath();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EACCES);
    EXPECT_NE(std::string(e.what()).find("/proc/self/exe"), std::string::npos);
  }
}

}  // namespace
}  // namespace loomfold
