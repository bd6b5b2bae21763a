#include "merge/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <typeinfo>
#include <vector>

#include "merge/file_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "tests/merge/read_ahead_test_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf8_build.h"

namespace loomfold {
namespace {

using namespace std::chrono_literals;
using testing::AppendCodePoint;
using testing::TempDir;

// The code page of files without a mark throughout: a double-byte one, so
// that a file decoded with the wrong converter shows.
const CodePageConverter& Gbk() { return CodePageConverter::For(936); }

// Lines of ASCII words, Chinese and now and then a character outside the BMP.
std::vector<std::uint32_t> RandomCodePoints(std::mt19937& rng, std::size_t lines) {
  std::uniform_int_distribution<int> kind(0, 19), length(0, 40);
  std::uniform_int_distribution<std::uint32_t> ascii('a', 'z'), han(0x4E00, 0x9FA5);
  std::vector<std::uint32_t> text;
  for (std::size_t line = 0; line < lines; ++line) {
    for (int k = length(rng); k > 0; --k) {
      const int what = kind(rng);
      text.push_back(what < 8 ? ascii(rng) : what < 18 ? han(rng) : what == 18 ? 0x20u : 0x1F600u);
    }
    text.push_back('\n');
  }
  return text;
}

std::string Utf8Of(const std::vector<std::uint32_t>& text, std::string_view line_break) {
  std::string out;
  for (const std::uint32_t cp : text) {
    if (cp == '\n') {
      out += line_break;
    } else {
      AppendCodePoint(out, cp);
    }
  }
  return out;
}

std::string Utf16Of(const std::vector<std::uint32_t>& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  for (const std::uint32_t cp : text) {
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The bytes of file i of a mixed folder: code page 936 without a mark, UTF-8
// and UTF-16 with marks, every kind of line end, and the odd cases (empty,
// no final break, ill-formed UTF-8 after the mark, a NUL).
std::string MixedFileBytes(std::size_t i) {
  std::mt19937 rng(static_cast<std::uint32_t>(i) * 7919u + 1u);
  const std::size_t lines = i % 50 == 7 ? 3000 : std::uniform_int_distribution<std::size_t>(0, 120)(rng);
  const std::vector<std::uint32_t> text = RandomCodePoints(rng, lines);
  switch (i % 8) {
    case 0: {
      std::string ansi;
      Gbk().Encode(Utf8Of(text, "\n"), ansi);
      return ansi;
    }
    case 1:
      return "\xEF\xBB\xBF" + Utf8Of(text, "\r\n");
    case 2:
      return Utf16Of(text, false);
    case 3:
      return Utf16Of(text, true);
    case 4: {
      std::string ansi;
      Gbk().Encode(Utf8Of(text, "\r"), ansi);
      return ansi + "last line without a break";
    }
    case 5:
      return i % 16 == 5 ? std::string() : "\xEF\xBB\xBF" + Utf8Of(text, "\n") + "\xFF";
    case 6:
      return "\xEF\xBB\xBF" + Utf8Of(text, "\n\r");
    default:
      return std::string("ab\r\ncd", 6) + std::string(1, '\0') + Utf8Of(text, "\n");
  }
}

std::vector<std::string> WriteMixedFolder(const TempDir& folder, std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", MixedFileBytes(i)));
  }
  return paths;
}

// The sizes the listing would give: 0 for what is no regular file.
std::vector<std::uint64_t> SizesOf(const std::vector<std::string>& paths) {
  std::vector<std::uint64_t> sizes;
  for (const std::string& path : paths) {
    struct stat st;
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    sizes.push_back(regular ? static_cast<std::uint64_t>(st.st_size) : 0);
  }
  return sizes;
}

// One file's text as the merge appends it: its pieces together.
struct DecodedFile {
  std::string text;
  std::size_t line_count = 0;
};

// What the merge got before read-ahead: one FileText, one file after another.
DecodedFile SequentialLoad(const std::string& path) {
  FileText file_text(Gbk());
  file_text.LoadFromFile(path);
  DecodedFile file;
  file.line_count = file_text.Count();
  file.text = file_text.TakeTextWithLineBreak();
  return file;
}

// What a consumer took: the pieces' texts one after another, as the merge
// appends them, and what they said of the files.
struct Taken {
  std::string text;
  std::size_t lines = 0;
  std::size_t files = 0;     // files whose text ended
  std::size_t replaced = 0;  // pieces that replaced their file's earlier ones
  std::size_t pieces = 0;
  std::size_t file_start = 0;  // where the text of the file not yet ended begins
  std::size_t file_start_lines = 0;
};

// The texts of files [from, to) of a sequential load, one after another.
DecodedFile Sequential(const std::vector<DecodedFile>& files, std::size_t from, std::size_t to) {
  DecodedFile all;
  for (std::size_t i = from; i < to; ++i) {
    all.text += files[i].text;
    all.line_count += files[i].line_count;
  }
  return all;
}

// Adds a piece as the merge does, checking that it continues the list.
void Add(Taken& taken, TextPiece& piece) {
  EXPECT_EQ(piece.first_file, taken.files);
  if (piece.replaces_file) {
    EXPECT_EQ(piece.files_ended, 1u);
    taken.text.resize(taken.file_start);
    taken.lines = taken.file_start_lines;
    ++taken.replaced;
  }
  taken.text += piece.text;
  taken.lines += piece.line_count;
  taken.files += piece.files_ended;
  if (piece.files_ended > 0) {
    taken.file_start = taken.text.size();
    taken.file_start_lines = taken.lines;
  }
  ++taken.pieces;
}

// Takes every piece, waiting with the given timeout between tries, as the
// window's thread would. Stops at the first failure and leaves it to the caller.
void TakeAll(ReadAhead& reader, std::chrono::milliseconds timeout, Taken& taken) {
  while (!reader.Finished()) {
    if (std::optional<TextPiece> piece = reader.Next(timeout)) Add(taken, *piece);
  }
}

struct LimitsCase {
  const char* name;
  ReadAheadLimits limits;
  std::chrono::milliseconds timeout;
};

const LimitsCase kLimitsCases[] = {
    {"defaults", {}, 50ms},
    {"polling", {}, 0ms},
    {"one worker", {.max_threads = 1}, 10ms},
    {"one file at a time", {.max_threads = 4, .max_files = 1}, 10ms},
    {"budget of one byte", {.max_threads = 4, .max_files = 8, .max_bytes = 1}, 1ms},
    {"eight workers, long window", {.max_threads = 8, .max_files = 64}, 5ms},
    {"zeros count as one", {.max_threads = 0, .max_files = 0, .max_bytes = 0}, 5ms},
};

TEST(ReadAhead, DeliversEveryFileInListOrderAsASequentialLoadDoes) {
  TempDir folder;
  const std::vector<std::string> paths = WriteMixedFolder(folder, 300);
  std::vector<DecodedFile> expected;
  for (const std::string& path : paths) expected.push_back(SequentialLoad(path));

  for (const LimitsCase& c : kLimitsCases) {
    SCOPED_TRACE(c.name);
    ReadAhead reader(paths, SizesOf(paths), Gbk(), c.limits);
    EXPECT_GE(ReadAheadTestPeer::WorkerCount(reader), 1u);
    EXPECT_LE(ReadAheadTestPeer::WorkerCount(reader),
              std::max<std::size_t>(c.limits.max_threads, 1));
    Taken taken;
    TakeAll(reader, c.timeout, taken);
    const DecodedFile all = Sequential(expected, 0, expected.size());
    ASSERT_EQ(taken.files, expected.size());
    ASSERT_EQ(taken.text.size(), all.text.size());
    ASSERT_TRUE(taken.text == all.text);
    ASSERT_EQ(taken.lines, all.line_count);
    EXPECT_FALSE(reader.Next(0ms));
  }
}

TEST(ReadAhead, EmptyListIsFinishedAtOnce) {
  ReadAhead reader({}, {}, Gbk());
  EXPECT_TRUE(reader.Finished());
  EXPECT_FALSE(reader.Next(1000ms));
  EXPECT_EQ(ReadAheadTestPeer::WorkerCount(reader), 0u);
  EXPECT_EQ(ReadAheadTestPeer::TotalFileBytes(reader), 0u);
  EXPECT_EQ(reader.TextBytesEstimate(), 0u);
}

TEST(ReadAhead, NoMoreWorkersThanFiles) {
  TempDir folder;
  ReadAhead reader({folder.Write("a.txt", "a")}, {1}, Gbk(), {.max_threads = 4});
  EXPECT_EQ(ReadAheadTestPeer::WorkerCount(reader), 1u);
}

// Sizes the listing found are not looked up again; the loads read what is
// there by then all the same.
TEST(ReadAhead, GivenSizesAreTakenAsTheyAre) {
  TempDir folder;
  const std::vector<std::string> paths = {folder.Write("a.txt", "abc\n"),
                                          folder.Write("b.txt", std::string(5000, 'x'))};
  ReadAhead given(paths, {10, 20}, Gbk(), {.max_threads = 1});
  const std::span<const std::uint64_t> sizes = ReadAheadTestPeer::FileSizes(given);
  EXPECT_EQ(std::vector<std::uint64_t>(sizes.begin(), sizes.end()),
            (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(ReadAheadTestPeer::TotalFileBytes(given), 30u);
  Taken taken;
  TakeAll(given, 10ms, taken);
  const DecodedFile all = Sequential({SequentialLoad(paths[0]), SequentialLoad(paths[1])}, 0, 2);
  EXPECT_EQ(taken.text, all.text);
  EXPECT_EQ(taken.lines, all.line_count);

  // Not one size for each path is no list to read.
  EXPECT_THROW(ReadAhead(paths, {1}, Gbk()), std::invalid_argument);
}

TEST(ReadAhead, EstimateIsCorrectedByWhatTheFilesGaveAndEndsExact) {
  TempDir folder;
  // Ten files alike: after the first, the estimate knows what they grow to.
  std::string gbk;
  Gbk().Encode("\xE4\xB8\xAD\xE6\x96\x87\n", gbk);  // 中文 LF
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += gbk;
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", bytes));
  const std::size_t text_size = SequentialLoad(paths[0]).text.size();

  ReadAhead reader(paths, SizesOf(paths), Gbk());
  EXPECT_EQ(ReadAheadTestPeer::TotalFileBytes(reader), 10 * bytes.size());
  EXPECT_GT(reader.TextBytesEstimate(), ReadAheadTestPeer::TotalFileBytes(reader));
  ASSERT_TRUE(reader.Next(10s));
  EXPECT_EQ(reader.TextBytesEstimate(), 10 * text_size);
  Taken taken;
  TakeAll(reader, 10ms, taken);
  EXPECT_EQ(reader.TextBytesEstimate(), 10 * text_size);
}

TEST(ReadAhead, TextNeverExceedsTheUpperBound) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  for (const CodePageTable& table : SupportedCodePages()) {
    SCOPED_TRACE(table.code_page);
    const CodePageConverter& converter = CodePageConverter::For(table.code_page);
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    std::string random;  // high bytes and lone line ends, the costly ones
    for (int k = 0; k < 4096; ++k) {
      const int what = pick(rng);
      random += what == 0 ? '\n' : what == 1 ? '\r' : static_cast<char>(byte(rng) | 0x80);
    }
    const std::string cases[] = {"", "\n", std::string(1000, '\n'), std::string(1000, '\r'),
                                 "\x80", every_byte, random,
                                 "\xEF\xBB\xBF" + std::string(999, '\n'),
                                 "\xEF\xBB\xBF" + random, "\xFF\xFE" + random, "\xFE\xFF" + random};
    for (const std::string& bytes : cases) {
      FileText file_text(converter);
      file_text.LoadFromBytes({bytes.data(), bytes.size()});
      EXPECT_LE(file_text.TakeTextWithLineBreak().size(), TextBytesUpperBound(bytes.size()))
          << bytes.size() << " bytes";
    }
  }
}

// Ways to make the load of a listed file fail, each of which stops root too.
struct FailureCase {
  const char* name;
  // Turns the listed path into one whose load fails; returns the path to list.
  std::function<std::string(const TempDir&, const std::string&)> make;
  int error_code;  // of the FileOpenError, or 0 for a RangeError
};

const FailureCase kFailureCases[] = {
    {"a folder where a file is expected",
     [](const TempDir&, const std::string& path) {
       std::filesystem::remove(path);
       std::filesystem::create_directory(path);
       return path;
     },
     EISDIR},
    {"a file removed after listing",
     [](const TempDir&, const std::string& path) {
       std::filesystem::remove(path);
       return path;
     },
     ENOENT},
    {"a path under a regular file",
     [](const TempDir&, const std::string& path) { return path + "/inner.txt"; }, ENOTDIR},
    {"a file of 2 GiB",
     [](const TempDir&, const std::string& path) {
       if (truncate(path.c_str(), off_t{1} << 31) != 0) throw std::runtime_error("truncate failed");
       return path;
     },
     0},
};

// What FileText::LoadFromFile throws for path, as the consumer must see it.
struct ExpectedFailure {
  const std::type_info* type = nullptr;
  std::string message;
};

ExpectedFailure SequentialFailure(const std::string& path) {
  try {
    SequentialLoad(path);
  } catch (const std::exception& e) {
    return {&typeid(e), e.what()};
  }
  return {};
}

TEST(ReadAhead, FirstFailureInListOrderEndsTheRun) {
  constexpr std::size_t kFiles = 120;
  const std::size_t positions[] = {0, kFiles / 2, kFiles - 1};
  for (const FailureCase& c : kFailureCases) {
    for (const std::size_t failing : positions) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(failing));
      TempDir folder;
      std::vector<std::string> paths = WriteMixedFolder(folder, kFiles);
      paths[failing] = c.make(folder, paths[failing]);
      // A second failure further on must never be the one reported.
      if (failing + 3 < kFiles) paths[failing + 3] = folder / "missing.txt";
      const ExpectedFailure expected = SequentialFailure(paths[failing]);
      ASSERT_NE(expected.type, nullptr);

      // A window as wide as the list, so that later files are read, and
      // waiting until the earlier files are in, before taking anything. (A
      // file of 2 GiB is over any limit and waits until it is next.)
      ReadAhead reader(paths, SizesOf(paths), Gbk(), {.max_threads = 4, .max_files = kFiles});
      while (reader.Peaks().files < failing) std::this_thread::yield();

      std::vector<DecodedFile> earlier;
      for (std::size_t i = 0; i < failing; ++i) earlier.push_back(SequentialLoad(paths[i]));
      Taken taken;
      while (taken.files < failing) {
        std::optional<TextPiece> piece = reader.Next(10s);
        ASSERT_TRUE(piece) << taken.files;
        Add(taken, *piece);
      }
      ASSERT_EQ(taken.files, failing);
      ASSERT_TRUE(taken.text == Sequential(earlier, 0, failing).text);
      try {
        (void)reader.Next(10s);
        ADD_FAILURE() << "no failure";
      } catch (const FileOpenError& e) {
        EXPECT_EQ(e.error_code(), c.error_code);
        EXPECT_EQ(typeid(e), *expected.type);
        EXPECT_EQ(e.what(), expected.message);
      } catch (const RangeError& e) {
        EXPECT_EQ(c.error_code, 0);
        EXPECT_EQ(e.what(), expected.message);
      }
      EXPECT_TRUE(reader.Finished());
      EXPECT_FALSE(reader.Next(0ms));
    }
  }
}

TEST(ReadAhead, WorkersReadAheadUpToTheFileLimitAndNoFurther) {
  TempDir folder;
  const std::vector<std::string> paths = WriteMixedFolder(folder, 40);
  ReadAhead reader(paths, SizesOf(paths), Gbk(), {.max_threads = 4, .max_files = 6});
  while (reader.Peaks().files < 6) std::this_thread::yield();
  Taken taken;
  TakeAll(reader, 0ms, taken);
  EXPECT_EQ(taken.files, paths.size());
  EXPECT_EQ(reader.Peaks().files, 6u);
}

TEST(ReadAhead, DecodedTextStaysWithinTheBudgetPlusOneFile) {
  TempDir folder;
  std::vector<std::string> paths;
  std::size_t largest_text = 0;
  for (std::size_t i = 0; i < 60; ++i) {
    const std::string bytes(200 + (i * 7919) % 3000, static_cast<char>('a' + i % 26));
    paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", bytes + "\n"));
    largest_text = std::max(largest_text, SequentialLoad(paths.back()).text.size());
  }
  struct BudgetCase {
    std::uint64_t max_bytes;
    std::size_t most_files;  // held at once
  };
  for (const BudgetCase& c : {BudgetCase{1, 1}, BudgetCase{2000, 60}, BudgetCase{12000, 60}}) {
    SCOPED_TRACE(c.max_bytes);
    ReadAhead reader(paths, SizesOf(paths), Gbk(), {.max_threads = 4, .max_files = 60, .max_bytes = c.max_bytes});
    // Let the workers fill what the limit allows before the consumer starts.
    while (reader.Peaks().files < 1) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    Taken taken;
    TakeAll(reader, 0ms, taken);
    EXPECT_EQ(taken.files, paths.size());
    const ReadAheadPeaks peaks = reader.Peaks();
    EXPECT_LE(peaks.bytes, c.max_bytes + largest_text);
    EXPECT_LE(peaks.files, c.most_files);
    if (c.max_bytes > largest_text) {
      EXPECT_LE(peaks.bytes, c.max_bytes);
    }
  }
}

TEST(ReadAhead, StopsAndJoinsBusyWorkersWhenDestroyedEarly) {
  TempDir folder;
  std::vector<std::string> paths;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 40; ++i) paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", big));
  for (const std::size_t taken_before : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(taken_before);
    std::optional<ReadAhead> reader(std::in_place, paths, SizesOf(paths), Gbk());
    for (std::size_t i = 0; i < taken_before; ++i) ASSERT_TRUE(reader->Next(10s));
    reader.reset();
  }
  // The files are still there and whole: nothing of the run is left behind.
  EXPECT_EQ(std::filesystem::file_size(paths.back()), big.size());
}

// A read that waits while the gate is closed and fails with EIO for one
// file: what the workers meet is decided by the test, not by timing.
std::atomic<bool> read_gate_open{true};
std::atomic<int> reads_started{0};
std::atomic<ino_t> failing_inode{0};

ssize_t GatedRead(int fd, void* buf, size_t count) {
  ++reads_started;
  read_gate_open.wait(false);
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_ino == failing_inode.load()) {
    errno = EIO;
    return -1;
  }
  return sys::Defaults().read(fd, buf, count);
}

