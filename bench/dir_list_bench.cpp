// Listing a folder of many "*.txt" files, as the merge does before it reads
// them, against readdir alone. The empty files are made once per size in a
// temporary folder (so the listing is served from the cache, not the disk)
// and removed at exit.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dir_list.h"

namespace loomfold {
namespace {

class FolderOfEmptyFiles {
 public:
  // Names "f000000.txt" ... in a shuffled order of creation, so that the
  // listing does not come back already sorted.
  explicit FolderOfEmptyFiles(int count) : folder_("loomfold-dir-list-bench", "/tmp") {
    if (!folder_.ok()) return;
    std::vector<int> numbers(static_cast<std::size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(11));
    for (int number : numbers) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%06d.txt", number);
      const int fd = open((folder_.path() + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        folder_.Remove();
        return;
      }
      close(fd);
    }
  }
  const std::string& path() const { return folder_.path(); }

 private:
  bench::ScratchFolder folder_;
};

const FolderOfEmptyFiles& FolderOf(int count) {
  static std::map<int, std::unique_ptr<FolderOfEmptyFiles>> folders;
  std::unique_ptr<FolderOfEmptyFiles>& folder = folders[count];
  if (!folder) folder = std::make_unique<FolderOfEmptyFiles>(count);
  return *folder;
}

// The folder of the benchmark's count of files, or nullptr (the benchmark
// skipped) when it could not be made.
const FolderOfEmptyFiles* FolderOrSkip(benchmark::State& state) {
  const FolderOfEmptyFiles& folder = FolderOf(static_cast<int>(state.range(0)));
  if (!folder.path().empty()) return &folder;
  state.SkipWithError("cannot make the folder of files");
  return nullptr;
}

void BM_ListDirectory(benchmark::State& state, NameOrder order) {
  const FolderOfEmptyFiles* const folder = FolderOrSkip(state);
  if (folder == nullptr) return;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<DirEntry> entries = ListDirectory(folder->path(), "*.txt", {.order = order});
    if (entries.size() != static_cast<std::size_t>(count)) {
      state.SkipWithError("the listing lost files");
      return;
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// By name and in natural order: the two are a pair.
BENCHMARK_CAPTURE(BM_ListDirectory, name, NameOrder::kName)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListDirectory, natural, NameOrder::kNatural)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// What the kernel's side of a listing costs: readdir alone, nothing kept.
void BM_ReadDirectoryBaseline(benchmark::State& state) {
  const FolderOfEmptyFiles* const folder = FolderOrSkip(state);
  if (folder == nullptr) return;
  for (auto _ : state) {
    DIR* dir = opendir(folder->path().c_str());
    if (dir == nullptr) {
      state.SkipWithError("opendir failed");
      return;
    }
    std::size_t entries = 0;
    while (readdir(dir) != nullptr) ++entries;
    closedir(dir);
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDirectoryBaseline)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace loomfold
