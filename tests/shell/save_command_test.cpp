// The save command: what lands in the file, in which code page. How the file
// is replaced is tested with ReplaceFile in tests/platform.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "merge/file_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "shell/save_command.h"
#include "tests/support/file_helpers.h"
#include "tests/support/utf8_build.h"

namespace loomfold {
namespace {

using testing::FileSizeLimit;
using testing::Names;
using testing::ReadBytes;
using testing::ScopedTmpfs;
using testing::TempDir;
using testing::WriteBytes;
using ::testing::ElementsAre;

const CodePageConverter& Cp(unsigned code_page) { return CodePageConverter::For(code_page); }

TEST(SaveToFile, BytesTable) {
  const struct {
    const char* name;
    unsigned code_page;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"two merged files, no mark", 1252, "a1\r\na2\r\n\r\nb1\r\n\r\n",
       "a1\r\na2\r\n\r\nb1\r\n\r\n"},
      {"a CJK character on 1252 becomes ?", 1252,
       "x\xE4\xB8\xAD"
       "y",
       "x?y"},
      {"Latin-1 letters on 1252", 1252, "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "\xE4\xF6\x80"},
      {"Chinese on 936", 936, "\xE4\xB8\xAD\xE6\x96\x87\r\n", "\xD6\xD0\xCE\xC4\r\n"},
      {"65001 starts with its mark", 65001, "\xC3\xA4", "\xEF\xBB\xBF\xC3\xA4"},
      {"1200 starts with its mark", 1200, "A",
       std::string("\xFF\xFE"
                   "A\0",
                   4)},
      {"an empty text on 1252", 1252, "", ""},
      {"an empty text on 65001 is only the mark", 65001, "", "\xEF\xBB\xBF"},
      {"a NUL in the text is kept", 1252, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "out.txt";
    SaveToFile(file, c.text, Cp(c.code_page));
    EXPECT_EQ(ReadBytes(file), c.bytes);
    EXPECT_THAT(Names(dir.path()), ElementsAre("out.txt"));
  }
}

TEST(SaveToFile, ChineseOn936RoundTrips) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "第" + std::to_string(i) + "行：中文与ASCII混排，标点「」。\r\n";
  TempDir dir;
  SaveToFile(dir / "zh.txt", text, Cp(936));
  const std::string bytes = ReadBytes(dir / "zh.txt");
  EXPECT_LT(bytes.size(), text.size());  // two bytes a character instead of three
  std::string back;
  Cp(936).Decode(bytes, back);
  EXPECT_EQ(back, text);
}

TEST(SaveToFile, TextMergedFromUtf16WithMarkIsSavedWithoutOne) {
  FileText file(Cp(1252));
  file.LoadFromBytes(
      std::string("\xFF\xFE"
                  "h\0i\0\r\0\n\0",
                  10));
  const std::string merged = file.TakeTextWithLineBreak();
  TempDir dir;
  SaveToFile(dir / "out.txt", merged, Cp(936));
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "hi\r\n\r\n");
}

TEST(SaveToFile, ReplacesAnOldFile) {
  TempDir dir;
  WriteBytes(dir / "old.txt", std::string(5000, 'o'));
  SaveToFile(dir / "old.txt", "\xE4\xB8\xAD\r\n", Cp(936));
  EXPECT_EQ(ReadBytes(dir / "old.txt"), "\xD6\xD0\r\n");
  EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
}

// The errors of the file replacement reach the caller as they are.
TEST(SaveToFile, ReadOnlyFileIsACreationFailure) {
  TempDir dir;
  const std::string file = dir / "read-only.txt";
  WriteBytes(file, "keep");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  try {
    SaveToFile(file, "text", Cp(1252));
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file + "\". Permission denied");
  }
  EXPECT_EQ(ReadBytes(file), "keep");
  EXPECT_THAT(Names(dir.path()), ElementsAre("read-only.txt"));
}

// ---------------------------------------------------------------------------
// A text of several pieces: the save streams it.