// Installs GatedRead for a scope, the gate closed or open, no file failing.
class ScopedGatedRead {
 public:
  explicit ScopedGatedRead(bool open) : guard_(WithGatedRead()) {
    read_gate_open = open;
    reads_started = 0;
    failing_inode = 0;
  }
  ~ScopedGatedRead() { Open(); }
  static void Open() {
    read_gate_open = true;
    read_gate_open.notify_all();
  }

 private:
  static sys::Syscalls WithGatedRead() {
    sys::Syscalls ops = sys::Defaults();
    ops.read = GatedRead;
    return ops;
  }
  sys::ScopedSyscallOverride guard_;
};

TEST(ReadAhead, NextSaysPendingUntilTheFileIsRead) {
  TempDir folder;
  const std::vector<std::string> paths = {folder.Write("a.txt", "a\n"), folder.Write("b.txt", "b\n")};
  ScopedGatedRead reads(/*open=*/false);
  ReadAhead reader(paths, SizesOf(paths), Gbk(), {.max_threads = 1});
  EXPECT_FALSE(reader.Next(20ms));
  EXPECT_FALSE(reader.Next(0ms));
  EXPECT_FALSE(reader.Finished());
  ScopedGatedRead::Open();
  Taken taken;
  TakeAll(reader, 10s, taken);
  EXPECT_EQ(taken.files, 2u);
  EXPECT_EQ(taken.text, "a\r\n\r\nb\r\n\r\n");
}

