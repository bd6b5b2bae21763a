// The four text encodings on the same files: whole, through the read-ahead
// in small pieces, and through a folder merge.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "merge/folder_merge.h"
#include "merge/file_text.h"
#include "merge/read_ahead.h"
#include "platform/codepage.h"
#include "platform/text_encoding.h"
#include "tests/merge/fake_sink.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

// The files' sizes, as the folder's listing gives them to the merge.
std::vector<std::uint64_t> FileSizes(const std::vector<std::string>& paths) {
  std::vector<std::uint64_t> sizes;
  for (const std::string& path : paths) sizes.push_back(std::filesystem::file_size(path));
  return sizes;
}


using namespace std::chrono_literals;
using testing::FakeSink;
using testing::TempDir;

constexpr unsigned kGbk = 936;

const CodePageConverter& Choice(TextEncodingChoice choice) { return ConverterForChoice(choice, kGbk); }

std::string GbkText(std::string_view bytes) {
  std::string text;
  CodePageConverter::For(kGbk).Decode({bytes.data(), bytes.size()}, text);
  return text;
}

// "中文" in GBK; "中文ß😀" in UTF-8 without a mark; UTF-8 with one ill-formed
// byte; "中文" in UTF-16LE with its mark; ASCII.
const std::string kGbkBytes = "\xD6\xD0\xCE\xC4";
const std::string kUtf8Bytes = "\xE4\xB8\xAD\xE6\x96\x87\xC3\x9F\xF0\x9F\x98\x80";
const std::string kIllFormedBytes = "\xE4\xB8\xAD\xFF\xE6\x96\x87";
const std::string kUtf16Bytes = "\xFF\xFE\x2D\x4E\x87\x65";
const std::string kAsciiBytes = "abc";
const std::string kReplacement = "\xEF\xBF\xBD";
// GB18030: "𠀀" (U+20000) and "😀" in four bytes each, "€" in two, "a" in one.
const std::string kGb18030Bytes =
    "\x95\x32\x82\x36\x94\x39\xFC\x36\xA2\xE3"
    "a";

std::string Gb18030Text(std::string_view bytes) {
  std::string text;
  CodePageConverter::For(54936).Decode({bytes.data(), bytes.size()}, text);
  return text;
}

struct Case {
  const char* name;
  std::string bytes;
  TextEncodingChoice choice;
  std::string text;  // the file's one line
};

std::vector<Case> Cases() {
  using C = TextEncodingChoice;
  return {
      {"GBK, system", kGbkBytes, C::kSystemCodePage, "中文"},
      {"GBK, UTF-8", kGbkBytes, C::kUtf8,
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"GBK, auto", kGbkBytes, C::kAuto, "中文"},
      {"UTF-8, system", kUtf8Bytes, C::kSystemCodePage, GbkText(kUtf8Bytes)},
      {"UTF-8, UTF-8", kUtf8Bytes, C::kUtf8, "中文ß😀"},
      {"UTF-8, auto", kUtf8Bytes, C::kAuto, "中文ß😀"},
      {"ill-formed, system", kIllFormedBytes, C::kSystemCodePage, GbkText(kIllFormedBytes)},
      {"ill-formed, UTF-8", kIllFormedBytes, C::kUtf8, "中" + kReplacement + "文"},
      {"ill-formed, auto", kIllFormedBytes, C::kAuto, GbkText(kIllFormedBytes)},
      {"UTF-16 mark, system", kUtf16Bytes, C::kSystemCodePage, "中文"},
      {"UTF-16 mark, UTF-8", kUtf16Bytes, C::kUtf8, "中文"},
      {"UTF-16 mark, auto", kUtf16Bytes, C::kAuto, "中文"},
      {"ASCII, system", kAsciiBytes, C::kSystemCodePage, "abc"},
      {"ASCII, UTF-8", kAsciiBytes, C::kUtf8, "abc"},
      {"ASCII, auto", kAsciiBytes, C::kAuto, "abc"},
      {"GB18030, gb18030", kGb18030Bytes, C::kGb18030, "𠀀😀€a"},
      {"GBK, gb18030", kGbkBytes, C::kGb18030, "中文"},
      {"UTF-8, gb18030", kUtf8Bytes, C::kGb18030, Gb18030Text(kUtf8Bytes)},
      {"UTF-16 mark, gb18030", kUtf16Bytes, C::kGb18030, "中文"},
      {"ASCII, gb18030", kAsciiBytes, C::kGb18030, "abc"},
  };
}

