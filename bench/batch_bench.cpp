// The batch mode (--merge): a folder merged and saved as a file in one
// stream, against the floor of reading the same files and writing their
// bytes through the same safe replacement; and the program's peak memory on
// a folder of 10 GB and on one line of 1 GB, in a child process. The
// fixtures are made in a temporary folder and removed afterwards. The 10 GB
// case needs about 21 GB of free disk and runs only when the filter names it:
//
//   ./loomfold_bench --benchmark_filter='BM_BatchMerge/10GB'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batch_mode.h"
#include "bench/bench_support.h"
#include "bench/disk_state.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"

extern char** environ;

namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

// What the fixture's files hold: GBK text, one line of it without a break,
// or the same text in UTF-8 after a byte-order mark.
enum class Content { kGbk, kGbkOneLine, kUtf8 };

// A temporary folder of count files of file_bytes each, and one for the
// output.
class Fixture {
 public:
  Fixture(std::size_t count, std::uint64_t file_bytes, Content content = Content::kGbk) {
    if (!root_.ok()) throw std::runtime_error("mkdtemp failed");
    std::filesystem::create_directory(Folder());
    std::filesystem::create_directory(root_ / "out");
    const std::uint64_t chunk = std::min<std::uint64_t>(file_bytes, 64 * kMB);
    std::string text = loomfold::bench::GbkText(chunk) + "\r\n";
    if (content == Content::kUtf8) {
      std::string utf8;
      loomfold::CodePageConverter::For(936).Decode(text, utf8);
      utf8.resize(loomfold::CodePageConverter::PieceEnd(utf8, 0, chunk - 3));
      text = std::move(utf8);
    }
    if (content == Content::kGbkOneLine) {
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    }
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/%03zu.txt", i);
      std::ofstream out(Folder() + name, std::ios::binary);
      std::uint64_t done = 0;
      if (content == Content::kUtf8) {
        out.write("\xEF\xBB\xBF", 3);
        done = 3;
      }
      for (; done < file_bytes; done += text.size()) {
        out.write(text.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(text.size(), file_bytes - done)));
      }
      if (!out) throw std::runtime_error("cannot write the fixture (disk full?)");
      files_.push_back(Folder() + name);
      bytes_ += file_bytes;
    }
  }
  std::string Folder() const { return root_ / "in"; }
  std::string OutputFolder() const { return root_ / "out"; }
  std::string Output() const { return root_ / "out/merged.txt"; }
  // The output that the 1 GB cases share, so that each starts where the
  // last one left its output (bench/disk_state.h).
  static const std::string& SharedOutputFolder() {
    static const loomfold::bench::ScratchFolder folder("loomfold-batch-out");
    return folder.path();
  }
  static std::string SharedOutput() { return SharedOutputFolder() + "/merged.txt"; }
  const std::vector<std::string>& files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  loomfold::bench::ScratchFolder root_{"loomfold-batch"};
  std::vector<std::string> files_;
  std::uint64_t bytes_ = 0;
};

// The files' bytes one after another, read in pieces, written as they come.
class RawFiles final : public loomfold::ContentSource {
 public:
  explicit RawFiles(const std::vector<std::string>& files) : files_(files), buffer_(4 * kMB) {}
  bool WriteTo(loomfold::ContentSink& sink) const override {
    for (const std::string& path : files_) {
      loomfold::FileReader file(path);
      while (file.left() > 0) {
        const std::size_t n = file.Read(buffer_.data(), buffer_.size());
        if (!sink.Write({buffer_.data(), n})) return false;
      }
    }
    return true;
  }

 private:
  const std::vector<std::string>& files_;
  mutable std::vector<char> buffer_;
};

loomfold::BatchStreams QuietStreams() {
  static std::FILE* null = std::fopen("/dev/null", "w");
  loomfold::BatchStreams streams;
  streams.messages = null;
  return streams;
}

// 1 GB: ten files of 100 MB in code page 936, merged to a file.
Fixture& OneGigabyte() {
  static Fixture fixture(10, 100 * kMB);
  return fixture;
}

// 1 GB: ten files of 100 MB of UTF-8 after a mark, saved in code page 936.
Fixture& OneGigabyteUtf8() {
  static Fixture fixture(10, 100 * kMB, Content::kUtf8);
  return fixture;
}

