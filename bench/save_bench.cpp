// The whole save of a large merged text: encoding in code page 936, writing a
// temporary file, fsync and the rename over the old file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "shell/save_command.h"

namespace {

// About megabytes of UTF-8 text: Chinese lines mixed with ASCII lines, CR LF.
std::string ChineseAndAscii(std::size_t megabytes) {
  const std::string zh = "第一章 合并文本文件时，每个文件的内容依次追加到视图中。";
  const std::string ascii = "Line with plain ASCII text, numbers 0123456789 and punctuation.";
  std::string text;
  text.reserve(megabytes * 1024 * 1024 + 256);
  for (std::size_t i = 0; text.size() < megabytes * 1024 * 1024; ++i) {
    text += (i % 3 == 2) ? ascii : zh;
    text += "\r\n";
  }
  return text;
}

void BM_Save(benchmark::State& state, std::size_t megabytes, unsigned code_page) {
  const std::string text = ChineseAndAscii(megabytes);
  const auto& converter = loomfold::CodePageConverter::For(code_page);
  std::string folder = (std::filesystem::temp_directory_path() / "loomfold-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string target = folder + "/merged.txt";
  for (auto _ : state) loomfold::SaveToFile(target, text, converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Registered by hand: the name holds a "/" that a macro argument would not keep as written.
benchmark::internal::Benchmark* RegisterSave() {
  auto* save = benchmark::RegisterBenchmark("BM_Save/100MB/936", BM_Save, std::size_t{100}, 936u);
  save->Unit(benchmark::kMillisecond);
  return save;
}
const auto* const kSave = RegisterSave();

}  // namespace