TEST(TextEncodingTest, EachChoiceDecodesTheFixturesAsItSays) {
  // The mojibake the system choice gives for UTF-8 is not the UTF-8 text.
  ASSERT_NE(GbkText(kUtf8Bytes), "中文ß😀");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    FileText file(Choice(c.choice));
    file.LoadFromBytes({c.bytes.data(), c.bytes.size()});
    EXPECT_EQ(file.Text(), c.text + "\r\n");
    EXPECT_EQ(file.Count(), 1u);
  }
}

TEST(TextEncodingTest, AMergeOfTheFixturesFollowsTheChoice) {
  const std::vector<Case> cases = Cases();
  for (const TextEncodingChoice choice : TextEncodingChoices()) {
    SCOPED_TRACE(std::string(TextEncodingName(choice)));
    TempDir dir;
    std::string expected;
    int n = 0;
    for (const Case& c : cases) {
      if (c.choice != choice) continue;
      // Names in list order: the merge sorts them.
      dir.Write("f" + std::to_string(n++) + ".txt", c.bytes);
      expected += c.text + "\r\n\r\n";
    }
    FakeSink view;
    const std::optional<MergeSummary> summary = RunFolderMerge(dir.path() + "/", view, Choice(choice));
    ASSERT_TRUE(summary);
    EXPECT_EQ(view.text, expected);
    EXPECT_EQ(summary->files_read, 5u);
    EXPECT_EQ(summary->lines, 10u);
  }
}

// What 自动识别 saves (a mark, then UTF-8) merges back to the same text under
// every choice, characters outside the code page included.
TEST(TextEncodingTest, WhatAutoSavesMergesBackUnderEveryChoice) {
  const std::string text = "中文 ß 한국어 😀\r\nplain\r\n";
  const CodePageConverter& saving = Choice(TextEncodingChoice::kAuto);
  std::string saved(saving.Preamble());
  saving.Encode(text, saved);
  ASSERT_TRUE(saved.starts_with("\xEF\xBB\xBF"));
  for (const TextEncodingChoice choice : TextEncodingChoices()) {
    SCOPED_TRACE(std::string(TextEncodingName(choice)));
    FileText file(Choice(choice));
    file.LoadFromBytes({saved.data(), saved.size()});
    EXPECT_EQ(file.Text(), text);
  }
  // The system choice's save loses what GBK lacks.
  std::string gbk;
  Choice(TextEncodingChoice::kSystemCodePage).Encode(text, gbk);
  FileText back(Choice(TextEncodingChoice::kSystemCodePage));
  back.LoadFromBytes({gbk.data(), gbk.size()});
  EXPECT_NE(back.Text(), text);
}

// A file of many UTF-8 lines whose one byte outside UTF-8 comes late, after
// several pieces: it is GBK throughout, as if it had been decoded whole.
std::string LateGbkFile(std::size_t utf8_lines, std::string_view late) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8_lines; ++i) bytes += "第" + std::to_string(i) + "行 ß\n";
  bytes += late;
  bytes += "\nend\n";
  return bytes;
}

// Takes every piece as the merge does: a piece that replaces its file drops
// what the file gave before.
std::string TakeAll(ReadAhead& reader, std::size_t& lines, std::size_t* replaced = nullptr) {
  std::string text;
  lines = 0;
  std::size_t file_start = 0, file_start_lines = 0;
  while (!reader.Finished()) {
    std::optional<TextPiece> piece = reader.Next(50ms);
    if (!piece) continue;
    if (piece->replaces_file) {
      text.resize(file_start);
      lines = file_start_lines;
      if (replaced) ++*replaced;
    }
    text += piece->text;
    lines += piece->line_count;
    if (piece->files_ended > 0) {
      file_start = text.size();
      file_start_lines = lines;
    }
  }
  return text;
}

