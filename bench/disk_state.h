// The state in which both sides of a disk pair start each timed iteration:
// the inputs read through (their pages cached), nothing dirty on the
// output's file system (no writeback of earlier work to wait behind), and
// the last output, which the cases of a pair share, removed, so that
// neither side frees or replaces an old file in its timed part. Each case
// also writes once, untimed, before its first timed iteration: on the
// virtual machines these run on, the first write of 1 GB after the other
// side's has been measured at up to ten times the next ones, all of it in
// the kernel making fresh pages ready for the page cache
// (init_pages_in_batches). The preparation is not timed: each iteration's
// time is set by hand.
//
// Even so, now and then a run still pays for pages that the kernel makes
// ready as it hands them out: these machines give free memory back to the
// host in blocks of 8 MB a few seconds after it is freed (virtio-balloon
// free page reporting, page_reporting_order=11), and a page given back is
// made ready again at its next allocation (init_pages_in_batches under
// post_alloc_hook, with deferred_init=lazy). Which free pages a write gets
// is the kernel's choice: allocating and freeing memory beforehand made it
// worse, not better. One such run of the single-threaded baselines took
// twice the others (a CV of 30 to 70 % over 5 repetitions); a merge hides
// most of it behind its other threads. So each timed iteration is the
// median of three runs, each from the state above: one slow run in three
// no longer moves it, on either side.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace loomfold::bench {

// Reads each file through, so that its pages are in the page cache.
inline void WarmFiles(const std::vector<std::string>& files) {
  std::vector<char> buffer(4 << 20);
  for (const std::string& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}

// Writes every dirty page of the file system that holds folder to disk.
inline void SyncFileSystem(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

// Times run once per iteration, each from the state above; false from run
// ends the case with an error. output is what run writes, in output_folder.
template <typename Run>
void TimeFromCleanState(benchmark::State& state, const std::vector<std::string>& inputs,
                        const std::string& output, const std::string& output_folder, Run run) {
  // One untimed run of the same side first: the first write after the
  // other side's has been measured at up to ten times the next ones.
  WarmFiles(inputs);
  SyncFileSystem(output_folder);
  ::unlink(output.c_str());
  (void)run();
  for (auto _ : state) {
    std::array<double, 3> seconds{};
    bool ok = true;
    for (double& run_seconds : seconds) {
      WarmFiles(inputs);
      SyncFileSystem(output_folder);
      ::unlink(output.c_str());
      const auto start = std::chrono::steady_clock::now();
      ok = run();
      run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) break;
    }
    if (!ok) {
      state.SkipWithError("the write failed");
      break;
    }
    std::nth_element(seconds.begin(), seconds.begin() + 1, seconds.end());
    state.SetIterationTime(seconds[1]);
  }
}

}  // namespace loomfold::bench