TEST(ReadAhead, ReadErrorInTheMiddleEndsTheRunThere) {
  TempDir folder;
  const std::vector<std::string> paths = WriteMixedFolder(folder, 60);
  const std::size_t failing = 31;  // not empty, so it is read
  struct stat st;
  ASSERT_EQ(stat(paths[failing].c_str(), &st), 0);
  ASSERT_GT(st.st_size, 0);
  ScopedGatedRead reads(/*open=*/true);
  failing_inode = st.st_ino;
  ReadAhead reader(paths, SizesOf(paths), Gbk());
  Taken taken;
  EXPECT_THROW(TakeAll(reader, 10s, taken), ReadError);
  ASSERT_EQ(taken.files, failing);
  std::string earlier;
  for (std::size_t i = 0; i < failing; ++i) earlier += SequentialLoad(paths[i]).text;
  EXPECT_TRUE(taken.text == earlier);
  EXPECT_TRUE(reader.Finished());
}

TEST(ReadAhead, DestructionWaitsForWorkersInTheMiddleOfARead) {
  TempDir folder;
  std::vector<std::string> paths;
  // Small files are picked in groups of up to a megabyte: enough of them for a
  // group for every worker.
  std::string text;
  while (text.size() < (std::size_t{60} << 10)) text += "text\n";
  for (int i = 0; i < 64; ++i) paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", text));
  ScopedGatedRead reads(/*open=*/false);
  std::optional<ReadAhead> reader(std::in_place, paths, SizesOf(paths), Gbk(), ReadAheadLimits{.max_threads = 4});
  while (reads_started < static_cast<int>(ReadAheadTestPeer::WorkerCount(*reader))) {
    std::this_thread::yield();
  }
  std::thread opener([] {
    std::this_thread::sleep_for(50ms);
    ScopedGatedRead::Open();
  });
  reader.reset();
  // Had the destructor left a worker behind, it would return with the gate still shut.
  EXPECT_TRUE(read_gate_open.load());
  opener.join();
}

