// The merge engine: decoding and splitting one file from memory, and whole
// merge runs over folders of files, each against a plain baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "merge/folder_merge.h"
#include "tests/support/utf8_build.h"
#include "merge/file_text.h"
#include "platform/codepage.h"

namespace loomfold {
namespace {

constexpr std::size_t kMB = 1024 * 1024;

using testing::AppendCodePoint;

// Lines of words, about one character in a hundred outside ASCII, CR LF ends.
std::string MostlyAsciiText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z'), word_length(1, 10), words(2, 16), odd(0, 99);
  std::string text;
  text.reserve(size + 200);
  while (text.size() < size) {
    for (int w = words(rng); w > 0; --w) {
      for (int k = word_length(rng); k > 0; --k) {
        if (odd(rng) == 0) {
          AppendCodePoint(text, odd(rng) < 50 ? 0xE9u : 0x4E2Du);
        } else {
          text += static_cast<char>(letter(rng));
        }
      }
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

// Chinese prose: CJK ideographs with full-width punctuation, now and then a
// number, lines of 10 to 60 characters.
std::string ChineseText(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> ideograph(0x4E00, 0x9FA5);
  std::uniform_int_distribution<int> line_length(10, 60), kind(0, 29);
  std::string text;
  text.reserve(size + 200);
  while (text.size() < size) {
    for (int k = line_length(rng); k > 0; --k) {
      const int what = kind(rng);
      if (what == 0) {
        AppendCodePoint(text, 0xFF0C);  // ，
      } else if (what == 1) {
        AppendCodePoint(text, 0x3002);  // 。
      } else if (what == 2) {
        text += std::to_string(k);
      } else {
        AppendCodePoint(text, ideograph(rng));
      }
    }
    text += "\r\n";
  }
  return text;
}

const std::string& Utf8File(std::string_view kind) {
  static const std::string ascii = "\xEF\xBB\xBF" + MostlyAsciiText(10 * kMB, 1);
  static const std::string cjk = "\xEF\xBB\xBF" + ChineseText(10 * kMB, 2);
  return kind == "ascii" ? ascii : cjk;
}

// Loads the bytes into lines, as for a file, with the converter for files
// without a mark; the throughput counts file_size bytes.
void MeasureLoad(benchmark::State& state, const CodePageConverter& converter, std::string_view bytes,
                 std::size_t file_size) {
  FileText file_text(converter);
  for (auto _ : state) {
    file_text.Clear();
    file_text.LoadFromBytes({bytes.data(), bytes.size()});
    benchmark::DoNotOptimize(file_text.Text().data());
  }
  if (file_text.Count() == 0) state.SkipWithError("the text did not decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void BM_DecodeUtf8(benchmark::State& state, std::string_view kind) {
  const std::string& bytes = Utf8File(kind);
  MeasureLoad(state, CodePageConverter::For(936), bytes, bytes.size());
}

void BM_IcuUtf8Baseline(benchmark::State& state, std::string_view kind) {
  const std::string& bytes = Utf8File(kind);
  const char* body = bytes.data() + 3;
  const auto body_size = static_cast<int32_t>(bytes.size() - 3);
  std::u16string units(bytes.size(), u'\0');
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  &length, body, body_size, &status);
    if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
    benchmark::DoNotOptimize(units.data());
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The same text without its mark, decided for the file as a whole: well-formed
// UTF-8, so decoded as UTF-8 (against BM_DecodeUtf8/cjk).
void BM_DecodeAutoUtf8(benchmark::State& state) {
  const std::string& marked = Utf8File("cjk");
  MeasureLoad(state, CodePageConverter::Utf8Else(936), std::string_view(marked).substr(3), marked.size());
}
BENCHMARK(BM_DecodeAutoUtf8)->Name("BM_DecodeAuto/utf8")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_DecodeUtf8, ascii, "ascii")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeUtf8, cjk, "cjk")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IcuUtf8Baseline, ascii, "ascii")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IcuUtf8Baseline, cjk, "cjk")->Unit(benchmark::kMillisecond);

// Folders of files, made once per process in a temporary folder and removed
// at exit.
struct FixtureFolder {
  std::string path;
  std::vector<std::string> files;
  std::size_t bytes = 0;
};

class Fixtures {
 public:
  // count files of size bytes each, mostly ASCII text after a UTF-8 mark, or
  // the same text in code page 936 without a mark when ansi is set.
  const FixtureFolder& Get(std::size_t count, std::size_t size, bool ansi) {
    const std::string name =
        std::to_string(count) + "x" + std::to_string(size) + (ansi ? "-936" : "-utf8");
    auto found = folders_.find(name);
    if (found != folders_.end()) return found->second;

    if (!root_) {
      root_ = std::make_unique<bench::ScratchFolder>("loomfold-bench");
      if (!root_->ok()) throw std::runtime_error("mkdtemp failed");
    }
    FixtureFolder folder;
    folder.path = *root_ / name;
    std::filesystem::create_directory(folder.path);
    std::string content;
    if (ansi) {
      const std::string utf8 = MostlyAsciiText(size - 3, 3);
      // Code page 936 has every character of the generator's text.
      CodePageConverter::For(936).Encode(utf8, content);
    } else {
      content = "\xEF\xBB\xBF" + MostlyAsciiText(size - 3, 3);
    }
    for (std::size_t i = 0; i < count; ++i) {
      char file_name[32];
      std::snprintf(file_name, sizeof file_name, "/%06zu.txt", i);
      const std::string path = folder.path + file_name;
      std::ofstream out(path, std::ios::binary);
      out.write(content.data(), static_cast<std::streamsize>(content.size()));
      if (!out) throw std::runtime_error("cannot write " + path);
      folder.files.push_back(path);
      folder.bytes += content.size();
    }
    return folders_.emplace(name, std::move(folder)).first->second;
  }