// The merge and its floor are each timed from the same page-cache state
// (bench/disk_state.h): run them in one process, interleaved.
void MergeToFile(benchmark::State& state, Fixture& fixture) {
  loomfold::bench::TimeFromCleanState(
      state, fixture.files(), Fixture::SharedOutput(), Fixture::SharedOutputFolder(), [&] {
        return loomfold::RunMergeToFile(fixture.Folder(), Fixture::SharedOutput(),
                                        loomfold::CodePageConverter::For(936), QuietStreams()) == 0;
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bytes()));
}

void BM_BatchMerge(benchmark::State& state) { MergeToFile(state, OneGigabyte()); }
BENCHMARK(BM_BatchMerge)->Name("BM_BatchMerge/1GB")->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BatchMergeUtf8To936(benchmark::State& state) { MergeToFile(state, OneGigabyteUtf8()); }
BENCHMARK(BM_BatchMergeUtf8To936)
    ->Name("BM_BatchMerge/1GB/utf8to936")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_RawReadWriteBaseline(benchmark::State& state) {
  Fixture& fixture = OneGigabyte();
  const RawFiles raw(fixture.files());
  loomfold::bench::TimeFromCleanState(state, fixture.files(), Fixture::SharedOutput(),
                                      Fixture::SharedOutputFolder(), [&] {
                                        loomfold::ReplaceFile(Fixture::SharedOutput(), raw);
                                        return true;
                                      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bytes()));
}
BENCHMARK(BM_RawReadWriteBaseline)
    ->Name("BM_RawReadWriteBaseline/1GB")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The high-water mark of a running process's resident memory (VmHWM), in
// MB; 0 once it has gone.
double HighWaterMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;  // in kB
  }
  return 0;
}

// Runs the program itself on the fixture in a child process, as a script
// would, and reports its peak resident memory. The kernel's ru_maxrss of a
// child counts the memory of the process that spawned it, up to its exec,
// so the child's own high-water mark is read while it runs, every few
// milliseconds (the last of them before the child ends is its peak, short
// of what it may add in those last milliseconds). False when the program
// could not be started or failed.
bool MergeInChild(benchmark::State& state, const Fixture& fixture, double& peak_mb) {
  const std::string output = fixture.Output();
  const std::string folder = fixture.Folder();
  std::vector<std::string> args = {LOOMFOLD_PROGRAM, "--merge", folder,
                                   "--output",       output,    "--encoding=system"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"LC_ALL=zh_CN.UTF-8", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    state.SkipWithError("cannot start the program");
    return false;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  double high_water = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
    high_water = std::max(high_water, HighWaterMb(pid));
    usleep(2000);
  }
  if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError("the merge failed");
    return false;
  }
  peak_mb = std::max(peak_mb, high_water);
  std::error_code ignored;
  const std::uintmax_t written = std::filesystem::file_size(output, ignored);
  state.counters["output_mb"] = static_cast<double>(written) / kMB;
  std::filesystem::remove(output, ignored);
  return true;
}

// Each iteration merges the fixture in a child process; the counters tell
// the largest peak of them and the sizes.
void MergeEachIterationInChild(benchmark::State& state, const Fixture& fixture) {
  double peak_mb = 0;
  for (auto _ : state) {
    if (!MergeInChild(state, fixture, peak_mb)) break;
  }
  state.counters["peak_rss_mb"] = peak_mb;
  state.counters["input_mb"] = static_cast<double>(fixture.bytes()) / kMB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bytes()));
}

// 10 GB (ten files of 1 GB): the program's peak memory.
void BM_BatchMergePeak(benchmark::State& state) {
  const std::uintmax_t free_bytes =
      std::filesystem::space(std::filesystem::temp_directory_path()).available;
  if (free_bytes < 22 * 1024 * kMB) {
    state.SkipWithError("needs about 21 GB of free disk in the temporary folder");
    return;
  }
  const Fixture fixture(10, 1024 * kMB);
  MergeEachIterationInChild(state, fixture);
}

// One line of 1 GB without a break, in code page 936: the program in a child
// process, its time (against BM_RawReadWriteBaseline/1GB) and its peak
// memory, which the pieces bound, not the line.
void BM_BatchMergeOneLine(benchmark::State& state) {
  static const Fixture fixture(1, 1024 * kMB, Content::kGbkOneLine);
  MergeEachIterationInChild(state, fixture);
}
BENCHMARK(BM_BatchMergeOneLine)
    ->Name("BM_BatchMerge/1GBline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const bool kRegistered = [] {
  if (loomfold::bench::FilterNames("10GB")) {
    benchmark::RegisterBenchmark("BM_BatchMerge/10GB", BM_BatchMergePeak)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
