#include "merge/folder_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "merge/collect_files.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "platform/thread_budget.h"
#include "tests/merge/fake_sink.h"
#include "tests/merge/spoiled_open.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::FakeSink;
using testing::Spoil;
using testing::SpoilName;
using testing::TempDir;
using Strings = std::vector<std::string>;

const CodePageConverter& Cp1252() { return CodePageConverter::For(1252); }

TEST(FolderMerge, WorkedExample) {
  TempDir folder;
  folder.Write("a.txt", "a1\r\na2");
  folder.Write("b.txt", "b1");
  FakeSink view;
  const std::optional<MergeSummary> summary = RunFolderMerge(folder.path(), view, Cp1252());
  EXPECT_EQ(view.text, "a1\r\na2\r\n\r\nb1\r\n\r\n");
  EXPECT_EQ(view.text.size(), 16u);
  EXPECT_EQ(summary, (MergeSummary{2, 5}));
  EXPECT_EQ(view.summary, summary);
  EXPECT_EQ(view.failures, 0u);
  // Small files may come as one addition.
  ASSERT_GE(view.calls.size(), 4u);
  EXPECT_EQ(view.calls[0], "clear");
  EXPECT_EQ(view.calls[1], "reserve");
  EXPECT_EQ(view.calls.back(), "summary");
  for (std::size_t i = 2; i + 1 < view.calls.size(); ++i) EXPECT_EQ(view.calls[i], "append");
}

TEST(FolderMerge, EveryKindOfFile) {
  TempDir folder;
  folder.Write("1.txt", "\xEF\xBB\xBF中文\r\n行");              // 2 lines
  folder.Write("2.txt", std::string("\xFF\xFEx\0\n\0y\0", 8));  // 2 lines
  folder.Write("3.txt", "");                                    // 0 lines
  folder.Write("4.txt",
               "\xEF\xBB\xBF"
               "ok\xC0\xAF");                                       // ill-formed: 0
  folder.Write("5.txt", "\xD6\xD0\xCE\xC4");                        // GBK: 1 line
  folder.Write("6.TXT", std::string("one\r\ntwo\r\n\0three", 16));  // 2 lines
  FakeSink view;
  const std::optional<MergeSummary> summary =
      RunFolderMerge(folder.path() + "/", view, CodePageConverter::For(936));
  EXPECT_EQ(view.text,
            "中文\r\n行\r\n\r\n"
            "x\r\ny\r\n\r\n"
            "\r\n"
            "\r\n"
            "中文\r\n\r\n"
            "one\r\ntwo\r\n\r\n");
  EXPECT_EQ(summary, (MergeSummary{6, 13}));
  EXPECT_EQ(view.failures, 0u);
}

TEST(FolderMerge, NameThatIsNotUtf8IsMerged) {
  TempDir folder;
  folder.Write("\xC0\xFF.txt", "x");
  FakeSink view;
  const std::optional<MergeSummary> summary = RunFolderMerge(folder.path(), view, Cp1252());
  EXPECT_EQ(view.text, "x\r\n\r\n");
  EXPECT_EQ(summary, (MergeSummary{1, 2}));
}

TEST(FolderMerge, EmptyOrMissingFolderCountsNothing) {
  TempDir folder;
  folder.MakeFolder("empty");
  folder.MakeFolder("others");
  folder.Write("others/a.csv", "x");
  folder.MakeFolder("others/sub.txt");
  for (const std::string& path : {folder / "empty", folder / "missing", folder / "others"}) {
    SCOPED_TRACE(path);
    FakeSink view;
    const std::optional<MergeSummary> summary = RunFolderMerge(path, view, Cp1252());
    EXPECT_EQ(view.text, "");  // what the user had typed is gone
    EXPECT_EQ(summary, (MergeSummary{0, 0}));
    EXPECT_EQ(view.failures, 0u);
  }
}

