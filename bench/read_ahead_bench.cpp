// Reading a folder's files ahead on worker threads against loading them one
// after another on one thread, as the merge did. The files are written once
// to a temporary folder (so they sit in the page cache: this measures
// decoding and hand-over, not the disk) and removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "merge/file_text.h"
#include "merge/read_ahead.h"
#include "platform/codepage.h"
#include "tests/merge/read_ahead_test_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf8_build.h"

namespace loomfold {
namespace {

using namespace std::chrono_literals;

const CodePageConverter& Gbk() { return CodePageConverter::For(936); }

// Chinese prose with ASCII now and then, LF line ends, in code page 936:
// the files the merge meets most, and the costliest path (decode, then
// LF to CR LF).
std::string GbkText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> ideograph(0x4E00, 0x9FA5);
  std::uniform_int_distribution<int> line_length(10, 60), kind(0, 9);
  std::string utf8;
  while (utf8.size() < size * 3 / 2) {
    for (int k = line_length(rng); k > 0; --k) {
      if (kind(rng) == 0) {
        utf8 += static_cast<char>('a' + k % 26);
      } else {
        testing::AppendCodePoint(utf8, ideograph(rng));
      }
    }
    utf8 += '\n';
  }
  std::string gbk;
  Gbk().Encode(utf8, gbk);
  gbk.resize(size);
  return gbk;
}

struct Folder {
  testing::TempDir dir;
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;
};

// One folder per shape, written at first use and removed at exit.
const Folder& FolderOf(std::size_t files, std::size_t file_size) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<Folder>> folders;
  std::unique_ptr<Folder>& folder = folders[{files, file_size}];
  if (!folder) {
    folder = std::make_unique<Folder>();
    // A few distinct texts are enough; the cache holds them all anyway.
    std::vector<std::string> texts;
    for (std::uint32_t seed = 0; seed < 8; ++seed) texts.push_back(GbkText(file_size, seed));
    for (std::size_t i = 0; i < files; ++i) {
      folder->paths.push_back(folder->dir.Write(std::to_string(i) + ".txt", texts[i % texts.size()]));
      folder->bytes += file_size;
    }
  }
  return *folder;
}

void BM_SequentialLoad(benchmark::State& state, std::size_t files, std::size_t file_size) {
  const Folder& folder = FolderOf(files, file_size);
  for (auto _ : state) {
    FileText file_text(Gbk());
    std::size_t lines = 0;
    for (const std::string& path : folder.paths) {
      file_text.Clear();
      file_text.LoadFromFile(path);
      lines += file_text.Count();
      std::string text = file_text.TakeTextWithLineBreak();
      benchmark::DoNotOptimize(text.data());
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.bytes));
}

void BM_ReadAhead(benchmark::State& state, std::size_t files, std::size_t file_size) {
  const Folder& folder = FolderOf(files, file_size);
  const ReadAheadLimits limits{.max_threads = static_cast<std::size_t>(state.range(0)),
                               .max_files = static_cast<std::size_t>(state.range(1))};
  std::size_t workers = 0;
  for (auto _ : state) {
    // The sizes as the listing gives them to the merge.
    ReadAhead reader(folder.paths, std::vector<std::uint64_t>(files, file_size), Gbk(), limits);
    workers = ReadAheadTestPeer::WorkerCount(reader);
    std::size_t lines = 0;
    while (!reader.Finished()) {
      if (std::optional<TextPiece> file = reader.Next(50ms)) {
        lines += file->line_count;
        benchmark::DoNotOptimize(file->text.data());
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.bytes));
  state.counters["workers"] = static_cast<double>(workers);
}

// How long a run takes to stop once its consumer lets go (a merge the user
// cancelled): the workers are stopped and joined in the middle of reading,
// after the first piece was taken.
void BM_ReadAheadStop(benchmark::State& state, std::size_t files, std::size_t file_size) {
  const Folder& folder = FolderOf(files, file_size);
  for (auto _ : state) {
    std::optional<ReadAhead> reader(std::in_place, folder.paths,
                                    std::vector<std::uint64_t>(files, file_size), Gbk());
    while (!reader->Next(50ms)) {
    }
    const auto start = std::chrono::steady_clock::now();
    reader.reset();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

constexpr std::size_t kKB = 1024;
constexpr std::size_t kMB = 1024 * kKB;

BENCHMARK_CAPTURE(BM_SequentialLoad, 10x10MB, 10, 10 * kMB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadAhead, 10x10MB, 10, 10 * kMB)
    ->ArgNames({"threads", "files"})->ArgsProduct({{1, 2, 4}, {8, 32, 256}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadAheadStop, 10x10MB, 10, 10 * kMB)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ReadAheadStop, 10000x10KB, 10000, 10 * kKB)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_SequentialLoad, 10000x10KB, 10000, 10 * kKB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadAhead, 10000x10KB, 10000, 10 * kKB)
    ->ArgNames({"threads", "files"})->ArgsProduct({{1, 2, 4}, {8, 32, 256}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace loomfold