 private:
  std::unique_ptr<bench::ScratchFolder> root_;  // made with the first folder
  std::map<std::string, FixtureFolder> folders_;
};

Fixtures& TheFixtures() {
  static Fixtures fixtures;
  return fixtures;
}

// The view of a merge run, without a window: the merged text in one string.
class StringView : public MergeSink {
 public:
  void Clear() override { text.clear(); }
  void Reserve(std::uint64_t total_bytes) override { text.reserve(total_bytes); }
  void Append(std::string_view addition) override { text.append(addition); }
  void TakeBack(std::uint64_t size) override { text.resize(size); }
  void Progress(std::size_t, std::size_t) override {}
  void Finished(const MergeSummary&) override {}
  void Failed() override { failure = "the merge failed"; }

  std::string text;
  std::string failure;
};

void BM_Merge(benchmark::State& state, std::size_t count, std::size_t size, bool ansi) {
  const FixtureFolder& folder = TheFixtures().Get(count, size, ansi);
  for (auto _ : state) {
    StringView view;
    benchmark::DoNotOptimize(RunFolderMerge(folder.path, view, CodePageConverter::For(936)));
    if (!view.failure.empty()) state.SkipWithError(view.failure.c_str());
    benchmark::DoNotOptimize(view.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.bytes));
}

// What reading the files costs at the least: open, read each whole, widen its
// bytes to UTF-16 into one growing buffer.
void BM_RawReadBaseline(benchmark::State& state, std::size_t count, std::size_t size) {
  const FixtureFolder& folder = TheFixtures().Get(count, size, false);
  for (auto _ : state) {
    std::u16string merged;
    for (const std::string& path : folder.files) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0) {
        state.SkipWithError("cannot open a fixture file");
        break;
      }
      std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
      const std::size_t old_size = merged.size();
      merged.resize(old_size + done);
      for (std::size_t i = 0; i < done; ++i) {
        merged[old_size + i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
      }
    }
    benchmark::DoNotOptimize(merged.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.bytes));
}

BENCHMARK_CAPTURE(BM_Merge, 10x10MB, 10, 10 * kMB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Merge, 10000x10KB, 10000, 10 * 1024, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawReadBaseline, 10x10MB, 10, 10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawReadBaseline, 10000x10KB, 10000, 10 * 1024)->Unit(benchmark::kMillisecond);
// The same merges of files without a mark, through the code page 936 decoder.
BENCHMARK_CAPTURE(BM_Merge, 10x10MB_ansi936, 10, 10 * kMB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Merge, 10000x10KB_ansi936, 10000, 10 * 1024, true)
    ->Unit(benchmark::kMillisecond);

