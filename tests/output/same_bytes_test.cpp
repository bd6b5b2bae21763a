// The window's save and the batch mode write the same bytes: for each folder
// and encoding of a table, the folder merged as the window merges it (the
// whole merged text, then saved) against the folder streamed as the batch
// mode writes it, to a file and to a descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "merge/folder_merge.h"
#include "output/streamed_merge.h"
#include "output/text_output.h"
#include "platform/codepage.h"
#include "tests/merge/fake_sink.h"
#include "tests/support/file_helpers.h"

namespace {

using loomfold::CodePageConverter;
using loomfold::testing::ReadBytes;
using loomfold::testing::TempDir;

struct File {
  std::string name;
  std::string bytes;
};

// Lines of Chinese with ASCII between them, about size bytes of UTF-8.
std::string Chinese(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "第" + std::to_string(i) + "行 合并文本文件，每个文件依次追加。 line " +
            std::to_string(i) + (i % 7 == 0 ? " ß €\r\n" : "\n");
  }
  return text;
}

std::string Encoded(std::string_view utf8, unsigned code_page) {
  std::string out(CodePageConverter::For(code_page).Preamble());
  CodePageConverter::For(code_page).Encode(utf8, out);
  return out;
}

struct Folder {
  const char* name;
  std::vector<File> files;
};

std::vector<Folder> Folders() {
  const std::string small = Chinese(3000);
  const std::string large = Chinese(5 * 1024 * 1024 + 12345);  // several pieces
  // UTF-8 for 9 MB, then a GBK character: under the automatic choice the
  // file is decoded as UTF-8 piece by piece, then taken back and decoded anew.
  std::string late = Chinese(9 * 1024 * 1024);
  late += "\xD6\xD0\xCE\xC4\n";
  return {
      {"UTF-8 with and without a mark",
       {{"a.txt", "\xEF\xBB\xBF" + small}, {"b.txt", small}, {"c.txt", ""}}},
      {"UTF-16LE and UTF-16BE", {{"a.txt", Encoded(small, 1200)}, {"b.txt", Encoded(small, 1201)}}},
      {"GBK bytes", {{"a.txt", Encoded(small, 936)}, {"b.txt", "plain ASCII\n"}}},
      {"large files in several pieces",
       {{"a.txt", large}, {"b.txt", Encoded(large, 936)}, {"c.txt", "\xEF\xBB\xBF" + small}}},
      {"a large file taken back", {{"a.txt", small}, {"b.txt", late}, {"c.txt", small}}},
  };
}

struct Encoding {
  const char* name;
  const CodePageConverter& converter;
};

std::vector<Encoding> Encodings() {
  return {{"utf-8", CodePageConverter::For(65001)},
          {"936", CodePageConverter::For(936)},
          {"gb18030", CodePageConverter::For(54936)},
          {"utf-16", CodePageConverter::For(1200)},
          {"utf-16be", CodePageConverter::For(1201)},
          {"utf-8, else 936", CodePageConverter::Utf8Else(936)}};
}

// The window: the whole merged text, then the save's write of it.
std::optional<std::string> AsTheWindow(const std::string& folder, const CodePageConverter& converter,
                                       const std::string& out) {
  loomfold::testing::FakeSink view;
  if (!loomfold::RunFolderMerge(folder, view, converter)) return std::nullopt;
  (void)loomfold::WriteOut({.path = out}, loomfold::EncodedText(view.text, converter));
  return ReadBytes(out);
}

// The batch mode: the merge streamed into the file, or into a descriptor.
std::optional<std::string> AsTheBatchMode(const std::string& folder,
                                          const CodePageConverter& converter,
                                          const std::string& out, bool to_descriptor) {
  const loomfold::MergedFolder content(folder, converter, {});
  try {
    if (to_descriptor) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0);
      const loomfold::WriteOutcome outcome = loomfold::WriteOut({.path = {}, .fd = fd}, content);
      ::close(fd);
      EXPECT_EQ(outcome, loomfold::WriteOutcome::kWritten);
    } else {
      EXPECT_EQ(loomfold::WriteOut({.path = out}, content), loomfold::WriteOutcome::kWritten);
    }
  } catch (const loomfold::FolderMergeFailed&) {
    return std::nullopt;
  }
  return ReadBytes(out);
}

TEST(SameBytes, WindowAndBatchModeWriteTheSameBytes) {
  for (const Folder& folder : Folders()) {
    TempDir dir;
    const std::string in = dir.MakeFolder("in");
    for (const File& file : folder.files) dir.Write("in/" + file.name, file.bytes);
    for (const Encoding& encoding : Encodings()) {
      SCOPED_TRACE(std::string(folder.name) + ", " + encoding.name);
      const auto window = AsTheWindow(in, encoding.converter, dir / "window.txt");
      ASSERT_TRUE(window.has_value());
      ASSERT_GT(window->size(), encoding.converter.Preamble().size());
      const auto batch = AsTheBatchMode(in, encoding.converter, dir / "batch.txt", false);
      ASSERT_TRUE(batch.has_value());
      EXPECT_TRUE(*batch == *window) << "batch " << batch->size() << " bytes, window "
                                     << window->size();
      const auto piped = AsTheBatchMode(in, encoding.converter, dir / "stdout.txt", true);
      ASSERT_TRUE(piped.has_value());
      EXPECT_TRUE(*piped == *window) << "descriptor " << piped->size() << " bytes, window "
                                     << window->size();
    }
  }
}

// A file that cannot be read fails both: the window saves nothing, and the
// batch mode leaves no output.
TEST(SameBytes, AFailingFileFailsBoth) {
  TempDir dir;
  const std::string in = dir.MakeFolder("in");
  dir.Write("in/a.txt", Chinese(3000));
  dir.Fifo("in/b.txt");
  for (const Encoding& encoding : Encodings()) {
    SCOPED_TRACE(encoding.name);
    EXPECT_FALSE(AsTheWindow(in, encoding.converter, dir / "window.txt").has_value());
    EXPECT_FALSE(AsTheBatchMode(in, encoding.converter, dir / "batch.txt", false).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "window.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "batch.txt"));
  }
}

}  // namespace