// Large files of every kind come in pieces of about the piece size, each
// file's pieces together its whole text, with no more text held than the
// limit and one piece.
TEST(ReadAhead, LargeFilesComeInPiecesWithinTheBudget) {
  TempDir folder;
  std::mt19937 rng(99);
  const std::vector<std::uint32_t> text = RandomCodePoints(rng, 4000);
  std::string gbk;
  Gbk().Encode(Utf8Of(text, "\r\n"), gbk);
  const std::string utf8 = "\xEF\xBB\xBF" + Utf8Of(text, "\n");
  const std::vector<std::string> paths = {
      folder.Write("gbk.txt", gbk),
      folder.Write("utf8.txt", utf8),
      folder.Write("small.txt", "a\r\nb"),
      folder.Write("utf16le.txt", Utf16Of(text, false)),
      folder.Write("utf16be.txt", Utf16Of(text, true)),
      // A line longer than a piece, and CR-only breaks.
      folder.Write("long.txt", std::string(50000, 'x') + "\r" + Utf8Of(text, "\r")),
      // Ill-formed at the very end: the file gives no text, after pieces of it went.
      folder.Write("spoilt.txt", utf8 + "\xC0"),
      folder.Write("nul.txt", std::string("ab\n\0cd\n", 7) + gbk),
      folder.Write("last.txt", gbk),
  };
  std::vector<DecodedFile> expected;
  for (const std::string& path : paths) expected.push_back(SequentialLoad(path));
  ASSERT_EQ(expected[6].text, "\r\n");

  struct Case {
    const char* name;
    ReadAheadLimits limits;
  };
  const Case cases[] = {
      {"small pieces, small budget", {.max_threads = 4, .max_files = 8, .max_bytes = 20000, .piece_bytes = 4096}},
      {"one worker", {.max_threads = 1, .max_files = 8, .max_bytes = 20000, .piece_bytes = 1000}},
      {"budget of one byte", {.max_threads = 4, .max_files = 8, .max_bytes = 1, .piece_bytes = 777}},
      {"one-byte pieces", {.max_threads = 2, .max_files = 8, .max_bytes = 5000, .piece_bytes = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAhead reader(paths, SizesOf(paths), Gbk(), c.limits);
    Taken taken;
    TakeAll(reader, 1ms, taken);
    const DecodedFile all = Sequential(expected, 0, expected.size());
    ASSERT_EQ(taken.files, expected.size());
    ASSERT_TRUE(taken.text == all.text);
    ASSERT_EQ(taken.lines, all.line_count);
    EXPECT_EQ(taken.replaced, 1u);
    // Large files come in several pieces.
    EXPECT_GT(taken.pieces, expected.size());
    // The long line comes in parts of it: what is held stays near the
    // limit and a piece, far below the 50000 bytes of the line.
    EXPECT_LE(reader.Peaks().bytes,
              c.limits.max_bytes + TextBytesUpperBound(2 * c.limits.piece_bytes + 4096));
  }
}

// The estimate before anything is read follows what the start of each large
// file grows to, whatever the code page's typical figure, and ends exact:
// the read-ahead goes on from the estimate's samples, taking none of its own.
TEST(ReadAhead, GoesOnFromTheSampledEstimate) {
  TempDir folder;
  // ASCII without a mark: 936's typical figure would say half as much again.
  std::string ascii;
  while (ascii.size() < (std::size_t{3} << 20)) ascii += "plain ASCII line of text\r\n";
  std::mt19937 rng(5);
  std::string gbk;
  Gbk().Encode(Utf8Of(RandomCodePoints(rng, 60000), "\r\n"), gbk);
  const std::vector<std::string> paths = {folder.Write("ascii.txt", ascii),
                                          folder.Write("gbk.txt", gbk)};
  const std::uint64_t text_size = SequentialLoad(paths[0]).text.size() + SequentialLoad(paths[1]).text.size();
  const std::vector<std::uint64_t> sizes = SizesOf(paths);
  MergedTextEstimate sampled(sizes, [&](std::size_t i) { return paths.at(i); }, Gbk());
  sampled.Sample();
  ReadAhead reader(paths, sizes, Gbk(), {}, sampled.Growth());
  const std::uint64_t estimate = reader.TextBytesEstimate();
  EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(sampled.Bytes()), 4.0);
  EXPECT_GE(estimate, text_size);
  EXPECT_LE(estimate, text_size + text_size / 20);
  Taken taken;
  TakeAll(reader, 10ms, taken);
  EXPECT_EQ(reader.TextBytesEstimate(), text_size);
}

// The estimate made before any file is read, from the sizes and a spread of
// samples, in the folder's order: it must cover the text, without much to
// spare, also where the first files are unlike the rest.
TEST(MergedTextEstimate, CoversTheTextFromASpreadOfSamples) {
  std::mt19937 rng(9);
  std::string gbk_lines;
  Gbk().Encode(Utf8Of(RandomCodePoints(rng, 40), "\r\n"), gbk_lines);
  const std::string ascii_lines = "plain ASCII line of text\r\n";
  std::string large_ascii;
  while (large_ascii.size() < (std::size_t{3} << 20)) large_ascii += ascii_lines;
  std::string large_gbk;
  while (large_gbk.size() < (std::size_t{2} << 20)) large_gbk += gbk_lines;
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  std::vector<Case> cases;
  cases.push_back({"marked UTF-8, which 936's typical figure overrates", {}});
  for (int i = 0; i < 500; ++i) cases.back().files.push_back("\xEF\xBB\xBF" + ascii_lines + ascii_lines);
  cases.push_back({"lone line feeds, which grow more than any typical figure", {}});
  for (int i = 0; i < 300; ++i) cases.back().files.push_back(std::string(100 + i, '\n'));
  cases.push_back({"the first files unlike the rest", {}});
  for (int i = 0; i < 300; ++i) cases.back().files.push_back(i < 150 ? ascii_lines : gbk_lines);
  cases.push_back({"large files besides small ones", {large_ascii, gbk_lines, large_gbk, "", ascii_lines}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::vector<std::string> paths;
    std::vector<std::uint64_t> sizes;
    std::uint64_t text_size = 0;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", c.files[i]));
      sizes.push_back(c.files[i].size());
      text_size += SequentialLoad(paths.back()).text.size();
    }
    std::size_t asked = 0;
    MergedTextEstimate estimate(
        sizes,
        [&](std::size_t i) {
          ++asked;
          return paths.at(i);
        },
        Gbk());
    EXPECT_LE(asked, 2 * MergedTextEstimate::kSamplesPerKind);
    estimate.Sample();
    const std::uint64_t bytes = estimate.Bytes();
    EXPECT_GE(bytes, text_size);
    EXPECT_LE(bytes, text_size + text_size / 20);
  }
  MergedTextEstimate none({}, [](std::size_t) { return std::string(); }, Gbk());
  none.Sample();
  EXPECT_EQ(none.Bytes(), 0u);
}

// A sample that cannot be read counts the code page's typical figure.
TEST(MergedTextEstimate, UnreadableSamplesCountTheTypicalFigure) {
  TempDir folder;
  const std::vector<std::uint64_t> sizes = {8000, 8000};
  MergedTextEstimate estimate(
      sizes, [&](std::size_t i) { return folder / ("gone" + std::to_string(i) + ".txt"); }, Gbk());
  estimate.Sample();
  // 936 makes 12 eighths of each byte, plus 4 for the breaks; and a 64th more.
  const std::uint64_t typical = 2 * (8000 / 8 * 12 + 4);
  EXPECT_EQ(estimate.Bytes(), typical + typical / 64);
}

// A read that fails half-way through a large file, after pieces of it were
// taken: the failure still comes in its turn, and nothing of a later file.
std::atomic<ino_t> half_failing_inode{0};
std::atomic<off_t> fail_from_offset{0};

ssize_t ReadFailingHalfWay(int fd, void* buf, size_t count) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_ino == half_failing_inode.load() &&
      lseek(fd, 0, SEEK_CUR) >= fail_from_offset.load()) {
    errno = EIO;
    return -1;
  }
  return sys::Defaults().read(fd, buf, count);
}