// Code units the UTF-8 text takes in UTF-16.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // each character's first byte
    if (b >= 0xF0) ++units;           // and a second unit for a surrogate pair
  }
  return units;
}

// 100,000 small files, once in one folder and once in 1000 subfolders of 100
// each, merged with subfolders: what walking the folders costs over listing
// one. The same content in every file; made once, removed at exit.
class TreeFixtures {
 public:
  static constexpr std::size_t kFolders = 1000, kFilesEach = 100, kFileSize = 512;

  // "flat" or "tree" under the scratch folder; empty when it could not be made.
  const std::string& Get(bool tree) {
    if (!root_) Make();
    return tree ? tree_ : flat_;
  }
  std::size_t Bytes() const { return kFolders * kFilesEach * content_.size(); }

 private:
  void Make() {
    root_ = std::make_unique<bench::ScratchFolder>("loomfold-bench-tree");
    if (!root_->ok()) return;
    content_ = "\xEF\xBB\xBF" + MostlyAsciiText(kFileSize - 3, 5);
    const std::string flat = *root_ / "flat";
    const std::string tree = *root_ / "tree";
    std::filesystem::create_directory(flat);
    std::filesystem::create_directory(tree);
    char name[64];
    for (std::size_t d = 0; d < kFolders; ++d) {
      std::snprintf(name, sizeof name, "/d%04zu", d);
      const std::string folder = tree + name;
      std::filesystem::create_directory(folder);
      for (std::size_t f = 0; f < kFilesEach; ++f) {
        std::snprintf(name, sizeof name, "/f%03zu.txt", f);
        if (!bench::WriteBytes(folder + name, content_)) return;
        std::snprintf(name, sizeof name, "/f%06zu.txt", d * kFilesEach + f);
        if (!bench::WriteBytes(flat + name, content_)) return;
      }
    }
    flat_ = flat;
    tree_ = tree;
  }

  std::unique_ptr<bench::ScratchFolder> root_;
  std::string content_;
  std::string flat_, tree_;
};

TreeFixtures& TheTreeFixtures() {
  static TreeFixtures fixtures;
  return fixtures;
}

void BM_MergeTree(benchmark::State& state, bool tree) {
  const std::string& folder = TheTreeFixtures().Get(tree);
  if (folder.empty()) {
    state.SkipWithError("cannot make the folders of files");
    return;
  }
  const MergeOptions options{.subfolders = tree};
  for (auto _ : state) {
    StringView view;
    const std::optional<MergeSummary> summary =
        RunFolderMerge(folder, view, CodePageConverter::For(936), options);
    if (!summary || summary->files_read != TreeFixtures::kFolders * TreeFixtures::kFilesEach) {
      state.SkipWithError("the merge lost files");
      return;
    }
    benchmark::DoNotOptimize(view.text.data());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * TheTreeFixtures().Bytes()));
}
// A pair: the same 100,000 files.
BENCHMARK_CAPTURE(BM_MergeTree, recursive, true)
    ->Name("BM_Merge/recursive/1000dirs×100files")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MergeTree, flat, false)
    ->Name("BM_Merge/flat/100000files")
    ->Unit(benchmark::kMillisecond);

// Peak memory of a merge of 100 MB (ten files of 10 MB): the process's high
// water mark, reset just before the run.
void BM_MergePeakMemory(benchmark::State& state) {
  const FixtureFolder& folder = TheFixtures().Get(10, 10 * kMB, false);
  double peak = 0, before = 0, merged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    if (!bench::ResetPeakMemory()) {
      state.SkipWithError("cannot reset the high water mark (/proc/self/clear_refs)");
      break;
    }
    before = bench::StatusMiB("VmRSS");
    state.ResumeTiming();

    StringView view;
    benchmark::DoNotOptimize(RunFolderMerge(folder.path, view, CodePageConverter::For(936)));
    if (!view.failure.empty()) state.SkipWithError(view.failure.c_str());

    state.PauseTiming();
    peak = bench::StatusMiB("VmHWM");
    merged = 2.0 * static_cast<double>(Utf16Length(view.text)) / kMB;
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["merged_mb"] = merged;
  state.counters["rss_before_mb"] = before;
  state.counters["limit_mb"] = 1.5 * merged + 50;
}

BENCHMARK(BM_MergePeakMemory)
    ->Name("BM_MergePeakMemory/100MB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace loomfold