// About pieces * kSavePieceBytes of UTF-8 with characters of every length and
// some damage, so that the ends of pieces fall inside characters.
std::string TextOfPieces(double pieces, unsigned seed = 1) {
  std::mt19937 generator(seed);
  const auto rng = [&] { return static_cast<std::uint32_t>(generator()); };
  const auto size = static_cast<std::size_t>(pieces * static_cast<double>(kSavePieceBytes));
  std::string text;
  text.reserve(size + 8);
  while (text.size() < size) {
    const unsigned kind = rng() % 100;
    if (kind < 40) {
      text += static_cast<char>(0x20 + rng() % 0x5F);
    } else if (kind < 42) {
      text += "\r\n";
    } else if (kind < 80) {
      testing::AppendCodePoint(text, 0x4E00 + rng() % 0x51A5);  // CJK
    } else if (kind < 92) {
      testing::AppendCodePoint(text, 0xA0 + rng() % 0x700);  // Latin, Greek, Cyrillic, ...
    } else if (kind < 97) {
      testing::AppendCodePoint(text, 0x3000 + rng() % 0x100);  // CJK punctuation, kana
    } else if (kind < 99) {
      testing::AppendCodePoint(text, 0x1F600 + rng() % 0x50);  // emoji
    } else {
      text += rng() % 2 ? "\xE4\xB8" : "\x80";  // a cut-off sequence, a stray byte
    }
  }
  return text;
}

// Compares a file's bytes with the expected ones; a failure tells sizes and
// where they first differ, not megabytes of text.
::testing::AssertionResult Holds(const std::string& file, const std::string& expected) {
  const std::string bytes = ReadBytes(file);
  if (bytes == expected) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(bytes.size(), expected.size())),
                                expected.begin())
                      .first -
                  bytes.begin();
  return ::testing::AssertionFailure() << file << " holds " << bytes.size() << " bytes, expected "
                                       << expected.size() << "; first difference at " << at;
}

std::string Encoded(const std::string& text, unsigned code_page) {
  std::string bytes(Cp(code_page).Preamble());
  Cp(code_page).Encode(text, bytes);
  return bytes;
}

// Every code page, its preamble and a text of several pieces: the file holds
// exactly what one encoding of the whole text gives, rewritten in place too.
TEST(SaveToFile, TextOfSeveralPiecesInEveryCodePage) {
  const std::string text = TextOfPieces(3.5);
  TempDir dir;
  WriteBytes(dir / "linked.txt", "old");
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
  for (const CodePageTable& page : SupportedCodePages()) {
    SCOPED_TRACE(page.code_page);
    const std::string expected = Encoded(text, page.code_page);
    EXPECT_EQ(expected.substr(0, Cp(page.code_page).Preamble().size()),
              Cp(page.code_page).Preamble());
    SaveToFile(dir / "new.txt", text, Cp(page.code_page));
    EXPECT_TRUE(Holds(dir / "new.txt", expected));
    SaveToFile(dir / "linked.txt", text, Cp(page.code_page));
    EXPECT_TRUE(Holds(dir / "other-name.txt", expected));
    ASSERT_EQ(::unlink((dir / "new.txt").c_str()), 0);
  }
  EXPECT_THAT(Names(dir.path()), ElementsAre("linked.txt", "other-name.txt"));
}