TEST(FolderMerge, MergingTwiceGivesTheSameText) {
  TempDir folder;
  folder.Write("a.txt", "a1\na2\n");
  folder.Write("b.txt", "b1");
  FakeSink view;
  (void)RunFolderMerge(folder.path(), view, Cp1252());
  const std::string first = view.text;
  const std::optional<MergeSummary> summary = RunFolderMerge(folder.path(), view, Cp1252());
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

// The descriptors open on b.txt: the workers open and close files at the
// same time, so a number that b.txt gave back may be a.txt's next; and the
// run may have b.txt open more than once at a time (a sample of its start
// besides its load).
constexpr int kTrackedFds = 4096;
std::array<std::atomic<bool>, kTrackedFds> g_is_b_fd{};
bool IsB(int fd) { return fd >= 0 && fd < kTrackedFds && g_is_b_fd[static_cast<std::size_t>(fd)]; }
int OpenRememberingB(const char* path, int flags, mode_t mode) {
  const int fd = sys::Defaults().open(path, flags, mode);
  if (fd >= 0 && fd < kTrackedFds && std::string_view(path).ends_with("b.txt")) {
    g_is_b_fd[static_cast<std::size_t>(fd)] = true;
  }
  return fd;
}
int CloseForgettingB(int fd) {
  if (fd >= 0 && fd < kTrackedFds) g_is_b_fd[static_cast<std::size_t>(fd)] = false;
  return sys::Defaults().close(fd);
}
ssize_t ReadFailingB(int fd, void* buf, size_t count) {
  if (IsB(fd)) {
    errno = EIO;
    return -1;
  }
  return sys::Defaults().read(fd, buf, count);
}

TEST(FolderMerge, FailingFileEndsTheRun) {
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
  failing_read.close = CloseForgettingB;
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
    FakeSink view;
    std::optional<MergeSummary> summary;
    {
      sys::ScopedSyscallOverride scoped(c.syscalls);
      summary = RunFolderMerge(folder.path(), view, Cp1252());
    }
    EXPECT_EQ(view.text, "a\r\n\r\n");
    EXPECT_EQ(summary, std::nullopt);
    EXPECT_EQ(view.failures, 1u);
    EXPECT_EQ(view.calls, (Strings{"clear", "reserve", "append", "failure"}));
  }
}

TEST(FolderMerge, EveryExceptionFromTheViewEndsTheRun) {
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
    // Large enough to be an addition of its own; b and c may come as one.
    const std::string a(100000, 'a');
    folder.Write("a.txt", a);
    folder.Write("b.txt", "b");
    folder.Write("c.txt", "c");
    FakeSink view;
    view.before_append = [&c](std::size_t appended) {
      if (appended == 1) c.raise();
    };
    const std::optional<MergeSummary> summary = RunFolderMerge(folder.path(), view, Cp1252());
    EXPECT_EQ(view.text, a + "\r\n\r\n");
    EXPECT_EQ(summary, std::nullopt);
    EXPECT_EQ(view.failures, 1u);

    // A failure while the status texts are made gives no summary and the
    // run's own message: the status texts stay as they were.
    FakeSink summing;
    summing.before_summary = c.raise;
    const std::optional<MergeSummary> summed = RunFolderMerge(folder.path(), summing, Cp1252());
    EXPECT_EQ(summing.text, a + "\r\n\r\nb\r\n\r\nc\r\n\r\n");
    EXPECT_EQ(summed, std::nullopt);
    EXPECT_EQ(summing.summary, std::nullopt);
    EXPECT_EQ(summing.failures, 1u);

    // So does a failure while the view makes room.
    FakeSink reserving;
    reserving.reserve_failure = c.raise;
    EXPECT_EQ(RunFolderMerge(folder.path(), reserving, Cp1252()), std::nullopt);
    EXPECT_EQ(reserving.text, "");
    EXPECT_EQ(reserving.failures, 1u);
  }
}