TEST(TextEncodingTest, AutoReadsALargeFileAgainInTheCodePageWhenALatePieceIsNotUtf8) {
  TempDir dir;
  const std::string late = LateGbkFile(2000, kGbkBytes);         // GBK at the end
  const std::string utf8 = LateGbkFile(2000, "\xE4\xB8\xAD");   // UTF-8 throughout
  const std::string last_only = LateGbkFile(2000, "") + "\xFF";  // ill-formed last byte
  const std::vector<std::string> paths = {dir.Write("a.txt", late), dir.Write("b.txt", utf8),
                                          dir.Write("c.txt", "x"), dir.Write("d.txt", last_only)};
  const CodePageConverter& auto_choice = Choice(TextEncodingChoice::kAuto);
  // What each file gives decoded whole with the encoding it turns out to be in.
  std::string expected;
  std::size_t expected_lines = 0;
  const std::pair<const std::string*, unsigned> files[] = {
      {&late, kGbk}, {&utf8, 65001}, {nullptr, 0}, {&last_only, kGbk}};
  for (const auto& [bytes, code_page] : files) {
    if (bytes == nullptr) {
      expected += "x\r\n\r\n";
      expected_lines += 1;
      continue;
    }
    FileText whole(CodePageConverter::For(code_page));
    whole.LoadFromBytes({bytes->data(), bytes->size()});
    expected += whole.Text() + "\r\n";
    expected_lines += whole.Count();
  }
  ASSERT_EQ(expected.find(GbkText("第0行")), 0u) << "the first file is GBK throughout";
  ASSERT_NE(expected.find("第1999行 ß\r\n中\r\nend"), std::string::npos);

  for (const ReadAheadLimits limits :
       {ReadAheadLimits{.max_threads = 2, .max_bytes = 20000, .piece_bytes = 4096},
        ReadAheadLimits{.max_threads = 1, .max_files = 2, .max_bytes = 1, .piece_bytes = 777}}) {
    SCOPED_TRACE(limits.piece_bytes);
    ReadAhead reader(paths, FileSizes(paths), auto_choice, limits);
    std::size_t lines = 0;
    EXPECT_EQ(TakeAll(reader, lines), expected);
    EXPECT_EQ(lines, expected_lines);
  }
}

// GB18030 files of one-, two- and four-byte characters and every kind of
// line end, read in pieces of many sizes, so that reads end inside a
// four-byte character: each gives what it gives decoded whole; saved again
// in GB18030 they are their own bytes wherever they were well-formed.
TEST(TextEncodingTest, Gb18030InPiecesIsGb18030OnTheWholeFile) {
  std::mt19937 rng(54936);
  const char* const parts[] = {"abc",
                               "\r\n",
                               "\n",
                               "\r",
                               "\xD6\xD0",
                               "\xA2\xE3",
                               "\x95\x32\x82\x36",
                               "\x94\x39\xFC\x36",
                               "\x81\x30\x81\x30",
                               "\x84\x31\xA4\x39",
                               "\x80",
                               "\x95\x32",
                               "\xFF"};
  TempDir dir;
  std::vector<std::string> paths;
  const CodePageConverter& gb18030 = Choice(TextEncodingChoice::kGb18030);
  std::string expected;
  std::size_t expected_lines = 0;
  for (int f = 0; f < 40; ++f) {
    std::string bytes;
    const std::size_t length = rng() % 2000;
    const bool well_formed = f % 2 == 0;
    while (bytes.size() < length) {
      const std::size_t k = rng() % std::size(parts);
      if (well_formed && k >= 10) continue;
      bytes += parts[k];
    }
    char name[16];
    std::snprintf(name, sizeof name, "%03d.txt", f);
    paths.push_back(dir.Write(name, bytes));
    FileText whole(gb18030);
    whole.LoadFromBytes({bytes.data(), bytes.size()});
    expected += whole.Text() + "\r\n";
    expected_lines += whole.Count();
    if (well_formed) {
      // Nothing lost: the save gives the bytes back, line ends aside.
      std::string saved;
      gb18030.Encode(whole.Text(), saved);
      FileText again(gb18030);
      again.LoadFromBytes({saved.data(), saved.size()});
      EXPECT_EQ(again.Text(), whole.Text());
      EXPECT_EQ(saved.find('?'), std::string::npos);
    }
  }
  ASSERT_NE(expected.find("𠀀"), std::string::npos);
  for (const std::size_t piece_bytes :
       {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{700}}) {
    SCOPED_TRACE(piece_bytes);
    ReadAhead reader(
        paths, FileSizes(paths), gb18030,
        {.max_threads = 3, .max_files = 1, .max_bytes = 3000, .piece_bytes = piece_bytes});
    std::size_t lines = 0;
    EXPECT_TRUE(TakeAll(reader, lines) == expected);
    EXPECT_EQ(lines, expected_lines);
  }
}

