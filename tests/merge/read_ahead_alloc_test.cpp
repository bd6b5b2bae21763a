// Allocation failures on the read-ahead's workers, injected one at a time at
// every allocation a worker makes: each must end the run like a file that
// failed (std::bad_alloc from Next in that file's turn, the earlier files
// whole), never end the program. This binary replaces the global operator
// new, so it holds these tests alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "merge/file_text.h"
#include "merge/read_ahead.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

// While armed, the countdown-th allocation made on any thread but the
// consumer's fails.
std::atomic<bool> armed{false};
std::atomic<long> countdown{0};
std::atomic<long> failures_injected{0};
std::thread::id consumer_thread;

void* Allocate(std::size_t size) {
  if (armed.load(std::memory_order_relaxed) && std::this_thread::get_id() != consumer_thread &&
      countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
    failures_injected.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace loomfold {
namespace {

using namespace std::chrono_literals;

const CodePageConverter& Gbk() { return CodePageConverter::For(936); }

std::string SequentialText(const std::string& path) {
  FileText file_text(Gbk());
  file_text.LoadFromFile(path);
  return file_text.TakeTextWithLineBreak();
}

TEST(ReadAheadAllocation, FailureOnAWorkerEndsTheRunInItsTurn) {
  testing::TempDir folder;
  std::vector<std::string> paths;
  std::vector<std::uint64_t> sizes;
  std::vector<std::string> expected;
  // Runs of small files, and large files read in several pieces.
  std::string large;
  for (int i = 0; i < 12000; ++i) large += "line " + std::to_string(i) + "\n";  // past 64 KiB
  for (int i = 0; i < 12; ++i) {
    const std::string bytes = i % 4 == 3 ? large : "file " + std::to_string(i) + "\nsecond line\n";
    paths.push_back(folder.Write("f" + std::to_string(i) + ".txt", bytes));
    sizes.push_back(bytes.size());
    expected.push_back(SequentialText(paths.back()));
  }
  // The large files are read in pieces of 1000 bytes.
  const ReadAheadLimits limits{.max_threads = 2, .max_files = 12, .piece_bytes = 1000};
  consumer_thread = std::this_thread::get_id();

  long runs_with_a_failure = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    failures_injected = 0;
    std::string taken;
    std::size_t files = 0;
    std::string file_so_far;
    bool failed = false;
    {
      // Armed before the workers start: every allocation of theirs counts.
      countdown = n;
      armed = true;
      ReadAhead reader(paths, sizes, Gbk(), limits);
      try {
        while (!reader.Finished()) {
          std::optional<TextPiece> piece = reader.Next(10s);
          ASSERT_TRUE(piece) << "the run stalls";
          if (piece->replaces_file) file_so_far.clear();
          file_so_far += piece->text;
          if (piece->files_ended > 0) {
            taken += file_so_far;
            file_so_far.clear();
            files += piece->files_ended;
          }
        }
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      armed = false;
    }
    // Whatever failed, every file before the failing one came whole.
    std::string earlier;
    for (std::size_t i = 0; i < files; ++i) earlier += expected[i];
    ASSERT_TRUE(taken == earlier) << files << " files";
    if (failed) {
      EXPECT_GT(failures_injected.load(), 0);
      ++runs_with_a_failure;
    } else {
      ASSERT_EQ(files, paths.size());
    }
    // A run that went through without meeting its failure: every
    // allocation of a worker has had its turn.
    if (failures_injected == 0) break;
    ASSERT_LT(n, 100000) << "the workers never stop allocating";
  }
  EXPECT_GT(runs_with_a_failure, 0);
}

}  // namespace
}  // namespace loomfold
