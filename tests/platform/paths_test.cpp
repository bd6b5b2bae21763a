#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/internal/syscalls.h"

namespace loomfold {
namespace {

TEST(Paths, FolderOfPath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/opt/loomfold/loomfold", "/opt/loomfold"},
      {"/usr/bin/loomfold", "/usr/bin"},
      {"/loomfold", "/"},
      {"//loomfold", "/"},
      {"/a b/\xC0\xFF/x", "/a b/\xC0\xFF"},
      {"notes.txt", ""},
      {"out/notes.txt", "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOfPath(c.path), c.folder);
  }
}

// The seam's current folder: "/work/in", as if too long (ERANGE) for a
// buffer under 8192 bytes; gone (ENOENT) while g_current_folder_gone is set.
bool g_current_folder_gone = false;
char* FakeGetcwd(char* buf, size_t size) {
  static constexpr char kCurrent[] = "/work/in";
  if (g_current_folder_gone) {
    errno = ENOENT;
    return nullptr;
  }
  if (size < 8192) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, kCurrent, sizeof kCurrent);
  return buf;
}

TEST(Paths, AbsoluteFolderTable) {
  struct Case {
    const char* folder;
    bool gone;
    const char* absolute;
  };
  const Case cases[] = {
      {"/data/notes", false, "/data/notes"},
      {"/data/notes///", false, "/data/notes"},
      {"/", false, "/"},
      {"///", false, "/"},
      {"notes", false, "/work/in/notes"},
      {"notes/", false, "/work/in/notes"},
      {"a/\xC0\xFF/", false, "/work/in/a/\xC0\xFF"},
      {".", false, "/work/in/."},
      {"", false, "/work/in"},
      {"notes/", true, "notes"},
      {"/data/notes/", true, "/data/notes"},
  };
  sys::Syscalls fake = sys::Ops();
  fake.getcwd = FakeGetcwd;
  sys::ScopedSyscallOverride seam(fake);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.gone ? " (current folder gone)" : ""));
    g_current_folder_gone = c.gone;
    EXPECT_EQ(AbsoluteFolder(c.folder), c.absolute);
  }
  g_current_folder_gone = false;
}

TEST(Paths, AbsoluteFolderUsesTheRealCurrentFolder) {
  char current[4096];
  ASSERT_NE(::getcwd(current, sizeof current), nullptr);
  EXPECT_EQ(AbsoluteFolder("sub/"), JoinPath(current, "sub"));
}

TEST(Paths, JoinPathKeepsABareNameRelative) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"/data", "a.txt", "/data/a.txt"},
      {"/data/", "a.txt", "/data/a.txt"},
      {"/", "a.txt", "/a.txt"},
      {"", "a.txt", "a.txt"},
      {"out", "../a.txt", "out/../a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(JoinPath(c.folder, c.name), c.path);
  }
}

}  // namespace
}  // namespace loomfold
