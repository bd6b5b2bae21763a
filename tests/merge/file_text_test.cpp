#include "merge/file_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/internal/syscalls.h"
#include "platform/utf.h"
#include "tests/platform/utf8_stress_cases.h"
#include "tests/support/reference_split.h"
#include "tests/support/temp_dir.h"

namespace loomfold {
namespace {

using testing::TempDir;
using Lines = std::vector<std::string>;
using testing::ReferenceSplit;

// The span only points into s. A temporary string passed here lives until the end of the full
// expression, long enough for the call that takes the span but not for keeping it.
std::span<const char> Bytes(const std::string& s) { return {s.data(), s.size()}; }

// Every line gets a CR LF, the last one too, whatever breaks the file had. No lines give "", while
// one empty line gives "\r\n".
std::string Joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Copies the views into strings so that they can be compared with Lines, as the two vector types
// have no common operator==.
std::vector<std::string> AsStrings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// The lines, the text and the count must all tell the same story.
void ExpectLines(const FileText& file_text, const Lines& expected) {
  EXPECT_EQ(AsStrings(file_text.Lines()), expected);
  EXPECT_EQ(file_text.Text(), Joined(expected));
  EXPECT_EQ(file_text.Count(), expected.size());
}

struct LoadCase {
  const char* name;
  std::string bytes;
  unsigned code_page;  // of the file text's DefaultEncoding
  bom::Mark mark;
  // In UTF-8 and without their breaks, whatever the encoding of the bytes.
  Lines lines;
};

// Keeps NULs: a std::string made from a bare literal would stop at the first one. The size has to
// be counted by hand, as in B("a\0b\r\nc", 6).
std::string B(const char* bytes, std::size_t size) { return std::string(bytes, size); }

const LoadCase kLoadCases[] = {
    {"empty file", "", 1252, bom::Mark::kNone, {}},
    {"UTF-8 mark alone", "\xEF\xBB\xBF", 1252, bom::Mark::kUtf8, {}},
    {"one line without a break", "a", 1252, bom::Mark::kNone, {"a"}},
    {"CR LF at the end adds no empty line", "a\r\n", 1252, bom::Mark::kNone, {"a"}},
    {"LF", "a\nb", 1252, bom::Mark::kNone, {"a", "b"}},
    {"CR", "a\rb", 1252, bom::Mark::kNone, {"a", "b"}},
    {"CR LF", "a\r\nb", 1252, bom::Mark::kNone, {"a", "b"}},
    {"LF CR is two breaks", "a\n\rb", 1252, bom::Mark::kNone, {"a", "", "b"}},
    {"CR CR LF is two breaks", "a\r\r\nb", 1252, bom::Mark::kNone, {"a", "", "b"}},
    {"CR LF alone", "\r\n", 1252, bom::Mark::kNone, {""}},
    {"LF LF", "a\n\n", 1252, bom::Mark::kNone, {"a", ""}},
    {"lone CR at the end", "a\r", 1252, bom::Mark::kNone, {"a"}},
    {"nothing from the first NUL on", B("a\0b\r\nc", 6), 1252, bom::Mark::kNone, {"a"}},
    {"UTF-16LE without a mark is ANSI", B("a\0b\0", 4), 1252, bom::Mark::kNone, {"a"}},
    {"UTF-16BE without a mark starts with NUL", B("\0a\0b", 4), 1252, bom::Mark::kNone, {}},
    {"NUL right after a break", B("a\r\n\0b", 5), 1252, bom::Mark::kNone, {"a"}},
    {"NUL after a lone CR", B("a\r\0b", 4), 1252, bom::Mark::kNone, {"a"}},
    {"NUL after an empty line", B("\r\0", 2), 1252, bom::Mark::kNone, {""}},
    {"UTF-32LE mark read as UTF-16LE",
     B("\xFF\xFE\0\0a\0\0\0", 8),
     1252,
     bom::Mark::kUtf16LE,
     {}},
    {"UTF-16LE odd last byte ignored",
     "\xFF\xFE"
     "a" +
         B("\0", 1) + "b",
     1252,
     bom::Mark::kUtf16LE,
     {"a"}},
    {"UTF-16BE", "\xFE\xFF" + B("\0a\0b", 4), 1252, bom::Mark::kUtf16BE, {"ab"}},
    {"UTF-16LE mark alone", "\xFF\xFE", 1252, bom::Mark::kUtf16LE, {}},
    {"UTF-16BE mark alone", "\xFE\xFF", 1252, bom::Mark::kUtf16BE, {}},
    {"UTF-16LE breaks",
     "\xFF\xFE" + B("a\0\r\0\n\0b\0\n\0\r\0c\0", 14),
     1252,
     bom::Mark::kUtf16LE,
     {"a", "b", "", "c"}},
    {"UTF-16BE NUL ends the text",
     "\xFE\xFF" + B("\0a\0\0\0b", 6),
     1252,
     bom::Mark::kUtf16BE,
     {"a"}},
    {"UTF-16LE unpaired surrogates become U+FFFD",
     "\xFF\xFE" + B("\x00\xD8"
                    "a\0\x00\xDC",
                    6),
     1252,
     bom::Mark::kUtf16LE,
     {"\xEF\xBF\xBD"
      "a\xEF\xBF\xBD"}},
    {"UTF-16BE surrogate pair",
     B("\xFE\xFF\xD8\x3D\xDE\x00", 6),
     1252,
     bom::Mark::kUtf16BE,
     {"\xF0\x9F\x98\x80"}},
    {"UTF-16LE Chinese", "\xFF\xFE\x2D\x4E\x87\x65", 1252, bom::Mark::kUtf16LE, {"中文"}},
    {"only the first UTF-8 mark is skipped",
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "a",
     1252,
     bom::Mark::kUtf8,
     {"\xEF\xBB\xBF"
      "a"}},
    {"one ill-formed byte after a UTF-8 mark empties the text",
     "\xEF\xBB\xBF"
     "a\xFF"
     "b\r\n",
     1252,
     bom::Mark::kUtf8,
     {}},
    {"U+0000 after a UTF-8 mark is well-formed and ends the text",
     "\xEF\xBB\xBF" + B("a\0b", 3),
     1252,
     bom::Mark::kUtf8,
     {"a"}},
    {"UTF-8 Chinese with a mark",
     "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87\r\n\xE8\xA1\x8C",
     936,
     bom::Mark::kUtf8,
     {"中文", "行"}},
    {"UTF-8 without a mark is read in the ANSI code page 936",
     "\xE4\xB8\xAD\xE6\x96\x87",
     936,
     bom::Mark::kNone,
     {"\xE6\xB6\x93\xEE\x85\x9F\xE6\x9E\x83"}},
    {"GBK text in code page 936",
     "\xD6\xD0\xCE\xC4\r\n"
     "a",
     936,
     bom::Mark::kNone,
     {"中文", "a"}},
    {"a mark after the first byte is no mark",
     "\x20\xEF\xBB\xBF"
     "a",
     1252,
     bom::Mark::kNone,
     {" \xC3\xAF\xC2\xBB\xC2\xBF"
      "a"}},
    {"1252 0x80 and 0x81", "\x80\x81", 1252, bom::Mark::kNone, {"\xE2\x82\xAC\xC2\x81"}},
    {"932 0x5C is the backslash",
     "a\x5C"
     "b",
     932,
     bom::Mark::kNone,
     {"a\\b"}},
    {"FF and VT are ordinary", "a\f\vb", 1252, bom::Mark::kNone, {"a\f\vb"}},
    {"U+0085 and U+2028 are ordinary",
     "\xEF\xBB\xBF"
     "a\xC2\x85"
     "b\xE2\x80\xA8"
     "c",
     1252,
     bom::Mark::kUtf8,
     {"a\xC2\x85"
      "b\xE2\x80\xA8"
      "c"}},
    {"1252 0x85 is an ellipsis, no break",
     "a\x85"
     "b",
     1252,
     bom::Mark::kNone,
     {"a\xE2\x80\xA6"
      "b"}},
    {"a single FE is no mark", "\xFE", 1252, bom::Mark::kNone, {"\xC3\xBE"}},
    {"EF BB without its last byte is no mark",
     "\xEF\xBB",
     1252,
     bom::Mark::kNone,
     {"\xC3\xAF\xC2\xBB"}},
};

TEST(FileText, LoadsBytes) {
  for (const auto& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    FileText file_text(CodePageConverter::For(c.code_page));
    file_text.LoadFromBytes(Bytes(c.bytes));
    EXPECT_EQ(file_text.FoundMark(), c.mark);
    ExpectLines(file_text, c.lines);
  }
}

TEST(FileText, LoadsFilesLikeBytes) {
  TempDir folder;
  for (const auto& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("case.txt", c.bytes);
    FileText file_text(CodePageConverter::For(c.code_page));
    file_text.LoadFromFile(path);
    EXPECT_EQ(file_text.FoundMark(), c.mark);
    ExpectLines(file_text, c.lines);
  }
}

TEST(FileText, StrictUtf8AfterMark) {
  for (const auto& c : testing::Utf8StressCases()) {
    SCOPED_TRACE(c.name);
    FileText file_text(CodePageConverter::For(1252));
    // In the middle of a line and at the very end of the file.
    for (const std::string& body : {"a" + c.bytes + "b\r\nc", "a\r\n" + c.bytes}) {
      file_text.LoadFromBytes(Bytes("\xEF\xBB\xBF" + body));
      EXPECT_EQ(file_text.FoundMark(), bom::Mark::kUtf8);
      if (!c.well_formed) {
        ExpectLines(file_text, {});
        continue;
      }
      // Well-formed text passes unchanged, up to its first NUL.
      std::string expected_text = body.substr(0, body.find('\0'));
      if (expected_text.ends_with("\r\n")) expected_text.resize(expected_text.size() - 2);
      EXPECT_EQ(file_text.Text(), expected_text + "\r\n");
    }
  }
}

TEST(FileText, StartsWithoutAMarkAndClearKeepsIt) {
  FileText file_text(CodePageConverter::For(936));
  EXPECT_EQ(file_text.FoundMark(), std::nullopt);
  EXPECT_EQ(&file_text.DefaultEncoding(), &CodePageConverter::For(936));
  file_text.LoadFromBytes(
      Bytes(B("\xFF\xFE"
              "a\0",
              4)));
  file_text.Clear();
  EXPECT_EQ(file_text.FoundMark(), bom::Mark::kUtf16LE);
  ExpectLines(file_text, {});
}

TEST(FileText, DefaultEncodingIsTheAnsiCodePage) {
  FileText file_text;
  EXPECT_EQ(&file_text.DefaultEncoding(), &CodePageConverter::Ansi());
  EXPECT_EQ(FileText::LineBreak, "\r\n");
}

TEST(FileText, LoadsAreIndependent) {
  // After a file with a UTF-8 mark, a file without one is read in the ANSI code page.
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromBytes(Bytes("\xEF\xBB\xBF\xC3\xA9"));
  ExpectLines(file_text, {"\xC3\xA9"});
  file_text.Clear();
  file_text.LoadFromBytes(Bytes("\xC3\xA9"));
  EXPECT_EQ(file_text.FoundMark(), bom::Mark::kNone);
  ExpectLines(file_text, {"\xC3\x83\xC2\xA9"});
}

TEST(FileText, EveryLoadReplacesTheLines) {
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromBytes(Bytes("one\ntwo\nthree"));
  file_text.LoadFromBytes(Bytes("four"));
  ExpectLines(file_text, {"four"});
  // Ill-formed UTF-8 is not a failed load: it succeeds with no lines, so "four" must go. A load
  // that throws keeps the old lines instead.
  file_text.LoadFromBytes(Bytes("\xEF\xBB\xBF\xFF"));
  ExpectLines(file_text, {});
}

TEST(FileText, TakeTextWithLineBreak) {
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromBytes(Bytes("a1\r\na2"));
  // The text already ends with its last line's CR LF, and one more is added, which makes an empty
  // line after the file. Taking the text also empties the object, so the second call has only the
  // added break to return.
  EXPECT_EQ(file_text.TakeTextWithLineBreak(), "a1\r\na2\r\n\r\n");
  ExpectLines(file_text, {});
  EXPECT_EQ(file_text.TakeTextWithLineBreak(), "\r\n");  // an empty file adds one empty line
}

// A failed load leaves the lines as they were.
TEST(FileText, FailedLoadKeepsTheLines) {
  TempDir folder;
  const std::string good = folder.Write("good.txt", "kept\r\n");
  folder.MakeFolder("folder.txt");
  // A plain open of a FIFO for reading waits for a writer. None ever comes here, so a load that
  // waited would hang the test.
  folder.Fifo("fifo.txt");
  folder.Symlink(folder / "nowhere", "broken.txt");
  folder.Write("plain", "x");
  // 2 to the power 31 is 2147483648, one more than a signed 32-bit integer holds. The 1 is an
  // off_t so that the shift is not done in int, and a sparse file takes up next to no disk space.
  folder.Sparse("huge.txt", off_t{1} << 31);

  struct Case {
    const char* name;
    std::string path;
    const char* error;  // what() begins with this
  };
  const Case cases[] = {
      {"missing file", folder / "missing.txt", "Cannot open file \""},
      {"a folder", folder / "folder.txt", "Cannot open file \""},
      {"a FIFO, without blocking", folder / "fifo.txt", "Cannot open file \""},
      {"a broken link", folder / "broken.txt", "Cannot open file \""},
      {"a path under a regular file", folder / "plain/a.txt", "Cannot open file \""},
      {"2 GiB", folder / "huge.txt", "Range check error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileText file_text(CodePageConverter::For(1252));
    // Loads a known line first, so that the check after the catch can tell kept lines from cleared
    // ones.
    file_text.LoadFromFile(good);
    try {
      file_text.LoadFromFile(c.path);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // A position of 0 means the message begins with the expected words; the path and any further
      // detail may follow.
      EXPECT_EQ(std::string(e.what()).find(c.error), 0u) << e.what();
    }
    ExpectLines(file_text, {"kept"});
  }
}

TEST(FileText, OpenErrorNamesThePath) {
  TempDir folder;
  FileText file_text(CodePageConverter::For(1252));
  const std::string path = folder / "missing.txt";
  try {
    file_text.LoadFromFile(path);
    ADD_FAILURE() << "no error";
  } catch (const FileOpenError& e) {
    // The error must carry the system's error number as well as the path, so that a caller can
    // tell a missing file from other causes.
    EXPECT_EQ(e.error_code(), ENOENT);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

// Global because the replacement read below is a lambda without captures and has no other place to
// keep its count.
int g_reads = 0;

TEST(FileText, ShortReadIsAReadErrorAndKeepsTheLines) {
  TempDir folder;
  const std::string good = folder.Write("good.txt", "kept");
  const std::string other = folder.Write("other.txt", "0123456789");
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromFile(good);

  sys::Syscalls short_read = sys::Ops();
  // The file seems to end after three bytes.
  g_reads = 0;
  // The first call gives at most 3 of the file's 10 bytes and the next reports the end, so the
  // load gets less than the file's size. The call goes to Defaults, since going through the
  // replaced table would lead back into this lambda.
  short_read.read = [](int fd, void* buf, size_t count) -> ssize_t {
    if (++g_reads > 1) return 0;
    return sys::Defaults().read(fd, buf, count < 3 ? count : 3);
  };
  // Installed only after good.txt has been loaded: its 4 bytes would come up short as well.
  sys::ScopedSyscallOverride scoped(short_read);
  EXPECT_THROW(file_text.LoadFromFile(other), ReadError);
  ExpectLines(file_text, {"kept"});
}

TEST(FileText, ReadsANameThatIsNotUtf8) {
  TempDir folder;
  const std::string path = folder.Write("\xC0\xFF.txt", "x");
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromFile(path);
  ExpectLines(file_text, {"x"});
}

std::string RandomText(std::mt19937& rng, bool with_nul) {
  // Every piece is well-formed UTF-8, because one bad byte would void the whole text after a mark.
  // Pieces that meet form further breaks, such as "\r" followed by "\n".
  static constexpr const char* kPieces[] = {
      "a",  "bc", "\r", "\n", "\r\n", "\n\r", "\xC3\xA9", "\xE4\xB8\xAD", "0123456789abcdefghij",
      "\f", " "};
  // The bounds are the first and last index of kPieces and must change with its length.
  std::uniform_int_distribution<int> piece(0, 10);
  std::string text;
  // About half the texts have at most 10 pieces, which makes empty texts and breaks at the edges
  // common; the others run up to 400.
  const int count = std::uniform_int_distribution<int>(0, 1)(rng)
                        ? std::uniform_int_distribution<int>(0, 10)(rng)
                        : std::uniform_int_distribution<int>(0, 400)(rng);
  for (int k = 0; k < count; ++k) {
    if (with_nul && std::uniform_int_distribution<int>(0, 60)(rng) == 0) text += '\0';
    text += kPieces[piece(rng)];
  }
  return text;
}

TEST(FileText, SplitMatchesReferenceOnRandomText) {
  std::mt19937 rng(936);
  // One object takes all 20000 texts, so anything left over from a longer text would show in the
  // next one.
  FileText utf8(CodePageConverter::For(1252));
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds may contain NULs. Even rounds have none, so their texts are split to the very
    // end.
    const std::string text = RandomText(rng, i % 2 == 1);
    utf8.LoadFromBytes(Bytes("\xEF\xBB\xBF" + text));
    const Lines expected = ReferenceSplit(text);
    ASSERT_EQ(AsStrings(utf8.Lines()), expected) << "case " << i;
    ASSERT_EQ(utf8.Text(), Joined(expected)) << "case " << i;
    ASSERT_EQ(utf8.Count(), expected.size()) << "case " << i;
  }
}

TEST(FileText, AnsiSplitMatchesReferenceOnRandomBytes) {
  std::mt19937 rng(1252);
  for (unsigned code_page : {1252u, 936u, 932u}) {
    SCOPED_TRACE(code_page);
    const CodePageConverter& converter = CodePageConverter::For(code_page);
    FileText file_text(converter);
    for (int i = 0; i < 3000; ++i) {
      std::string bytes = RandomText(rng, true);
      for (char& c : bytes) {
        if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) {
          c = static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
        }
      }
      if (bom::Detect(Bytes(bytes)) != bom::Mark::kNone) continue;
      file_text.LoadFromBytes(Bytes(bytes));
      std::string decoded;
      converter.Decode(Bytes(bytes), decoded);
      const Lines expected = ReferenceSplit(decoded);
      ASSERT_EQ(AsStrings(file_text.Lines()), expected) << "case " << i;
      ASSERT_EQ(file_text.Text(), Joined(expected)) << "case " << i;
      ASSERT_TRUE(utf::IsWellFormedUtf8(Bytes(file_text.Text())));
    }
  }
}

// A file with a second mark after the first and a zero-width space, merged
// and saved on 1252: the first mark tells the encoding, the second is text,
// and no character is lost on the way to the saved bytes.
TEST(FileText, NoCharacterIsDroppedFromLoadToSave) {
  const CodePageConverter& cp1252 = CodePageConverter::For(1252);
  FileText file_text(cp1252);
  file_text.LoadFromBytes(Bytes("\xEF\xBB\xBF\xEF\xBB\xBF" "a\xE2\x80\x8B" "b"));
  EXPECT_EQ(file_text.FoundMark(), bom::Mark::kUtf8);
  ExpectLines(file_text, {"\xEF\xBB\xBF" "a\xE2\x80\x8B" "b"});
  std::string saved;
  cp1252.Encode(file_text.Lines().at(0), saved);
  EXPECT_EQ(saved, "?a?b");
}

TEST(FileText, LargeTextSplitsLikeTheReference) {
  // Long runs without a break and long runs of breaks, across many blocks.
  std::string text;
  // Run lengths follow k, so breaks of both kinds can meet. At k = 291 there are no letters, as
  // 291 % 97 is 0, so the 3 CRs of k = 290 touch 4 LFs and the middle two form one CR LF.
  for (int k = 0; k < 2000; ++k) {
    text.append(static_cast<std::size_t>(k % 97), static_cast<char>('a' + k % 26));
    text.append(static_cast<std::size_t>(k % 7), k % 3 == 0 ? '\n' : '\r');
  }
  FileText file_text(CodePageConverter::For(1252));
  file_text.LoadFromBytes(Bytes(text));
  ExpectLines(file_text, ReferenceSplit(text));
}

// The text of a file read in reads of random sizes, each read's bytes after
// what the decoder left of the last, as the merge's workers read a large file.
struct PieceByPiece {
  std::string text;
  std::size_t lines = 0;
};

// With parts_of_lines, bytes in which Take finds no line break go as parts
// of their line (TakePartOfLine), as a reader does with a line longer than
// its window. A file that must start again is read again from its start.
PieceByPiece DecodeInReads(const std::string& bytes, const CodePageConverter& converter,
                           std::mt19937& rng, std::size_t largest_read, bool parts_of_lines = false) {
  std::uniform_int_distribution<std::size_t> read_size(1, largest_read);
  TextPieceDecoder decoder(converter);
  PieceByPiece result;
  std::string held, piece;
  std::size_t read = 0;
  for (;;) {
    const std::size_t n = std::min(read_size(rng), bytes.size() - read);
    held.append(bytes, read, n);
    read += n;
    const bool at_end = read == bytes.size();
    TakenPiece taken = decoder.Take(Bytes(held), at_end, piece);
    bool part = false;
    if (parts_of_lines && !at_end && taken.bytes == 0 && !decoder.MustRestart()) {
      taken = decoder.TakePartOfLine(Bytes(held), piece);
      part = true;
    }
    if (decoder.MustRestart()) {
      result = {};
      held.clear();
      read = 0;
      continue;
    }
    EXPECT_LE(taken.bytes, held.size());
    // Every piece but the last ends with its last line's break, but for a
    // part of a line, which has none unless a NUL ended it.
    if (!at_end && !piece.empty() && !part) {
      EXPECT_TRUE(piece.ends_with("\r\n"));
    }
    if (part && !piece.empty()) {
      EXPECT_EQ(piece.find_first_of("\r\n"), piece.ends_with("\r\n") ? piece.size() - 2 : std::string::npos);
    }
    result.text += piece;
    result.lines += taken.lines;
    held.erase(0, taken.bytes);
    if (at_end) {
      EXPECT_TRUE(held.empty());
      break;
    }
  }
  if (decoder.Voided()) result = {};
  return result;
}

// Bytes with every kind of line end, NULs, high bytes and marks, so that the
// reads end inside characters, between a CR and its LF, inside a mark and
// inside a UTF-16 unit.
std::string RandomFileBytes(std::mt19937& rng, std::size_t size, bool long_lines = false) {
  static const std::string kMarks[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  static const std::string kPieces[] = {"\r", "\n", "\r\n", "\n\r", std::string(1, '\0'),
                                        "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "ab", "\xD6\xD0",
                                        "\x81", "\xED\xA0\x80", B("\x0A\x00", 2), B("\x00\x0A", 2),
                                        B("\x0D\x00", 2), B("\x00\x0D", 2), B("\xD8\x3D", 2), "x",
                                        // GB18030's four-byte characters, digits beside them
                                        "\x95\x32\x82\x36", "\x81\x30\x81\x30", "7"};
  std::uniform_int_distribution<std::size_t> mark(0, std::size(kMarks) - 1),
      pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> nul_odds(0, 9);
  std::string bytes = kMarks[mark(rng)];
  while (bytes.size() < size) {
    const std::string& p = kPieces[pick(rng)];
    // NULs are rarer, so that most texts go on past the first line.
    if (p == std::string(1, '\0') && nul_odds(rng) != 0) continue;
    // Long lines: few line ends.
    if (long_lines && p.find_first_of("\r\n") != std::string::npos && nul_odds(rng) != 0) continue;
    bytes += p;
  }
  return bytes;
}

// Wherever the reads end, the pieces make the text and count of a whole load,
// on every code page a file may be decoded with and for every mark.
TEST(TextPieceDecoder, PiecesMakeTheWholeText) {
  std::mt19937 rng(2024);
  const unsigned code_pages[] = {1252, 936, 932, 949, 950, 874, 1258, 54936, 65001, 1200, 1201};
  for (const unsigned code_page : code_pages) {
    SCOPED_TRACE(code_page);
    const CodePageConverter& converter = CodePageConverter::For(code_page);
    for (int round = 0; round < 300; ++round) {
      const std::string bytes = RandomFileBytes(rng, round % 50 == 0 ? 5000 : round % 40);
      FileText whole(converter);
      whole.LoadFromBytes(Bytes(bytes));
      for (const std::size_t largest_read : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        const PieceByPiece pieces = DecodeInReads(bytes, converter, rng, largest_read);
        ASSERT_EQ(pieces.text, whole.Text()) << "round " << round << ", reads up to " << largest_read;
        ASSERT_EQ(pieces.lines, whole.Count()) << "round " << round;
      }
    }
  }
}

// A line longer than the reads goes in parts, cut between characters: the
// parts make the text and count of a whole load, for every code page and
// mark, for the code pages under UTF-8 detection too.
TEST(TextPieceDecoder, PartsOfLongLinesMakeTheWholeText) {
  std::mt19937 rng(2027);
  const int kRounds = 300;
  std::vector<const CodePageConverter*> converters;
  for (const unsigned code_page :
       {1252u, 936u, 932u, 949u, 950u, 874u, 1258u, 54936u, 65001u, 1200u, 1201u})
    converters.push_back(&CodePageConverter::For(code_page));
  for (const unsigned code_page : {936u, 1252u}) converters.push_back(&CodePageConverter::Utf8Else(code_page));
  for (const CodePageConverter* converter : converters) {
    SCOPED_TRACE(converter->code_page());
    for (int round = 0; round < kRounds; ++round) {
      const std::string bytes = RandomFileBytes(rng, round % 50 == 0 ? 5000 : round % 60, round % 2 == 0);
      FileText whole(*converter);
      whole.LoadFromBytes(Bytes(bytes));
      for (const std::size_t largest_read : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        const PieceByPiece pieces = DecodeInReads(bytes, *converter, rng, largest_read, true);
        ASSERT_EQ(pieces.text, whole.Text())
            << "round " << round << ", reads up to " << largest_read << ": "
            << ::testing::PrintToString(bytes);
        ASSERT_EQ(pieces.lines, whole.Count()) << "round " << round;
      }
    }
  }
}

// One line of ASCII, GBK, UTF-8 and UTF-16 without a break: its parts leave
// one character behind and take the rest, whatever the read held.
TEST(TextPieceDecoder, APartOfALineLeavesItsLastCharacter) {
  struct Case {
    const char* name;
    unsigned code_page;
    std::string bytes;
    std::size_t taken;
  };
  const Case cases[] = {
      {"ASCII", 1252, "abcdef", 5},
      {"GBK pairs", 936, "\xD6\xD0\xCE\xC4\xD6\xD0", 4},
      {"GBK with ASCII trail bytes", 936, "\x81\x40\x81\x40" "a", 4},
      {"UTF-8 mark", 1252, "\xEF\xBB\xBF" "a\xE4\xB8\xAD\xE4\xB8", 4},
      {"UTF-16LE mark, a pair at the end", 1252, B("\xFF\xFE" "a\x00\x3D\xD8\x00\xDE", 8), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextPieceDecoder decoder(CodePageConverter::For(c.code_page));
    std::string text;
    const TakenPiece mark = decoder.Take(Bytes(c.bytes), false, text);
    const TakenPiece part = decoder.TakePartOfLine(Bytes(c.bytes.substr(mark.bytes)), text);
    EXPECT_EQ(part.bytes, c.taken);
    EXPECT_EQ(part.lines, 0u);
  }
}

// A UTF-8 file gives no text when any byte is ill-formed: one late in the
// file, or after a NUL that had ended the text, voids what came before.
TEST(TextPieceDecoder, IllFormedUtf8LateInTheFileVoidsTheEarlierPieces) {
  const CodePageConverter& converter = CodePageConverter::For(1252);
  const std::string good = "\xEF\xBB\xBF" + std::string(100, 'a') + "\r\nline\n";
  // The three endings are an overlong form, a bad byte behind a NUL, and a character cut off by
  // the end of the file.
  for (const std::string& bytes : {good + "tail \xC0\xAF\n", good + std::string(1, '\0') + "x\xFF",
                                   good + "cut \xE4\xB8"}) {
    TextPieceDecoder decoder(converter);
    std::string text;
    const TakenPiece first = decoder.Take(Bytes(bytes.substr(0, good.size())), false, text);
    // good ends with a complete break, so all 110 bytes are taken, the 3 of the mark included, and
    // they make two lines.
    EXPECT_EQ(first.bytes, good.size());
    EXPECT_EQ(first.lines, 2u);
    // Nothing is wrong yet and the first piece has been handed out. Whoever uses the pieces must
    // therefore ask Voided again after the last Take.
    EXPECT_FALSE(decoder.Voided());
    (void)decoder.Take(Bytes(bytes.substr(good.size())), true, text);
    EXPECT_TRUE(decoder.Voided());
    EXPECT_EQ(text, "");
    FileText whole(converter);
    whole.LoadFromBytes(Bytes(bytes));
    EXPECT_EQ(whole.Text(), "");
    EXPECT_EQ(whole.Count(), 0u);
  }
}

// Without a complete line break nothing but the mark can be taken yet; a CR
// at the end waits for what follows it.
TEST(TextPieceDecoder, WaitsForACompleteBreak) {
  const CodePageConverter& converter = CodePageConverter::For(1252);
  struct Case {
    std::string bytes;
    std::size_t taken;
  };
  // The mark is taken as soon as it is complete, while EF BB may still become one and waits. In
  // "ab\rc" the c shows that the CR stands alone, so 3 bytes go; in "ab\ncd\r" the last CR may be
  // half of a CR LF, so only "ab\n" goes. UTF-16 follows the same rule in units: a final LF unit
  // is taken, giving 4 bytes with the mark, but a final CR unit is not, leaving 2.
  const Case cases[] = {{"ab", 0},           {"\xEF\xBB", 0},       {"\xEF\xBB\xBF" "abc", 3},
                        {"ab\r", 0},         {"ab\rc", 3},          {"ab\ncd\r", 3},
                        {"\xFF\xFE" "a", 2}, {B("\xFF\xFE\n\x00", 4), 4}, {B("\xFF\xFE\r\x00", 4), 2},
                        {B("\xFE\xFF\x00\r\x00" "a", 6), 4}};
  for (const Case& c : cases) {
    TextPieceDecoder decoder(converter);
    std::string text;
    // Passing false for at_end is what makes the decoder wait; at the end of a file the remaining
    // bytes would all be taken.
    EXPECT_EQ(decoder.Take(Bytes(c.bytes), false, text).bytes, c.taken) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace loomfold
