// The whole save of a large merged text: encoding in code page 936, writing a
// temporary file, fsync and the rename over the old file; against the floor
// of writing the already encoded bytes the same way. BM_SaveInPlace: the
// same save onto a file with two names, rewritten in place. Each BM_Save row also
// reports save_peak_growth_mb: how far one save raises the peak resident
// memory (VmHWM) of a fresh child process, above what the text itself holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "bench/disk_state.h"
#include "platform/codepage.h"
#include "platform/unicode.h"
#include "shell/save_command.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// About megabytes of UTF-8 text: Chinese lines mixed with ASCII lines, CR LF.
std::string ChineseAndAscii(std::size_t megabytes) {
  const std::string zh = "第一章 合并文本文件时，每个文件的内容依次追加到视图中。";
  const std::string ascii = "Line with plain ASCII text, numbers 0123456789 and punctuation.";
  std::string text;
  text.reserve(megabytes * kMB + 256);
  for (std::size_t i = 0; text.size() < megabytes * kMB; ++i) {
    text += (i % 3 == 2) ? ascii : zh;
    text += "\r\n";
  }
  return text;
}

// About megabytes of UTF-8 text, half of its bytes in lines of Chinese
// (characters from all of U+4E00..U+9FA5 with full-width punctuation), half
// in ASCII lines: one varied block of 4 MB, repeated.
std::string HalfChinese(std::size_t megabytes) {
  std::mt19937 rng(936);
  std::string block;
  std::size_t chinese = 0;
  while (block.size() < 4 * kMB) {
    const std::size_t start = block.size();
    if (chinese <= block.size() / 2) {
      for (auto i = 0u, n = static_cast<unsigned>(8 + rng() % 30); i < n; ++i)
        loomfold::unicode::AppendUtf8(static_cast<char32_t>(0x4E00 + rng() % (0x9FA6 - 0x4E00)),
                                      block);
      block += rng() % 2 ? "，" : "。";
      chinese += block.size() - start;
    } else {
      block += "Line " + std::to_string(rng() % 100000) + " of plain ASCII text, and punctuation.";
    }
    block += "\r\n";
  }
  std::string text;
  text.reserve(megabytes * kMB + block.size());
  while (text.size() < megabytes * kMB) text += block;
  return text;
}

// The large fixtures in memory, made once for every case that needs them.
const std::string& OneGigabyteText() {
  static const std::string text = HalfChinese(1024);
  return text;
}

const std::string& OneGigabyteIn936() {
  static const std::string bytes = [] {
    std::string encoded;
    loomfold::CodePageConverter::For(936).Encode(OneGigabyteText(), encoded);
    return encoded;
  }();
  return bytes;
}

// Each case saves into a fresh temporary folder, removed with what it holds
// at the end of the case.
using loomfold::bench::ScratchFolder;

// The folder that the saves of a new file and their floor share, so that
// each starts where the last one left its output (bench/disk_state.h).
const ScratchFolder& SharedFolder() {
  static const ScratchFolder folder("loomfold-bench-save");
  return folder;
}

// Whether the case's scratch folder was made; if not, the case is skipped.
bool MadeOrSkip(benchmark::State& state, const ScratchFolder& folder) {
  if (!folder.ok()) state.SkipWithError("mkdtemp failed");
  return folder.ok();
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

double PeakResidentMB() { return loomfold::bench::StatusMiB("VmHWM"); }

// Saves of text onto target, each timed; the throughput counts the text's
// bytes, file_MB is the saved file's size. A save to a new file starts each
// iteration from the state of its floor (bench/disk_state.h); a rewrite in
// place needs its old file.
void MeasureSaves(benchmark::State& state, const std::string& target, const std::string& text,
                  const loomfold::CodePageConverter& converter, bool in_place = false) {
  if (in_place) {
    for (auto _ : state) loomfold::SaveToFile(target, text, converter);
  } else {
    loomfold::bench::TimeFromCleanState(state, {}, target, FolderOf(target), [&] {
      loomfold::SaveToFile(target, text, converter);
      return true;
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
}

// One save in a child process, whose peak starts at what the parent holds
// (the text among it); the growth in MB, or a negative number on failure.
double SavePeakGrowthMB(const std::string& target, const std::string& text, unsigned code_page) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(fds[0]);
    double growth = -1;
    try {
      // Memory that earlier cases freed but the allocator kept would serve
      // the save without counting: give it back, and start the peak anew.
      ::malloc_trim(0);
      loomfold::bench::ResetPeakMemory();
      const double before = PeakResidentMB();
      loomfold::SaveToFile(target, text, loomfold::CodePageConverter::For(code_page));
      growth = PeakResidentMB() - before;
    } catch (...) {
    }
    const bool sent = ::write(fds[1], &growth, sizeof growth) == sizeof growth;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  double growth = -1;
  if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return growth;
}

void BM_Save(benchmark::State& state, const std::string& text, unsigned code_page) {
  const ScratchFolder& folder = SharedFolder();
  if (!MadeOrSkip(state, folder)) return;
  const std::string target = folder / "merged.txt";
  MeasureSaves(state, target, text, loomfold::CodePageConverter::For(code_page));
  const double growth = SavePeakGrowthMB(target, text, code_page);
  if (growth < 0) state.SkipWithError("the save in a child process failed");
  state.counters["save_peak_growth_mb"] = growth;
}

void BM_Save100MB(benchmark::State& state) {
  static const std::string text = ChineseAndAscii(100);
  BM_Save(state, text, 936);
}

void BM_Save1GB(benchmark::State& state) { BM_Save(state, OneGigabyteText(), 936); }

// The same save onto a file with a second name, which is rewritten in place:
// the text counted first, the old content kept aside while it is written.
void BM_SaveInPlace1GB(benchmark::State& state) {
  const auto& converter = loomfold::CodePageConverter::For(936);
  const std::string& text = OneGigabyteText();
  ScratchFolder folder("loomfold-bench");
  if (!MadeOrSkip(state, folder)) return;
  const std::string target = folder / "merged.txt";
  const std::string other_name = folder / "other-name.txt";
  loomfold::SaveToFile(target, text, converter);
  if (::link(target.c_str(), other_name.c_str()) != 0) {
    state.SkipWithError("link failed");
    return;
  }
  MeasureSaves(state, target, text, converter, /*in_place=*/true);
}

// The floor of a save: the encoded bytes, already in memory, written to a
// temporary file beside the target, fsync, rename over the target.
void BM_RawWriteBaseline1GB(benchmark::State& state) {
  const std::string& bytes = OneGigabyteIn936();
  const ScratchFolder& folder = SharedFolder();
  if (!MadeOrSkip(state, folder)) return;
  const std::string target = folder / "merged.txt";
  const std::string temp = folder / ".merged.txt.tmp";
  loomfold::bench::TimeFromCleanState(state, {}, target, folder.path(), [&] {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    for (std::size_t at = 0; ok && at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(OneGigabyteText().size()));
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// Registered by hand: the names hold a "/" that a macro argument would not keep as written.
bool RegisterSaves() {
  benchmark::RegisterBenchmark("BM_Save/100MB/936", BM_Save100MB)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("BM_Save/1GB/936", BM_Save1GB)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("BM_SaveInPlace/1GB/936", BM_SaveInPlace1GB)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RawWriteBaseline/1GB", BM_RawWriteBaseline1GB)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  return true;
}
const bool kSavesRegistered = RegisterSaves();

}  // namespace
