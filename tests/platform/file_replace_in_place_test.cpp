// A file rewritten in place (it has other names): content that must be taken
// once, content that gives other bytes than it counted, and the copy of the
// old content, which has a name only once it is whole.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"
#include "platform/internal/syscalls.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using ::testing::ElementsAre;
using testing::Names;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A folder with one file of two names, rewritten through "linked.txt".
struct LinkedFile {
  TempDir dir;
  std::string file = dir / "linked.txt";
  std::string old_text = std::string(100000, 'o') + "\n";
  LinkedFile() {
    WriteBytes(file, old_text);
    EXPECT_EQ(::link(file.c_str(), (dir / "other-name.txt").c_str()), 0);
  }
};

// Content made by reading a file at each pass: the target itself, as the
// batch mode merging into one of its own inputs would.
class ReadingSource final : public ContentSource {
 public:
  ReadingSource(std::string file, bool repeatable) : file_(std::move(file)), repeatable_(repeatable) {}
  bool WriteTo(ContentSink& sink) const override {
    ++passes_;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string header = "new: ";
    bool ok = sink.Write(header);
    // No more than the old text's size: a file read while it is rewritten
    // would otherwise grow as fast as it is read.
    char buffer[4096];
    std::size_t left = kMostRead;
    for (ssize_t n; ok && left > 0 && (n = ::read(fd, buffer, std::min(sizeof buffer, left))) > 0;) {
      ok = sink.Write({buffer, static_cast<std::size_t>(n)});
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
  }
  bool Repeatable() const noexcept override { return repeatable_; }
  static constexpr std::size_t kMostRead = 100001;
  int passes() const { return passes_; }

 private:
  std::string file_;
  bool repeatable_;
  mutable int passes_ = 0;
};

// Content taken once reads nothing of the rewrite: the target's old text
// is what it read, and it was called once.
TEST(RewriteInPlace, ContentThatCannotRepeatIsTakenOnce) {
  LinkedFile linked;
  const ReadingSource source(linked.file, /*repeatable=*/false);
  ReplaceFile(linked.file, source);
  EXPECT_EQ(source.passes(), 1);
  EXPECT_TRUE(ReadBytes(linked.file) == "new: " + linked.old_text);
  EXPECT_TRUE(ReadBytes(linked.dir / "other-name.txt") == "new: " + linked.old_text);
  EXPECT_THAT(Names(linked.dir.path()), ElementsAre("linked.txt", "other-name.txt"));
}

// Content that gives other bytes when written than when counted (a fault of
// the source): the size check finds it, the old text goes back, and the save
// fails; where the source gave no more than it counted too.
TEST(RewriteInPlace, ContentThatChangedBetweenPassesFails) {
  const struct {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"shorter the second time", std::string(5000, 'a'), std::string(3000, 'b')},
      {"longer the second time", std::string(3000, 'a'), std::string(5000, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFile linked;
    class Changing final : public ContentSource {
     public:
      Changing(const std::string& a, const std::string& b) : a_(a), b_(b) {}
      bool WriteTo(ContentSink& sink) const override { return sink.Write(passes_++ == 0 ? a_ : b_); }

     private:
      const std::string& a_;
      const std::string& b_;
      mutable int passes_ = 0;
    } source(c.first, c.second);
    try {
      ReplaceFile(linked.file, source);
      ADD_FAILURE() << "no error";
    } catch (const WriteError& e) {
      EXPECT_EQ(e.error_code(), EIO);
    }
    EXPECT_TRUE(ReadBytes(linked.file) == linked.old_text);
    EXPECT_THAT(Names(linked.dir.path()), ElementsAre("linked.txt", "other-name.txt"));
  }
}

// The copy of the old text while it is written: what a kill at that moment
// leaves. It has no name, or a hidden interim one where the folder offers no
// file without a name; the visible NAME.TAG.old appears only once it is whole.
struct CopyWatch {
  std::string folder;
  int tmpfile_errno = 0;
  int copy_calls = 0;
  std::vector<std::string> beside;  // names beside the file while it was copied
};
CopyWatch* g_watch = nullptr;

TEST(RewriteInPlace, TheCopyIsNamedOnlyOnceWhole) {
  for (const int tmpfile_errno : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(tmpfile_errno);
    LinkedFile linked;
    CopyWatch watch{linked.dir.path(), tmpfile_errno, 0, {}};
    g_watch = &watch;
    sys::Syscalls table = sys::Defaults();
    // Runs on the helper thread that copies; the folder is looked at as a
    // kill at that moment would leave it.
    table.copy_file_range = [](int in, off_t* in_off, int out, off_t* out_off, size_t length,
                               unsigned flags) -> ssize_t {
      ++g_watch->copy_calls;
      for (const std::string& name : Names(g_watch->folder))
        if (name != "linked.txt" && name != "other-name.txt") g_watch->beside.push_back(name);
      // Stretches of 16 KiB, so that the copy takes several calls.
      return sys::Defaults().copy_file_range(in, in_off, out, out_off,
                                             std::min<size_t>(length, 16384), flags);
    };
    table.openat = [](int dir, const char* path, int flags, mode_t mode) {
      if ((flags & O_TMPFILE) == O_TMPFILE && g_watch->tmpfile_errno != 0) {
        errno = g_watch->tmpfile_errno;
        return -1;
      }
      return sys::Defaults().openat(dir, path, flags, mode);
    };
    {
      const sys::ScopedSyscallOverride seam(table);
      ReplaceFile(linked.file, BufferSource("new text\n"));
    }
    g_watch = nullptr;
    EXPECT_EQ(ReadBytes(linked.file), "new text\n");
    EXPECT_THAT(Names(linked.dir.path()), ElementsAre("linked.txt", "other-name.txt"));
    EXPECT_GT(watch.copy_calls, 1);
    for (const std::string& name : watch.beside) {
      EXPECT_TRUE(name.starts_with(".") && !name.ends_with(".old")) << name;
    }
    EXPECT_EQ(watch.beside.empty(), tmpfile_errno == 0);
  }
}

}  // namespace
}  // namespace loomfold