// A run on a worker thread that the user stops: the view throws Cancelled
// while the workers are busy (a large file in the middle, files read ahead
// behind it). The run ends as a failing file does: the files before stay,
// nothing of the one in the middle, and no helper thread is left at work.
TEST(FolderMerge, CancelledRunStopsItsWorkers) {
  TempDir folder;
  std::string large;
  while (large.size() < (std::size_t{12} << 20)) large += "a line of a large file\n";
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    texts.push_back(i % 3 == 1 ? large : "small " + std::to_string(i) + "\n");
    folder.Write(name, texts.back());
  }
  const auto merged = [&](std::size_t files) {
    std::string text;
    for (std::size_t i = 0; i < files; ++i) {
      for (const char c : texts[i]) {
        if (c == '\n') text += '\r';
        text += c;
      }
      text += "\r\n";
    }
    return text;
  };
  struct Case {
    const char* name;
    bool from_progress;
    std::size_t at;  // the addition, or the Progress call, that throws
  };
  const Case cases[] = {
      {"the first addition", false, 0},
      {"in the middle of the large file", false, 3},
      {"late in the run", false, 9},
      {"while the window is kept alive", true, 0},
  };
  ThreadBudget& budget = ThreadBudget::Program();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSink view;
    std::size_t progress_calls = 0;
    if (c.from_progress) {
      view.on_progress = [&](std::size_t, std::size_t) {
        if (progress_calls++ == c.at) throw Cancelled();
      };
    } else {
      view.before_append = [&](std::size_t appended) {
        if (appended == c.at) throw Cancelled();
      };
    }
    std::optional<MergeSummary> summary = MergeSummary{};
    std::thread run([&] { summary = RunFolderMerge(folder.path(), view, Cp1252()); });
    run.join();
    EXPECT_EQ(summary, std::nullopt);
    EXPECT_EQ(view.summary, std::nullopt);
    EXPECT_EQ(budget.Idle(), budget.helpers());
    // Whole files only, those before the one in the middle.
    std::size_t files = 0;
    while (files < texts.size() && merged(files + 1).size() <= view.text.size()) ++files;
    ASSERT_EQ(view.text.size(), merged(files).size());
    EXPECT_TRUE(view.text == merged(files)) << view.text.size() << " bytes";
    if (!c.from_progress) {
      EXPECT_LT(files, texts.size());
    }
  }
}

// With files read ahead on other threads, the first failing file in list
// order still ends the run there: every earlier file is in the view, nothing
// of a later one, however far the workers had read.
TEST(FolderMerge, FirstFailingFileInListOrderEndsTheRun) {
  constexpr std::size_t kFiles = 40;
  for (const Spoil how : {Spoil::kDirectory, Spoil::kUnderRegularFile, Spoil::kRemoved}) {
    for (const std::size_t failing : {std::size_t{0}, kFiles / 2, kFiles - 1}) {
      SCOPED_TRACE(std::string(SpoilName(how)) + " at " + std::to_string(failing));
      TempDir folder;
      folder.Write("plain.dat", "regular");
      std::map<std::string, std::string> texts;
      for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        // Some large enough to keep a worker busy while later ones finish.
        const std::string line = "line of " + name + "\r\n";
        std::string bytes;
        for (std::size_t n = 0; n < (i % 5 == 0 ? 20000 : 3); ++n) bytes += line;
        folder.Write(name, bytes);
        texts[folder / name] = bytes + "\r\n";
      }
      std::vector<std::string> listed;
      CollectFiles(folder.path(), listed, "*.txt");
      ASSERT_EQ(listed.size(), kFiles);
      std::string expected;
      for (std::size_t i = 0; i < failing; ++i) expected += texts.at(listed[i]);

      FakeSink view;
      std::optional<MergeSummary> summary;
      {
        testing::ScopedSpoiledOpen spoiled(listed[failing], how, folder / "plain.dat");
        summary = RunFolderMerge(folder.path(), view, Cp1252());
        EXPECT_TRUE(spoiled.Spoiled());
      }
      EXPECT_EQ(view.text.size(), expected.size());
      EXPECT_TRUE(view.text == expected);
      // Small files may come several to an addition.
      EXPECT_LE(view.additions.size(), failing);
      EXPECT_EQ(summary, std::nullopt);
      EXPECT_EQ(view.summary, std::nullopt);
      EXPECT_EQ(view.failures, 1u);
      ASSERT_FALSE(view.calls.empty());
      EXPECT_EQ(view.calls.back(), "failure");
    }
  }
}