// The progress a window shows: bytes of text out of all, after each piece;
// a rewrite in place counts first, then writes, each half of the range.
TEST(SaveToFile, ReportsProgressInBytesOfText) {
  const std::string text = TextOfPieces(4.2);
  const std::uint64_t size = text.size();
  TempDir dir;
  WriteBytes(dir / "linked.txt", "old");
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
  const struct {
    const char* name;
    const char* target;
    std::uint64_t passes;
  } cases[] = {
      {"a new file", "new.txt", 1},
      {"an old file, replaced", "new.txt", 1},
      {"a file with two names, rewritten in place", "linked.txt", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    SaveToFile(dir / c.target, text, Cp(936),
               [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    EXPECT_TRUE(Holds(dir / c.target, Encoded(text, 936)));
    ASSERT_GE(reports.size(), 5 * c.passes);
    std::uint64_t before = 0;
    bool half_way = false;
    for (const auto& [done, total] : reports) {
      EXPECT_EQ(total, c.passes * size);
      EXPECT_GT(done, before);
      EXPECT_LE(done - before, kSavePieceBytes);
      half_way = half_way || done == size;
      before = done;
    }
    EXPECT_EQ(before, c.passes * size);
    EXPECT_TRUE(half_way);
  }
}

// A save stopped by its progress callback, as a Cancel on a worker thread
// stops it: at the first report, half-way and at the last, for a new file
// and an old one, in code pages encoded on the helpers and in order. The
// exception passes out, the old file keeps every byte, and no temporary
// file is left.
TEST(SaveToFile, StoppedSaveLeavesTheOldFile) {
  const std::string text = TextOfPieces(4.5);
  const std::string old_bytes = TextOfPieces(0.3, 7);
  for (const unsigned code_page : {936u, 65001u, 1200u, 1252u}) {
    SCOPED_TRACE(code_page);
    TempDir dir;
    std::size_t reports = 0;
    SaveToFile(dir / "count.txt", text, Cp(code_page), [&](std::uint64_t, std::uint64_t) { ++reports; });
    ASSERT_GE(reports, 4u);
    ASSERT_EQ(::unlink((dir / "count.txt").c_str()), 0);
    for (const std::size_t stop_at : {std::size_t{1}, reports / 2, reports}) {
      for (const bool old_file : {false, true}) {
        SCOPED_TRACE(std::to_string(stop_at) + (old_file ? ", over an old file" : ", a new file"));
        const std::string file = dir / "saved.txt";
        if (old_file) WriteBytes(file, old_bytes);
        std::size_t heard = 0;
        EXPECT_THROW(SaveToFile(file, text, Cp(code_page),
                                [&](std::uint64_t, std::uint64_t) {
                                  if (++heard == stop_at) throw Cancelled();
                                }),
                     Cancelled);
        EXPECT_EQ(heard, stop_at);
        if (old_file) {
          EXPECT_TRUE(Holds(file, old_bytes));
          EXPECT_THAT(Names(dir.path()), ElementsAre("saved.txt"));
          ASSERT_EQ(::unlink(file.c_str()), 0);
        } else {
          EXPECT_THAT(Names(dir.path()), ElementsAre());
        }
      }
    }
  }
}

// Writes that fail, stall or come back short through the system-call seam.
struct WriteFaults {
  int calls = 0;
  int fail_at = 0;  // 1-based; 0: none
  int error = ENOSPC;
  int zero_at = 0;        // this write reports 0 bytes
  int eintr_every = 0;    // every n-th write is interrupted
  std::size_t max_write = static_cast<std::size_t>(-1);
};
WriteFaults g_write_faults;

ssize_t FaultyWrite(int fd, const void* buf, size_t count) {
  const int call = ++g_write_faults.calls;
  if (call == g_write_faults.fail_at) {
    errno = g_write_faults.error;
    return -1;
  }
  if (call == g_write_faults.zero_at) return 0;
  if (g_write_faults.eintr_every != 0 && call % g_write_faults.eintr_every == 0) {
    errno = EINTR;
    return -1;
  }
  return sys::Defaults().write(fd, buf, std::min(count, g_write_faults.max_write));
}

// Each piece goes out in one write unless the writes come back short.
TEST(SaveToFile, WriteFaultsAfterSeveralPieces) {
  const std::string text = TextOfPieces(4.5);
  const std::string expected = Encoded(text, 936);
  const struct {
    const char* name;
    WriteFaults faults;
    bool succeeds;
  } cases[] = {
      {"ENOSPC at the fourth piece", {.fail_at = 4}, false},
      {"EIO at the second piece", {.fail_at = 2, .error = EIO}, false},
      {"no progress at the last piece", {.zero_at = 5}, false},
      {"ENOSPC after short writes in the third piece",
       {.fail_at = 9, .max_write = 300 * 1024},
       false},
      {"short and interrupted writes through every piece",
       {.eintr_every = 3, .max_write = 300 * 1024},
       true},
  };
  TempDir dir;
  sys::Syscalls table = sys::Defaults();
  table.write = FaultyWrite;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "old.txt";
    WriteBytes(file, "old text\r\n");
    std::string outcome = "no error";
    g_write_faults = c.faults;
    {
      sys::ScopedSyscallOverride faulty(table);
      try {
        SaveToFile(file, text, Cp(936));
      } catch (const WriteError& e) {
        outcome = e.what();
      }
    }
    EXPECT_GE(g_write_faults.calls, 2);
    if (c.succeeds) {
      EXPECT_EQ(outcome, "no error");
      EXPECT_TRUE(Holds(file, expected));
    } else {
      EXPECT_EQ(outcome, "Stream write error");
      EXPECT_TRUE(Holds(file, "old text\r\n"));
    }
    EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
  }
}

// A full disk or the file size limit stops the save part-way through the
// pieces, or before the first byte where the file is rewritten in place: the
// old file keeps every byte, and the space is free again.
TEST(SaveToFile, FullDiskAndSizeLimitAfterSeveralPieces) {
  const std::string text = TextOfPieces(4.5);
  ASSERT_GT(Encoded(text, 936).size(), 3 * kSavePieceBytes);
  TempDir dir;
  const std::string mnt = dir / "small";
  ScopedTmpfs tmpfs(mnt, "size=3m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a 3 MiB tmpfs: " << tmpfs.error();
  const std::string old_text(5000, 'o');
  WriteBytes(mnt + "/single.txt", old_text);
  WriteBytes(mnt + "/linked.txt", old_text);
  ASSERT_EQ(::link((mnt + "/linked.txt").c_str(), (mnt + "/other-name.txt").c_str()), 0);
  const auto outcome = [&](const std::string& file) -> std::string {
    try {
      SaveToFile(file, text, Cp(936));
    } catch (const WriteError& e) {
      return e.what();
    }
    return "no error";
  };
  for (const bool size_limit : {false, true}) {
    std::optional<FileSizeLimit> limit;
    if (size_limit) {
      limit.emplace(2 * kSavePieceBytes + 1000);
      ASSERT_TRUE(limit->ok());
    }
    for (const char* name : {"single.txt", "linked.txt", "brand-new.txt"}) {
      SCOPED_TRACE(std::string(name) + (size_limit ? ", size limit" : ", full tmpfs"));
      EXPECT_EQ(outcome(mnt + "/" + name), "Stream write error");
      EXPECT_TRUE(Holds(mnt + "/single.txt", old_text));
      EXPECT_TRUE(Holds(mnt + "/other-name.txt", old_text));
      EXPECT_THAT(Names(mnt), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
    }
  }
  const std::string fits = TextOfPieces(1.5);
  SaveToFile(mnt + "/single.txt", fits, Cp(936));
  EXPECT_TRUE(Holds(mnt + "/single.txt", Encoded(fits, 936)));
}

// Takes every block of memory the allocator can still hand out under the
// address-space limit, then gives back a little: a save finds room for its
// small objects, but not for a piece. Free blocks that the allocator kept
// from earlier tests count too, so the outcome does not depend on them.
bool ExhaustMemoryButALittle() {
  static std::vector<void*> blocks;
  blocks.reserve(1 << 16);
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{4} << 10}) {
    while (void* block = std::malloc(size)) {
      if (blocks.size() == blocks.capacity()) return false;
      blocks.push_back(block);
    }
  }
  for (int i = 0; i < 32 && !blocks.empty(); ++i) {
    std::free(blocks.back());
    blocks.pop_back();
  }
  return true;
}

// What the process has mapped now, in bytes.
std::uint64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Grows the stack now, so that the save's deepest frames need no new
// address space under the limit.
[[gnu::noinline]] void TouchStack() {
  volatile char frame[1 << 20];
  for (std::size_t i = 0; i < sizeof frame; i += 4096) frame[i] = 0;
}

bool g_temp_file_created = false;

int NotingOpen(const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) g_temp_file_created = true;
  return sys::Defaults().open(path, flags, mode);
}

// The temporary file: unnamed, or named ".tmp". A rewrite in place makes
// one too: the copy of the old content, unnamed until it is whole.
int NotingOpenat(int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE ||
      ((flags & O_CREAT) && std::string_view(path).ends_with(".tmp")))
    g_temp_file_created = true;
  return sys::Defaults().openat(dir, path, flags, mode);
}

