#include "merge/batch_merge.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/syscalls.h"
#include "tests/merge/fake_view.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::FakeView;
using testing::TempDir;
using Strings = std::vector<std::string>;

const std::string kFailure(kMergeFailureMessage);

const CodePageConverter& Cp1252() { return CodePageConverter::For(1252); }

TEST(BatchMerge, WorkedExample) {
  TempDir folder;
  folder.Write("a.txt", "a1\r\na2");
  folder.Write("b.txt", "b1");
  FakeView view;
  const std::optional<MergeSummary> summary = RunBatchMerge(folder.path(), view, Cp1252());
  EXPECT_EQ(view.text, "a1\r\na2\r\n\r\nb1\r\n\r\n");
  EXPECT_EQ(view.text.size(), 16u);
  EXPECT_EQ(view.additions, (Strings{"a1\r\na2\r\n\r\n", "b1\r\n\r\n"}));
  EXPECT_EQ(summary, (MergeSummary{2, 5}));
  EXPECT_TRUE(view.failures.empty());
  EXPECT_EQ(view.calls, (Strings{"clear", "append", "append", "count"}));
}

TEST(BatchMerge, EveryKindOfFile) {
  TempDir folder;
  folder.Write("1.txt", "\xEF\xBB\xBF中文\r\n行");              // 2 lines
  folder.Write("2.txt", std::string("\xFF\xFEx\0\n\0y\0", 8));  // 2 lines
  folder.Write("3.txt", "");                                    // 0 lines
  folder.Write("4.txt",
               "\xEF\xBB\xBF"
               "ok\xC0\xAF");                                       // ill-formed: 0
  folder.Write("5.txt", "\xD6\xD0\xCE\xC4");                        // GBK: 1 line
  folder.Write("6.TXT", std::string("one\r\ntwo\r\n\0three", 16));  // 2 lines
  FakeView view;
  const std::optional<MergeSummary> summary =
      RunBatchMerge(folder.path() + "/", view, CodePageConverter::For(936));
  EXPECT_EQ(view.text,
            "中文\r\n行\r\n\r\n"
            "x\r\ny\r\n\r\n"
            "\r\n"
            "\r\n"
            "中文\r\n\r\n"
            "one\r\ntwo\r\n\r\n");
  EXPECT_EQ(summary, (MergeSummary{6, 13}));
  EXPECT_TRUE(view.failures.empty());
}

TEST(BatchMerge, NameThatIsNotUtf8IsMerged) {
  TempDir folder;
  folder.Write("\xC0\xFF.txt", "x");
  FakeView view;
  const std::optional<MergeSummary> summary = RunBatchMerge(folder.path(), view, Cp1252());
  EXPECT_EQ(view.text, "x\r\n\r\n");
  EXPECT_EQ(summary, (MergeSummary{1, 2}));
}

TEST(BatchMerge, EmptyOrMissingFolderCountsNothing) {
  TempDir folder;
  folder.MakeFolder("empty");
  folder.MakeFolder("others");
  folder.Write("others/a.csv", "x");
  folder.MakeFolder("others/sub.txt");
  for (const std::string& path : {folder / "empty", folder / "missing", folder / "others"}) {
    SCOPED_TRACE(path);
    FakeView view;
    const std::optional<MergeSummary> summary = RunBatchMerge(path, view, Cp1252());
    EXPECT_EQ(view.text, "");  // what the user had typed is gone
    EXPECT_EQ(summary, (MergeSummary{0, 0}));
    EXPECT_TRUE(view.failures.empty());
  }
}

TEST(BatchMerge, MergingTwiceGivesTheSameText) {
  TempDir folder;
  folder.Write("a.txt", "a1\na2\n");
  folder.Write("b.txt", "b1");
  FakeView view;
  (void)RunBatchMerge(folder.path(), view, Cp1252());
  const std::string first = view.text;
  const std::optional<MergeSummary> summary = RunBatchMerge(folder.path(), view, Cp1252());
  EXPECT_EQ(view.text, first);
  EXPECT_EQ(summary, (MergeSummary{2, 5}));
}

// Fails every open of a path that ends in "b.txt", as if the file had been
// taken away after the scan.
int OpenFailingB(const char* path, int flags, mode_t mode) {
  if (std::string_view(path).ends_with("b.txt")) {
    errno = EACCES;
    return -1;
  }
  return sys::Defaults().open(path, flags, mode);
}

int g_b_fd = -1;
int OpenRememberingB(const char* path, int flags, mode_t mode) {
  const int fd = sys::Defaults().open(path, flags, mode);
  if (std::string_view(path).ends_with("b.txt")) g_b_fd = fd;
  return fd;
}
ssize_t ReadFailingB(int fd, void* buf, size_t count) {
  if (fd == g_b_fd) {
    errno = EIO;
    return -1;
  }
  return sys::Defaults().read(fd, buf, count);
}

