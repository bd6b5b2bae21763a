// A source that takes back part of what it wrote: the file holds only what
// was kept, through a new file and through a rewrite in place alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_replace.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "first ", then "wrong words" taken back to after "first ", then "right".
class TakingBack final : public ContentSource {
 public:
  bool WriteTo(ContentSink& sink) const override {
    if (!sink.Write(std::string_view("first ")) || !sink.Write(std::string_view("wrong words"))) return false;
    if (sink.TakeBack(100)) return false;  // beyond what was written: refused
    if (!sink.TakeBack(6)) return false;
    return sink.Write(std::string_view("right"));
  }
};

TEST(FileReplaceTakeBack, TheFileHoldsWhatWasKept) {
  testing::TempDir dir;
  const std::string fresh = dir / "fresh.txt";
  ReplaceFile(fresh, TakingBack());
  EXPECT_EQ(ReadAll(fresh), "first right");

  const std::string old = dir.Write("old.txt", "an old text much longer than the new one");
  ReplaceFile(old, TakingBack());
  EXPECT_EQ(ReadAll(old), "first right");

  // A second name: the file is rewritten in place, after a counting pass.
  const std::string linked = dir.Write("linked.txt", "an old text much longer than the new one");
  ASSERT_EQ(::link(linked.c_str(), (dir / "other-name.txt").c_str()), 0);
  ReplaceFile(linked, TakingBack());
  EXPECT_EQ(ReadAll(linked), "first right");
  EXPECT_EQ(ReadAll(dir / "other-name.txt"), "first right");
}

// A sink that cannot take back says so; the base refuses.
TEST(FileReplaceTakeBack, APlainSinkCannot) {
  struct Plain final : ContentSink {
    bool Write(std::span<const char>) override { return true; }
  } plain;
  EXPECT_FALSE(plain.TakeBack(0));
}

}  // namespace
}  // namespace loomfold