// Random files of ASCII, UTF-8, GBK and stray bytes, NULs and every kind of
// line end, read in pieces of many sizes: each gives what it gives decoded
// whole, wherever its first byte outside UTF-8 falls.
TEST(TextEncodingTest, AutoInPiecesIsAutoOnTheWholeFile) {
  std::mt19937 rng(18);
  const char* const parts[] = {"abc", "\r\n", "\n", "\r", "\xE4\xB8\xAD", "\xC3\x9F",
                               "\xF0\x9F\x98\x80", "\xD6\xD0", "\xFF", std::string_view("\0", 1).data(),
                               "\xE4\xB8", "longer words of ASCII text "};
  TempDir dir;
  std::vector<std::string> paths;
  const CodePageConverter& detecting = Choice(TextEncodingChoice::kAuto);
  std::string expected;
  std::size_t expected_lines = 0;
  for (int f = 0; f < 60; ++f) {
    std::string bytes;
    const std::size_t length = rng() % 3000;
    // Mostly UTF-8 and ASCII; now and then one byte outside UTF-8, anywhere.
    const bool spoiled = f % 3 != 0;
    const std::size_t spoil_at = length == 0 ? 0 : rng() % length;
    while (bytes.size() < length) {
      const std::size_t k = rng() % std::size(parts);
      if ((k == 7 || k == 8 || k == 10) && !(spoiled && bytes.size() >= spoil_at)) continue;
      if (k == 9) {
        bytes.push_back('\0');
      } else {
        bytes += parts[k];
      }
    }
    char name[16];
    std::snprintf(name, sizeof name, "%03d.txt", f);
    paths.push_back(dir.Write(name, bytes));
    FileText whole(detecting);
    whole.LoadFromBytes({bytes.data(), bytes.size()});
    expected += whole.Text() + "\r\n";
    expected_lines += whole.Count();
  }
  for (const std::size_t piece_bytes : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{700}}) {
    for (const std::size_t max_files : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(piece_bytes * 10 + max_files);
      // One file held at a time: every file is read in pieces.
      ReadAhead reader(paths, FileSizes(paths), detecting,
                       {.max_threads = 3, .max_files = max_files, .max_bytes = 3000, .piece_bytes = piece_bytes});
      std::size_t lines = 0, replaced = 0;
      EXPECT_TRUE(TakeAll(reader, lines, &replaced) == expected);
      EXPECT_EQ(lines, expected_lines);
      if (max_files == 1) {
        EXPECT_GT(replaced, 0u) << "no file was read again";
      }
    }
  }
}

TEST(TextEncodingTest, AMergeUnderAutoTakesBackTheUtf8PiecesOfALargeGbkFile) {
  TempDir dir;
  // Larger than one piece of the merge's own reading.
  const std::string bytes = LateGbkFile(600000, kGbkBytes);
  ASSERT_GT(bytes.size(), ReadAheadLimits{}.piece_bytes * 2);
  dir.Write("a.txt", "first\n");
  dir.Write("b.txt", bytes);
  dir.Write("c.txt", "last\n");
  FakeSink view;
  const std::optional<MergeSummary> summary =
      RunFolderMerge(dir.path() + "/", view, Choice(TextEncodingChoice::kAuto));
  ASSERT_TRUE(summary);
  FileText whole(CodePageConverter::For(kGbk));
  whole.LoadFromBytes({bytes.data(), bytes.size()});
  EXPECT_TRUE(view.text == "first\r\n\r\n" + whole.Text() + "\r\nlast\r\n\r\n");
  EXPECT_EQ(summary->lines, 1 + 1 + whole.Count() + 1 + 1 + 1);
  EXPECT_EQ(summary->lines, CountMergedLines(view.text));
}

}  // namespace
}  // namespace loomfold