// A large file is appended in pieces as it is read. When it fails half-way,
// or turns out to be ill-formed UTF-8 at its end, what it had given is taken
// back: the view ends as if the file had been loaded whole first.
std::atomic<bool> g_half_way_gate{false};
std::atomic<bool> g_fail_half_way{false};
ssize_t ReadWaitingHalfWayThroughB(int fd, void* buf, size_t count) {
  if (IsB(fd) && lseek(fd, 0, SEEK_CUR) >= (off_t{6} << 20)) {
    // Not before the view has taken a piece of b.txt.
    g_half_way_gate.wait(false);
    if (g_fail_half_way) {
      errno = EIO;
      return -1;
    }
  }
  return sys::Defaults().read(fd, buf, count);
}

TEST(FolderMerge, LargeFileThatFailsHalfWayIsTakenBack) {
  std::string big;
  while (big.size() < (std::size_t{12} << 20)) big += "a line of the large file\r\n";
  struct Case {
    const char* name;
    std::string b_bytes;
    bool fails;
  };
  const Case cases[] = {
      {"a read that fails half-way", big, true},
      {"ill-formed UTF-8 at the end", "\xEF\xBB\xBF" + big + "\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("a.txt", "a");
    folder.Write("b.txt", c.b_bytes);
    folder.Write("c.txt", "c");
    sys::Syscalls ops = sys::Defaults();
    ops.open = OpenRememberingB;
    ops.close = CloseForgettingB;
    ops.read = ReadWaitingHalfWayThroughB;
    g_half_way_gate = false;
    g_fail_half_way = c.fails;
    FakeSink view;
    bool took_a_piece_of_b = false;
    view.before_append = [&](std::size_t appended) {
      if (appended == 1) {
        took_a_piece_of_b = true;
        g_half_way_gate = true;
        g_half_way_gate.notify_all();
      }
    };
    std::optional<MergeSummary> summary;
    {
      sys::ScopedSyscallOverride scoped(ops);
      summary = RunFolderMerge(folder.path(), view, Cp1252());
    }
    g_half_way_gate = true;
    g_half_way_gate.notify_all();
    EXPECT_TRUE(took_a_piece_of_b);
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "truncate"), view.calls.end());
    if (c.fails) {
      EXPECT_EQ(view.text, "a\r\n\r\n");
      EXPECT_EQ(summary, std::nullopt);
      EXPECT_EQ(view.failures, 1u);
    } else {
      EXPECT_EQ(view.text, "a\r\n\r\n\r\nc\r\n\r\n");
      EXPECT_EQ(summary, (MergeSummary{3, 5}));
      EXPECT_EQ(CountMergedLines(view.text), 5u);
    }
  }
}

// Each file's text after a line with its name (its path from the folder,
// with subfolders), that line counted: small files in runs, a large one in
// pieces, one that gives no text after all (ill-formed after its UTF-8 mark),
// and one read again in the code page after pieces of it went as UTF-8.
TEST(FolderMerge, FileNamesComeBeforeEachTextAndCount) {
  std::string big;
  while (big.size() < (std::size_t{12} << 20)) big += "a line of the large file\r\n";
  std::string late_latin = big + "caf\xE9\r\n";  // UTF-8 until its last line
  TempDir folder;
  folder.Write("a.txt", "a1\r\na2");
  folder.Write("b.txt", "");
  folder.Write("c.txt", big);
  folder.Write("d.txt", "\xEF\xBB\xBF" + big + "\xFF");
  folder.Write("e.txt", late_latin);
  folder.MakeFolder("第一卷");
  folder.Write("第一卷/第1章.txt", "x");
  const CodePageConverter& auto_1252 = CodePageConverter::Utf8Else(1252);
  for (const bool subfolders : {false, true}) {
    SCOPED_TRACE(subfolders);
    FakeSink view;
    const std::optional<MergeSummary> summary = RunFolderMerge(
        folder.path(), view, auto_1252, {.subfolders = subfolders, .file_names = true});
    std::string expected =
        "==> a.txt <==\r\na1\r\na2\r\n\r\n==> b.txt <==\r\n\r\n==> c.txt <==\r\n" + big +
        "\r\n==> d.txt <==\r\n\r\n==> e.txt <==\r\n" + big + "caf\xC3\xA9\r\n\r\n";
    if (subfolders) expected += "==> 第一卷/第1章.txt <==\r\nx\r\n\r\n";
    EXPECT_TRUE(view.text == expected) << view.text.size() << " against " << expected.size();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->files_read, subfolders ? 6u : 5u);
    EXPECT_EQ(summary->lines, CountMergedLines(view.text));
  }
  // Without file names the text is as ever.
  FakeSink plain;
  ASSERT_NE(RunFolderMerge(folder.path(), plain, auto_1252, {}), std::nullopt);
  EXPECT_TRUE(plain.text.starts_with("a1\r\na2\r\n\r\n\r\n" + big.substr(0, 100)));
}