// A save that runs out of memory ends with std::bad_alloc and leaves the old
// file as it was, with no temporary file. The text is in memory before the
// address space is limited and the memory left is taken; the save's piece
// buffer then finds none.
TEST(SaveToFile, OutOfMemoryKeepsTheOldFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator aborts where the address space runs out";
#endif
  TempDir dir;
  const std::string old_text = "old text\r\n";
  WriteBytes(dir / "single.txt", old_text);
  WriteBytes(dir / "linked.txt", old_text);
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (dir / "other-name.txt").c_str()), 0);
  const struct {
    const char* name;
    const char* target;
    bool temp_file;  // the save gets as far as its temporary file
  } cases[] = {
      {"an old file", "single.txt", true},
      {"a new file", "new.txt", true},
      {"a file with two names, rewritten in place", "linked.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / c.target;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string text = TextOfPieces(8);
      (void)Cp(936);  // its tables are made before the limit
      sys::Syscalls table = sys::Defaults();
      table.open = NotingOpen;
      table.openat = NotingOpenat;
      sys::ScopedSyscallOverride noting(table);
      TouchStack();
      struct rlimit limit {};
      ::getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = AddressSpaceInUse() + (1 << 20);
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
      if (!ExhaustMemoryButALittle()) ::_exit(14);
      int code = 11;  // saved although the memory ran out
      try {
        SaveToFile(target, text, Cp(936));
      } catch (const std::bad_alloc&) {
        code = g_temp_file_created == c.temp_file ? 0 : 12;
      } catch (...) {
        code = 13;
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Holds(dir / "single.txt", old_text));
    EXPECT_TRUE(Holds(dir / "other-name.txt", old_text));
    EXPECT_THAT(Names(dir.path()), ElementsAre("linked.txt", "other-name.txt", "single.txt"));
  }
}

}  // namespace
}  // namespace loomfold