TEST(ReadAhead, ReadErrorHalfWayThroughALargeFile) {
  TempDir folder;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  const std::vector<std::string> paths = {folder.Write("a.txt", "a\n"), folder.Write("b.txt", big),
                                          folder.Write("c.txt", "c\n")};
  struct stat st;
  ASSERT_EQ(stat(paths[1].c_str(), &st), 0);
  half_failing_inode = st.st_ino;
  fail_from_offset = static_cast<off_t>(big.size() / 2);
  sys::Syscalls ops = sys::Defaults();
  ops.read = ReadFailingHalfWay;
  sys::ScopedSyscallOverride scoped(ops);
  ReadAhead reader(paths, SizesOf(paths), Gbk(), {.max_threads = 2, .max_bytes = 1 << 20, .piece_bytes = 4096});
  std::vector<TextPiece> pieces;
  try {
    while (!reader.Finished()) {
      if (std::optional<TextPiece> piece = reader.Next(10s)) pieces.push_back(std::move(*piece));
    }
    ADD_FAILURE() << "no failure";
  } catch (const ReadError&) {
  }
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0].text, "a\r\n\r\n");
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].first_file, 1u);
    EXPECT_EQ(pieces[i].files_ended, 0u);
  }
  EXPECT_TRUE(reader.Finished());
  half_failing_inode = 0;
}

}  // namespace
}  // namespace loomfold