TEST(FolderMerge, FileNameLineIsOneLine) {
  EXPECT_EQ(FileNameLine("第1章.txt"), "==> 第1章.txt <==\r\n");
  EXPECT_EQ(FileNameLine("卷/a\nb\r.txt"),
            "==> 卷/a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD.txt <==\r\n");
  EXPECT_EQ(FileNameLine("\xFF.txt"), "==> \xEF\xBF\xBD.txt <==\r\n");
}

// Natural order and subfolders in a run; a subfolder that cannot be read
// (refused by the seam, since root reads any) fails it, as a file does.
TEST(FolderMerge, OrderAndSubfoldersAsAsked) {
  TempDir folder;
  folder.Write("10.txt", "ten");
  folder.Write("9.txt", "nine");
  folder.MakeFolder("卷");
  folder.Write("卷/1.txt", "one");
  FakeSink view;
  EXPECT_EQ(RunFolderMerge(folder.path(), view, Cp1252(),
                          {.order = NameOrder::kNatural, .subfolders = true}),
            (MergeSummary{3, 6}));
  EXPECT_EQ(view.text, "nine\r\n\r\nten\r\n\r\none\r\n\r\n");
  FakeSink by_name;
  EXPECT_EQ(RunFolderMerge(folder.path(), by_name, Cp1252()), (MergeSummary{2, 4}));
  EXPECT_EQ(by_name.text, "ten\r\n\r\nnine\r\n\r\n");

  sys::Syscalls ops = sys::Defaults();
  ops.opendir = [](const char* path) -> DIR* {
    if (std::string_view(path).ends_with("卷/")) {
      errno = EACCES;
      return nullptr;
    }
    return sys::Defaults().opendir(path);
  };
  FakeSink refused;
  std::optional<MergeSummary> summary;
  {
    sys::ScopedSyscallOverride seam(ops);
    summary = RunFolderMerge(folder.path(), refused, Cp1252(), {.subfolders = true});
  }
  EXPECT_EQ(summary, std::nullopt);
  EXPECT_EQ(refused.failures, 1u);
  EXPECT_EQ(refused.text, "");
}

