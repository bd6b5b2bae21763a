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

// The one form of a chosen folder: what the merge lists and the title shows
// (with_slash), and the folder itself (path), from each way a user may give
// one.
TEST(Paths, WorkFolderTable) {
  struct Case {
    const char* given;
    bool gone;
    const char* with_slash;
    const char* path;
  };
  const Case cases[] = {
      {"/data/notes", false, "/data/notes/", "/data/notes"},
      {"/data/notes/", false, "/data/notes/", "/data/notes"},
      {"/data/notes///", false, "/data/notes/", "/data/notes"},
      {"/", false, "//", "/"},
      {"//", false, "//", "/"},
      {"notes", false, "/work/in/notes/", "/work/in/notes"},
      {"notes/", false, "/work/in/notes/", "/work/in/notes"},
      {".", false, "/work/in/./", "/work/in/."},
      {"", false, "/work/in/", "/work/in"},
      {"a/\xC0\xFF/", false, "/work/in/a/\xC0\xFF/", "/work/in/a/\xC0\xFF"},
      {"notes/", true, "notes/", "notes"},
      {"/data/notes/", true, "/data/notes/", "/data/notes"},
      {"", true, "", ""},
  };
  sys::Syscalls fake = sys::Ops();
  fake.getcwd = FakeGetcwd;
  sys::ScopedSyscallOverride seam(fake);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + (c.gone ? " (current folder gone)" : ""));
    g_current_folder_gone = c.gone;
    const WorkFolder folder = WorkFolder::FromUser(c.given);
    EXPECT_EQ(folder.with_slash(), c.with_slash);
    EXPECT_EQ(folder.path(), c.path);
    EXPECT_EQ(folder.empty(), *c.with_slash == '\0');
    // Given again in either form, it stays the same folder.
    EXPECT_EQ(WorkFolder::FromUser(folder.with_slash()), folder);
    EXPECT_EQ(WorkFolder::FromUser(folder.path()), folder);
  }
  g_current_folder_gone = false;
  EXPECT_TRUE(WorkFolder().empty());
  EXPECT_EQ(WorkFolder().path(), "");
}

TEST(Paths, FolderPrefix) {
  struct Case {
    const char* folder;
    const char* prefix;
  };
  const Case cases[] = {
      {"/data", "/data/"}, {"/data/", "/data/"}, {"//", "//"}, {"/", "/"}, {"out", "out/"},
      {"", "/"},           {"a//", "a//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(FolderPrefix(c.folder), c.prefix);
  }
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
