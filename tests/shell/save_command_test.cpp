// The save command: what lands in the file, in which code page. How the file
// is replaced is tested with ReplaceFile in tests/platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "merge/file_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "shell/save_command.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::Names;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using ::testing::ElementsAre;

const CodePageConverter& Cp(unsigned code_page) { return CodePageConverter::For(code_page); }

TEST(SaveToFile, BytesTable) {
  const struct {
    const char* name;
    unsigned code_page;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"two merged files, no mark", 1252, "a1\r\na2\r\n\r\nb1\r\n\r\n",
       "a1\r\na2\r\n\r\nb1\r\n\r\n"},
      {"a CJK character on 1252 becomes ?", 1252,
       "x\xE4\xB8\xAD"
       "y",
       "x?y"},
      {"Latin-1 letters on 1252", 1252, "\xC3\xA4\xC3\xB6\xE2\x82\xAC", "\xE4\xF6\x80"},
      {"Chinese on 936", 936, "\xE4\xB8\xAD\xE6\x96\x87\r\n", "\xD6\xD0\xCE\xC4\r\n"},
      {"65001 starts with its mark", 65001, "\xC3\xA4", "\xEF\xBB\xBF\xC3\xA4"},
      {"1200 starts with its mark", 1200, "A",
       std::string("\xFF\xFE"
                   "A\0",
                   4)},
      {"an empty text on 1252", 1252, "", ""},
      {"an empty text on 65001 is only the mark", 65001, "", "\xEF\xBB\xBF"},
      {"a NUL in the text is kept", 1252, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "out.txt";
    SaveToFile(file, c.text, Cp(c.code_page));
    EXPECT_EQ(ReadBytes(file), c.bytes);
    EXPECT_THAT(Names(dir.path()), ElementsAre("out.txt"));
  }
}

TEST(SaveToFile, ChineseOn936RoundTrips) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "第" + std::to_string(i) + "行：中文与ASCII混排，标点「」。\r\n";
  TempDir dir;
  SaveToFile(dir / "zh.txt", text, Cp(936));
  const std::string bytes = ReadBytes(dir / "zh.txt");
  EXPECT_LT(bytes.size(), text.size());  // two bytes a character instead of three
  std::string back;
  Cp(936).Decode(bytes, back);
  EXPECT_EQ(back, text);
}

TEST(SaveToFile, TextMergedFromUtf16WithMarkIsSavedWithoutOne) {
  FileText file(Cp(1252));
  file.LoadFromBytes(
      std::string("\xFF\xFE"
                  "h\0i\0\r\0\n\0",
                  10));
  const std::string merged = file.TakeTextWithLineBreak();
  TempDir dir;
  SaveToFile(dir / "out.txt", merged, Cp(936));
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "hi\r\n\r\n");
}

TEST(SaveToFile, ReplacesAnOldFile) {
  TempDir dir;
  WriteBytes(dir / "old.txt", std::string(5000, 'o'));
  SaveToFile(dir / "old.txt", "\xE4\xB8\xAD\r\n", Cp(936));
  EXPECT_EQ(ReadBytes(dir / "old.txt"), "\xD6\xD0\r\n");
  EXPECT_THAT(Names(dir.path()), ElementsAre("old.txt"));
}

// The errors of the file replacement reach the caller as they are.
TEST(SaveToFile, ReadOnlyFileIsACreationFailure) {
  TempDir dir;
  const std::string file = dir / "read-only.txt";
  WriteBytes(file, "keep");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  try {
    SaveToFile(file, "text", Cp(1252));
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file + "\". Permission denied");
  }
  EXPECT_EQ(ReadBytes(file), "keep");
  EXPECT_THAT(Names(dir.path()), ElementsAre("read-only.txt"));
}

}  // namespace
}  // namespace loomfold