// The view is told once, before the first addition, how large the text will
// be, from the sizes of the listed files and what a spread of samples of
// them gave; only an estimate that falls short is corrected, once, and then
// covers the whole text.
TEST(FolderMerge, ReservesOnceFromTheFileSizes) {
  std::string misleading;  // starts like the others, then doubles
  while (misleading.size() < (std::size_t{256} << 10)) misleading += std::string(200, 'x') + "\r\n";
  misleading += std::string(std::size_t{2} << 20, '\n');
  struct Case {
    const char* name;
    std::string bytes;       // of each file
    std::string last_bytes;  // of one more file, listed last
    std::size_t reservations;
  };
  const Case cases[] = {
      {"ASCII lines", std::string(200, 'x') + "\r\n", "", 1},
      // A lone LF becomes CR LF: twice the bytes, more than any code page's
      // typical figure, but the samples tell.
      {"bare line feeds", std::string(4000, '\n'), "", 1},
      {"a large file whose start misleads", std::string(200, 'x') + "\r\n", misleading, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    for (int i = 0; i < 12; ++i) folder.Write("f" + std::to_string(i) + ".txt", c.bytes);
    if (!c.last_bytes.empty()) folder.Write("last.txt", c.last_bytes);
    FakeSink view;
    ASSERT_NE(RunFolderMerge(folder.path(), view, Cp1252()), std::nullopt);
    ASSERT_EQ(view.reservations.size(), c.reservations);
    EXPECT_EQ(view.calls[1], "reserve");
    EXPECT_GE(view.reservations.back(), view.text.size());
    // No doubling: the figure stays near the text it is for.
    EXPECT_LE(view.reservations.back(), view.text.size() + view.text.size() / 4 + 64);
  }
  FakeSink empty_run;
  TempDir empty;
  ASSERT_EQ(RunFolderMerge(empty.path(), empty_run, Cp1252()), (MergeSummary{0, 0}));
  EXPECT_EQ(empty_run.calls, (Strings{"clear", "summary"}));
}

// The count is the files' own line counts plus one per file: the same as the
// rule applied to the whole merged text.
TEST(FolderMerge, LineCountIsTheSumOfTheFiles) {
  TempDir folder;
  const char* const contents[] = {"", "a", "a\r\n", "a\rb\nc\r\n\r\nd", "\n\n\n", "\r",
                                  "\xEF\xBB\xBF" "x\r\ny", "x\0y"};
  int i = 0;
  for (const char* bytes : contents) {
    const std::size_t length = std::string_view(bytes).size() + (i == 7 ? 2 : 0);
    folder.Write("c" + std::to_string(i++) + ".txt", std::string(bytes, length));
  }
  FakeSink view;
  const std::optional<MergeSummary> summary = RunFolderMerge(folder.path(), view, Cp1252());
  ASSERT_NE(summary, std::nullopt);
  EXPECT_EQ(summary->files_read, std::size(contents));
  EXPECT_EQ(summary->lines, CountMergedLines(view.text));
  EXPECT_EQ(summary->lines, 22u);
}

// Reads that take long: the run calls back while it waits, with its progress.
ssize_t SlowRead(int fd, void* buf, size_t count) {
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  return sys::Defaults().read(fd, buf, count);
}

TEST(FolderMerge, KeepsTheWindowAliveWhileItWaits) {
  TempDir folder;
  for (int i = 0; i < 12; ++i) folder.Write("f" + std::to_string(i) + ".txt", "x");
  FakeSink view;
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  view.on_progress = [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); };
  sys::Syscalls slow = sys::Defaults();
  slow.read = SlowRead;
  std::optional<MergeSummary> summary;
  {
    sys::ScopedSyscallOverride scoped(slow);
    summary = RunFolderMerge(folder.path(), view, Cp1252());
  }
  EXPECT_EQ(summary, (MergeSummary{12, 24}));
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].second, 12u);
    EXPECT_LE(progress[i].first, 12u);
    if (i > 0) {
      EXPECT_GE(progress[i].first, progress[i - 1].first);
    }
  }
}

TEST(FolderMerge, FailureWhileShowingTheMessageIsSwallowed) {
  class FailingMessageView : public FakeSink {
   public:
    void Failed() override { throw std::bad_alloc(); }
  };
  FailingMessageView view;
  view.before_append = [](std::size_t) { throw std::bad_alloc(); };
  TempDir folder;
  folder.Write("a.txt", "a");
  EXPECT_NO_THROW((void)RunFolderMerge(folder.path(), view, Cp1252()));
}

TEST(FolderMerge, EmptyWorkFolderMeansTheExecutablesFolder) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ExecutableFolder(), exe.parent_path().string());
  EXPECT_EQ(FolderToMerge(""), ExecutableFolder());
  EXPECT_EQ(FolderToMerge("/data/"), "/data/");
  EXPECT_EQ(FolderToMerge("//"), "//");
}

// A program of our own, copied into a folder with text files, merges that
// folder when no work folder is chosen.
TEST(FolderMerge, ProgramMergesItsOwnFolder) {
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
