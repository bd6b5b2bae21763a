#include "platform/paths.h"

#include <gtest/gtest.h>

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