namespace loomfold {
namespace {

// A large file whose windows are cut after a line feed and decoded by
// several workers gives what one decoder gives it whole, in each encoding
// the cut is made for, with a line feed right at a window's end, CR LF
// split around it, and in a file with no line feed at all (which its reader
// decodes alone), whatever number of workers and pieces.
TEST(ReadAhead, ALargeFileDecodedBySeveralWorkersGivesWhatOneDecoderGives) {
  using namespace std::chrono_literals;
  TempDir folder;
  std::mt19937 rng(30);
  const std::vector<std::uint32_t> text = RandomCodePoints(rng, 3000);
  const std::string crlf = Utf8Of(text, "\r\n");
  std::string gbk, gb18030;
  Gbk().Encode(crlf, gbk);
  CodePageConverter::For(54936).Encode(crlf, gb18030);
  std::string lf_gbk;
  Gbk().Encode(Utf8Of(text, "\n"), lf_gbk);
  // Lines of exactly 1000 bytes: a line feed ends every window of 1000.
  std::string even;
  while (even.size() < 200000) even += std::string(998, 'a') + "\r\n";
  std::string no_line_feed = gbk;
  std::replace(no_line_feed.begin(), no_line_feed.end(), '\n', ' ');
  struct File {
    const char* name;
    std::string bytes;
    const CodePageConverter& ansi;
  };
  const File files[] = {
      {"GBK", gbk, Gbk()},
      {"GBK, LF only", lf_gbk, Gbk()},
      {"GB18030", gb18030, CodePageConverter::For(54936)},
      {"UTF-8 after a mark", "\xEF\xBB\xBF" + crlf, Gbk()},
      {"UTF-8, decided for the file", crlf, CodePageConverter::Utf8Else(936)},
      {"GBK, decided for the file", gbk, CodePageConverter::Utf8Else(936)},
      {"UTF-8 until a late byte, decided for the file", crlf + "\xD6\xD0\n" + crlf,
       CodePageConverter::Utf8Else(936)},
      {"a line feed at every window's end", even, Gbk()},
      {"a NUL in the middle", crlf.substr(0, 40000) + std::string(1, '\0') + crlf, Gbk()},
      {"no line feed at all", no_line_feed, Gbk()},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder.Write("large.txt", file.bytes);
    FileText whole(file.ansi);
    whole.LoadFromFile(path);
    const std::size_t expected_lines = whole.Count();
    const std::string expected = whole.TakeTextWithLineBreak();
    for (const ReadAheadLimits limits : {ReadAheadLimits{.max_threads = 1, .piece_bytes = 1000},
                                         ReadAheadLimits{.max_threads = 6, .piece_bytes = 1000},
                                         ReadAheadLimits{.max_threads = 6, .max_bytes = 5000, .piece_bytes = 999},
                                         ReadAheadLimits{.max_threads = 3, .piece_bytes = 64}}) {
      SCOPED_TRACE(limits.max_threads * 10000 + limits.piece_bytes);
      ReadAhead reader({path}, SizesOf({path}), file.ansi, limits);
      // One file: a piece that replaces the earlier ones starts the text again.
      std::string got;
      std::size_t lines = 0, pieces = 0, files_ended = 0;
      while (!reader.Finished()) {
        std::optional<TextPiece> piece = reader.Next(1ms);
        if (!piece) continue;
        if (piece->replaces_file) {
          got.clear();
          lines = 0;
        }
        got += piece->text;
        lines += piece->line_count;
        files_ended += piece->files_ended;
        ++pieces;
      }
      ASSERT_EQ(files_ended, 1u);
      ASSERT_TRUE(got == expected);
      EXPECT_EQ(lines, expected_lines);
      EXPECT_GT(pieces, 10u);
    }
  }
}

}  // namespace
}  // namespace loomfold