TEST(BatchMerge, FailingFileEndsTheRun) {
  struct Case {
    const char* name;
    void (*make_b)(const TempDir&);
    sys::Syscalls syscalls;
  };
  sys::Syscalls failing_open = sys::Defaults();
  failing_open.open = OpenFailingB;
  sys::Syscalls failing_read = sys::Defaults();
  failing_read.open = OpenRememberingB;
  failing_read.read = ReadFailingB;
  const Case cases[] = {
      {"a FIFO", [](const TempDir& f) { f.Fifo("b.txt"); }, sys::Defaults()},
      {"a broken link", [](const TempDir& f) { f.Symlink(f / "gone", "b.txt"); },
       sys::Defaults()},
      {"a link to a FIFO",
       [](const TempDir& f) {
         f.Fifo("fifo");
         f.Symlink(f / "fifo", "b.txt");
       },
       sys::Defaults()},
      {"a file of 2 GiB", [](const TempDir& f) { f.Sparse("b.txt", off_t{1} << 31); },
       sys::Defaults()},
      {"an open that fails", [](const TempDir& f) { f.Write("b.txt", "b"); }, failing_open},
      {"a read that fails", [](const TempDir& f) { f.Write("b.txt", "b"); }, failing_read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("a.txt", "a");
    c.make_b(folder);
    folder.Write("c.txt", "c");
    FakeView view;
    std::optional<MergeSummary> summary;
    {
      sys::ScopedSyscallOverride scoped(c.syscalls);
      summary = RunBatchMerge(folder.path(), view, Cp1252());
    }
    EXPECT_EQ(view.text, "a\r\n\r\n");
    EXPECT_EQ(summary, std::nullopt);
    EXPECT_EQ(view.failures, Strings{kFailure});
    EXPECT_EQ(view.calls, (Strings{"clear", "append", "failure"}));
  }
}

TEST(BatchMerge, EveryExceptionFromTheViewEndsTheRun) {
  struct Case {
    const char* name;
    void (*raise)();
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"a standard error", [] { throw std::runtime_error("view failed"); }},
      {"not a standard exception", [] { throw 42; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("a.txt", "a");
    folder.Write("b.txt", "b");
    folder.Write("c.txt", "c");
    FakeView view;
    view.before_append = [&c](std::size_t appended) {
      if (appended == 1) c.raise();
    };
    const std::optional<MergeSummary> summary = RunBatchMerge(folder.path(), view, Cp1252());
    EXPECT_EQ(view.text, "a\r\n\r\n");
    EXPECT_EQ(summary, std::nullopt);
    EXPECT_EQ(view.failures, Strings{kFailure});

    // A failure while counting gives no summary: the status texts stay as they were.
    FakeView counting;
    counting.before_count = c.raise;
    const std::optional<MergeSummary> counted = RunBatchMerge(folder.path(), counting, Cp1252());
    EXPECT_EQ(counting.text, "a\r\n\r\nb\r\n\r\nc\r\n\r\n");
    EXPECT_EQ(counted, std::nullopt);
    EXPECT_EQ(counting.failures, Strings{kFailure});
  }
}

TEST(BatchMerge, FailureWhileShowingTheMessageIsSwallowed) {
  class FailingMessageView : public FakeView {
   public:
    void ShowMergeFailure(const std::string&) override { throw std::bad_alloc(); }
  };
  FailingMessageView view;
  view.before_append = [](std::size_t) { throw std::bad_alloc(); };
  TempDir folder;
  folder.Write("a.txt", "a");
  EXPECT_NO_THROW((void)RunBatchMerge(folder.path(), view, Cp1252()));
}

TEST(BatchMerge, FolderOfPath) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOfPath(c.path), c.folder);
  }
}

TEST(BatchMerge, EmptyWorkFolderMeansTheExecutablesFolder) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ExecutableFolder(), exe.parent_path().string());
  EXPECT_EQ(MergeFolder(""), ExecutableFolder());
  EXPECT_EQ(MergeFolder("/data/"), "/data/");
  EXPECT_EQ(MergeFolder("//"), "//");
}

// A program of our own, copied into a folder with text files, merges that
// folder when no work folder is chosen.
TEST(BatchMerge, ProgramMergesItsOwnFolder) {
  TempDir folder;
  folder.Write("a.txt", "a1\r\na2");
  folder.Write("b.txt", "b1");
  const std::string probe = folder / "probe";
  std::filesystem::copy_file(LOOMFOLD_OWN_FOLDER_PROBE, probe);

  FILE* pipe = popen(("'" + probe + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);

  EXPECT_EQ(output, folder.path() + "\n2\n5\n0\na1\r\na2\r\n\r\nb1\r\n\r\n");
}

TEST(CountMergedLines, Rule) {
  struct Case {
    const char* text;
    std::size_t lines;
  };
  const Case cases[] = {
      {"", 0},           {"a", 1},        {"a\r\n", 1},    {"a\r\nb", 2},
      {"\r\n", 1},       {"\r\n\r\n", 2}, {"a\rb", 1},  // only CR LF separates lines
      {"a\nb\n", 1},     {"\r\r\n", 1},   {"\n\r\n\r", 2}, {"a1\r\na2\r\n\r\nb1\r\n\r\n", 5},
      {"中文\r\n行", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(CountMergedLines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace loomfold
