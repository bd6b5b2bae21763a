#include "platform/codepage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace loomfold {
namespace {

std::string Decode(unsigned code_page, std::string_view bytes) {
  std::string out;
  CodePageConverter::For(code_page).Decode(bytes, out);
  return out;
}

std::string Encode(unsigned code_page, std::string_view utf8) {
  std::string out;
  CodePageConverter::For(code_page).Encode(utf8, out);
  return out;
}

// Spaces go between the bytes only, so "\xC4\xE3" gives "C4 E3" and an empty string stays empty.
std::string Hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(CodePageForLocale, Table) {
  struct Row {
    const char* locale;
    unsigned code_page;
  };
  // The rows show what counts. The encoding after the dot does not: ja_JP.eucJP is still 932. The
  // region decides for Chinese, the script for Serbian, where sr_RS is 1251 but sr_RS@latin is
  // 1250. Case and "-" for "_" make no difference, and an unknown or empty name gives 1252.
  const Row rows[] = {
      {"zh_CN", 936},        {"zh_CN.UTF-8", 936},   {"zh_CN.GBK", 936},    {"zh_SG.UTF-8", 936},
      {"zh", 936},           {"zh_TW.UTF-8", 950},   {"zh_HK", 950},        {"zh_MO.UTF-8", 950},
      {"zh_TW.Big5", 950},   {"ja_JP.UTF-8", 932},   {"ja_JP.eucJP", 932},  {"ko_KR.UTF-8", 949},
      {"th_TH.UTF-8", 874},  {"cs_CZ.UTF-8", 1250},  {"hu_HU", 1250},       {"pl_PL.UTF-8", 1250},
      {"ro_RO", 1250},       {"sk_SK", 1250},        {"sl_SI", 1250},       {"hr_HR", 1250},
      {"sq_AL", 1250},       {"bs_BA", 1250},        {"sr_RS@latin", 1250}, {"sr_Latn_RS", 1250},
      {"ru_RU.UTF-8", 1251}, {"ru_RU.KOI8-R", 1251}, {"uk_UA", 1251},       {"be_BY", 1251},
      {"bg_BG", 1251},       {"mk_MK", 1251},        {"sr_RS", 1251},       {"kk_KZ", 1251},
      {"ky_KG", 1251},       {"tt_RU", 1251},        {"mn_MN", 1251},       {"en_US.UTF-8", 1252},
      {"en_GB", 1252},       {"de_DE@euro", 1252},   {"de_DE.UTF-8", 1252}, {"fr_FR", 1252},
      {"es_ES", 1252},       {"it_IT", 1252},        {"pt_BR", 1252},       {"nl_NL", 1252},
      {"sv_SE", 1252},       {"da_DK", 1252},        {"nb_NO", 1252},       {"fi_FI", 1252},
      {"el_GR.UTF-8", 1253}, {"tr_TR.UTF-8", 1254},  {"az_AZ", 1254},       {"he_IL.UTF-8", 1255},
      {"ar_EG.UTF-8", 1256}, {"fa_IR", 1256},        {"ur_PK", 1256},       {"et_EE", 1257},
      {"lv_LV", 1257},       {"lt_LT.UTF-8", 1257},  {"vi_VN", 1258},       {"C", 1252},
      {"C.UTF-8", 1252},     {"POSIX", 1252},        {"", 1252},            {"xx_YY", 1252},
      {"hi_IN", 1252},       {"ZH_cn", 936},         {"zh-TW", 950},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    EXPECT_EQ(CodePageForLocale(row.locale), row.code_page);
  }
}

// AnsiCodePage() is decided once per process, so each row runs in a child.
unsigned AnsiCodePageWith(const char* lc_all, const char* lc_ctype, const char* lang) {
  int pipe_fds[2];
  // Zero is the answer for every failure here, and no row expects it, so a broken pipe or child
  // shows up as a failed comparison.
  if (pipe(pipe_fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const std::pair<const char*, const char*> vars[] = {
        {"LC_ALL", lc_all}, {"LC_CTYPE", lc_ctype}, {"LANG", lang}};
    for (const auto& [name, value] : vars) {
      // A null value removes the variable the child inherited, while an empty string sets it to
      // empty; the rows test the two separately.
      if (value) setenv(name, value, 1); else unsetenv(name);
    }
    // This has to be the first call after the variables are set. It must not come earlier in the
    // parent either, as a forked child inherits whatever was already decided.
    const unsigned first = AnsiCodePage();
    setenv("LC_ALL", "ja_JP.UTF-8", 1);  // later changes do not count
    const unsigned result = AnsiCodePage() == first ? first : 0;
    const ssize_t written = write(pipe_fds[1], &result, sizeof result);
    // _exit() ends the child at once, without the exit handlers and buffered output it inherited
    // from the test program, which would otherwise run or appear twice.
    _exit(written == sizeof result ? 0 : 1);
  }
  // While the parent held the write end open, read() would wait forever if the child died without
  // writing; with it closed, read() returns 0 and the result becomes 0.
  close(pipe_fds[1]);
  unsigned result = 0;
  if (read(pipe_fds[0], &result, sizeof result) != sizeof result) result = 0;
  close(pipe_fds[0]);
  int status = 0;
  // Collects the child so that no zombie process is left for each row.
  waitpid(pid, &status, 0);
  return result;
}

TEST(AnsiCodePage, FollowsLcAllThenLcCtypeThenLang) {
  struct Row {
    const char* name;
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    unsigned code_page;
  };
  // In the last row LC_ALL is set to "C", and that ends the search: the answer is 1252 although
  // LANG names a Chinese locale. An empty LC_ALL, in contrast, lets the search go on to LANG.
  const Row rows[] = {
      {"LC_ALL wins", "zh_CN.UTF-8", "ru_RU.UTF-8", "el_GR.UTF-8", 936},
      {"then LC_CTYPE", nullptr, "ru_RU.UTF-8", "el_GR.UTF-8", 1251},
      {"then LANG", nullptr, nullptr, "el_GR.UTF-8", 1253},
      {"empty counts as unset", "", "", "zh_TW.UTF-8", 950},
      {"nothing set", nullptr, nullptr, nullptr, 1252},
      {"C", "C", nullptr, "zh_CN.UTF-8", 1252},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AnsiCodePageWith(row.lc_all, row.lc_ctype, row.lang), row.code_page);
  }
}

TEST(CodePageConverter, AnsiIsTheConverterOfTheAnsiCodePage) {
  // Compares addresses, not contents: both calls must hand out the very same converter.
  EXPECT_EQ(&CodePageConverter::Ansi(), &CodePageConverter::For(AnsiCodePage()));
  EXPECT_EQ(CodePageConverter::Ansi().code_page(), AnsiCodePage());
}

TEST(CodePageConverter, SupportsTheWindowsCodePagesOnly) {
  for (unsigned cp : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u,
                      1257u, 1258u, 65001u, 1200u, 1201u, 54936u}) {
    SCOPED_TRACE(cp);
    EXPECT_EQ(CodePageConverter::For(cp).code_page(), cp);
    EXPECT_EQ(&CodePageConverter::For(cp), &CodePageConverter::For(cp));
  }
  for (unsigned cp : {0u, 437u, 850u, 20127u, 28591u, 65000u, 12000u}) {
    SCOPED_TRACE(cp);
    EXPECT_THROW((void)CodePageConverter::For(cp), std::invalid_argument);
  }
}

// GB18030 against GBK: one-, two- and four-byte characters, read and saved,
// as ICU's "gb18030" has them; 0x80, the euro sign in GBK, is no character.
TEST(CodePageConverter, Gb18030HasEveryCharacter) {
  const CodePageConverter& gb18030 = CodePageConverter::For(54936);
  struct Row {
    std::string_view bytes;
    std::string_view text;
  };
  const Row rows[] = {
      {"a", "a"},
      {"\xD6\xD0", "中"},
      {"\xA2\xE3", "€"},
      {"\xA3\xA0", "\xEE\x97\xA5"},          // U+E5E5
      {"\x81\x30\x81\x30", "\xC2\x80"},      // U+0080
      {"\x82\x35\x8F\x33", "\xE9\xBE\xA6"},  // U+9FA6
      {"\x84\x31\xA4\x37", "\xEF\xBF\xBD"},  // U+FFFD itself
      {"\x95\x32\x82\x36", "𠀀"},
      {"\x94\x39\xFC\x36", "😀"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    std::string text, bytes;
    gb18030.Decode({row.bytes.data(), row.bytes.size()}, text);
    EXPECT_EQ(text, row.text);
    gb18030.Encode(row.text, bytes);
    EXPECT_EQ(bytes, row.bytes);
  }
  std::string text;
  gb18030.Decode({"\x80", 1}, text);
  EXPECT_EQ(text, "\xEF\xBF\xBD");
  text.clear();
  CodePageConverter::For(936).Decode({"\x80", 1}, text);
  EXPECT_EQ(text, "€");
  // The same characters in GBK: the four-byte ones become "?".
  std::string gbk;
  CodePageConverter::For(936).Encode("𠀀😀", gbk);
  EXPECT_EQ(gbk, "??");
  EXPECT_EQ(gb18030.Preamble(), "");
  EXPECT_TRUE(gb18030.EncodesPiecesApart());
}

TEST(CodePageConverter, Preamble) {
  struct Row {
    unsigned code_page;
    std::string_view preamble;
  };
  // Only the Unicode pages have a mark to write at the start of a file; the others must give an
  // empty one.
  const Row rows[] = {{65001, "\xEF\xBB\xBF"}, {1200, "\xFF\xFE"}, {1201, "\xFE\xFF"},
                      {936, ""},               {1252, ""},         {932, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code_page);
    EXPECT_EQ(CodePageConverter::For(row.code_page).Preamble(), row.preamble);
  }
}

// Rows that pin the mapping Windows uses.
TEST(CodePageConverter, DecodesAsWindows) {
  struct Row {
    unsigned code_page;
    std::string bytes;
    std::string text;
  };
  // Rows for UTF-16 give their length, because the zero bytes in them would otherwise end the
  // string early. Literals are split where the letter after a hex escape would be read as one more
  // digit.
  const Row rows[] = {
      {936, "\x80", "€"},
      {936, "\xFF", "\uF8F5"},
      {936, "\xC4\xE3\xBA\xC3", "你好"},
      {936, "\xAA\xA1", "\uE000"},  // user-defined areas map to the private use area
      {936, "\xAF\xFE", "\uE233"},
      {936, "\xF8\xA1", "\uE234"},
      {936, "\xA1\x40", "\uE4C6"},
      {936, "\xA3\xA4", "\uFFE5"},
      {936, "a\xD6\xD0" "b", "a中b"},
      {950, "\xFF", "\uF8F8"},
      {950, "\x80", "\u0080"},
      {950, "\xA4\xA4", "中"},
      {950, "\xFA\x40", "\uE000"},
      {950, "\xA1\x40", "\u3000"},
      {932, "\x5C", "\\"},
      {932, "\x7E", "~"},
      {932, "\x81\x5F", "\uFF3C"},
      {932, "\x82\xA0", "あ"},
      {932, "\xB1", "ｱ"},
      {932, "\xF0\x40", "\uE000"},
      {949, "\xB0\xA1", "가"},
      {874, "\xA1", "ก"},
      {874, "\x80", "€"},
      {1250, "\x8A\xB9", "Šą"},
      {1251, "\xC0\xFF", "Ая"},
      {1253, "\xC1", "Α"},
      {1254, "\xD0\xFD", "Ğı"},
      {1255, "\xE0", "א"},
      {1256, "\xC7", "ا"},
      {1257, "\xC0", "Ą"},
      {1258, "\xD2", "\u0309"},
      {65001, "a\xE4\xB8\xAD", "a中"},
      {65001, "a\xFF" "b", "a\uFFFDb"},
      {1200, std::string("a\0\x2D\x4E", 4), "a中"},
      {1200, std::string("\x3D\xD8\x00\xDE", 4), "😀"},
      {1200, std::string("\x00\xD8" "a\0", 4), "\uFFFDa"},  // an unpaired surrogate
      {1200, std::string("a\0b", 3), "a"},                  // an odd last byte is no unit
      {1201, std::string("\x4E\x2D\0a", 4), "中a"},
      {1201, std::string("\xDC\x00\0a", 4), "\uFFFDa"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code_page) + ": " + Hex(row.bytes));
    EXPECT_EQ(Hex(Decode(row.code_page, row.bytes)), Hex(row.text));
  }
}

TEST(CodePageConverter, Cp1252ControlRangeIsWindows) {
  // The Unicode values for bytes 0x80 to 0x9F in order. The five that Windows leaves without a
  // character, such as 0x81, map to the control code of the same number and must come back from it
  // too.
  const char16_t expected[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(0x80 + i);
    const char byte = static_cast<char>(0x80 + i);
    const char32_t c = expected[i];
    std::string utf8;
    // Builds the UTF-8 by hand, so the expected value does not depend on the code under test.
    // 0x20AC gives E2 82 AC, and 0x0081 gives C2 81; nothing in the table is below 0x80, so
    // one-byte characters need no case.
    utf8 += static_cast<char>(c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12));
    if (c >= 0x800) utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
    EXPECT_EQ(Hex(Decode(1252, std::string_view(&byte, 1))), Hex(utf8));
    EXPECT_EQ(Hex(Encode(1252, utf8)), Hex(std::string_view(&byte, 1)));
  }
}

TEST(CodePageConverter, DecodeKeepsZeroAndNeverFails) {
  EXPECT_EQ(Decode(936, std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Decode(1252, std::string("\0", 1)), std::string("\0", 1));
  // Two zero bytes are one UTF-16 unit, hence a single zero in the text.
  EXPECT_EQ(Decode(1200, std::string("\0\0", 2)), std::string("\0", 1));
  // Broken sequences give some characters, never an error.
  for (unsigned cp : {932u, 936u, 949u, 950u, 65001u, 1200u, 1201u}) {
    SCOPED_TRACE(cp);
    for (std::string_view bytes : {"\x81\x30", "\xFF\xFF\xFF", "\x80\x80\x80\xFE"}) {
      EXPECT_FALSE(Decode(cp, bytes).empty()) << Hex(bytes);
    }
  }
  EXPECT_EQ(Decode(936, ""), "");
}

TEST(CodePageConverter, DecodeAppends) {
  std::string out = "keep:";
  CodePageConverter::For(936).Decode(std::string_view("\xC4\xE3"), out);
  EXPECT_EQ(out, "keep:你");
  // Encode() appends as well, so out ends up with UTF-8 text followed by bytes of 936.
  CodePageConverter::For(936).Encode("好", out);
  EXPECT_EQ(out, "keep:你\xBA\xC3");
}

TEST(CodePageConverter, Encodes) {
  struct Row {
    const char* name;
    unsigned code_page;
    std::string utf8;
    std::string bytes;
  };
  // The ill-formed rows fix how many replacements come out. ED A0 80 gives three, since A0 cannot
  // follow ED and each byte then stands alone, while the cut-off E4 B8 is a valid beginning and
  // gives one for both bytes. A supplementary character is one "?", not one for each surrogate.
  const Row rows[] = {
      {"cjk on 1252", 1252, "a你b", "a?b"},
      {"emoji on 1252 is one ?", 1252, "a😀b", "a?b"},
      {"fallback fullwidth A on 1252", 1252, "\uFF21", "A"},
      {"936", 936, "中文 text €", "\xD6\xD0\xCE\xC4 text \x80"},
      {"936 private use back", 936, "\uF8F5\uE000", "\xFF\xAA\xA1"},
      {"936 fallback", 936, "\u00B7", "\xA1\xA4"},
      {"936 lacks", 936, "a\u0E01b", "a?b"},
      {"ill-formed UTF-8 on 936", 936, "a\xFF" "b", "a?b"},
      {"encoded surrogate on 936", 936, "\xED\xA0\x80", "???"},
      {"cut off on 936", 936, "a\xE4\xB8", "a?"},
      {"zero kept", 936, std::string("a\0b", 3), std::string("a\0b", 3)},
      {"932 keeps backslash and tilde", 932, "\\~", "\\~"},
      {"932", 932, "あｱ", "\x82\xA0\xB1"},
      {"950", 950, "中", "\xA4\xA4"},
      {"949", 949, "가", "\xB0\xA1"},
      {"1251", 1251, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"65001", 65001, "a中😀", "a\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"65001 ill-formed", 65001, "a\xC0\xAF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"1200", 1200, "a中😀", std::string("a\0\x2D\x4E\x3D\xD8\x00\xDE", 8)},
      {"1201", 1201, "a中", std::string("\0a\x4E\x2D", 4)},
      {"1200 ill-formed", 1200, "\xFF", "\xFD\xFF"},
      {"empty", 936, "", ""},
      {"a mark in the text on 1252 is ?", 1252, "\uFEFFa", "?a"},
      {"zero-width space on 936 is ?", 936, "a\u200Bb", "a?b"},
      {"variation selector above U+FFFF on 936 is ?", 936, "a\U000E0100b", "a?b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Encode(row.code_page, row.utf8)), Hex(row.bytes));
  }
}

// ICU's own substitution skips a default-ignorable character the code page
// lacks; the converters write each one as the default character, whether the
// fast tables (U+FFFF and below) or ICU (above) encode it, so that saving
// drops nothing. Some code pages have some of them (1255 and 1256 U+200E and
// U+200F, for instance), which is why only 1252 and 936 name the result.
TEST(CodePageConverter, EncodeDropsNoDefaultIgnorableCharacter) {
  std::vector<std::string> ignorables = {"\uFEFF", "\u2060", "\u034F", "\u180E", "\U000E0100",
                                         "\U000E01EF"};
  for (const char* c : {"\u200B", "\u200C", "\u200D", "\u200E", "\u200F"}) ignorables.push_back(c);
  for (char16_t selector = u'\uFE00'; selector <= u'\uFE0F'; ++selector) {
    // The sixteen selectors differ only in their last byte, which runs from 0x80 for U+FE00 to
    // 0x8F for U+FE0F.
    ignorables.push_back(std::string("\xEF\xB8") + static_cast<char>(0x80 + (selector - 0xFE00)));
  }
  for (const CodePageTable& table : SupportedCodePages()) {
    const unsigned cp = table.code_page;
    if (cp == 65001 || cp == 1200 || cp == 1201) continue;
    SCOPED_TRACE(cp);
    for (const std::string& c : ignorables) {
      const std::string bytes = Encode(cp, "a" + c + "b");
      // More than the two letters must be there. What stands between them depends on the page,
      // which may have the character itself.
      EXPECT_GT(bytes.size(), 2u) << Hex(c);
      if (cp == 1252 || cp == 936) {
        EXPECT_EQ(Hex(bytes), Hex("a?b")) << Hex(c);
      }
    }
  }
}

// A mark at the start of a text that is decoded (a file's first mark is
// taken off before) is a character like any other.
TEST(CodePageConverter, DecodeKeepsAMarkAtTheStart) {
  EXPECT_EQ(Decode(65001, "\xEF\xBB\xBF" "a"), "\uFEFFa");
  EXPECT_EQ(Decode(1200, std::string("\xFF\xFE" "a\0", 4)), "\uFEFFa");
  EXPECT_EQ(Decode(1201, std::string("\xFE\xFF\0" "a", 4)), "\uFEFFa");
  // The way back: a mark inside the text is written out as its three bytes, and Encode() adds none
  // of its own.
  EXPECT_EQ(Encode(65001, "\uFEFFa"), "\xEF\xBB\xBF" "a");
}

TEST(CodePageConverter, RoundTripsChineseOn936) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "第" + std::to_string(i) + "行：中文文本，GBK 编码。\r\n";
  const std::string bytes = Encode(936, text);
  // The text has no "?" itself, so finding one would mean a character was lost. Trail bytes of 936
  // start at 0x40, above the code of "?", so none can be mistaken for it.
  EXPECT_EQ(bytes.find('?'), std::string::npos);
  EXPECT_EQ(Decode(936, bytes), text);
}

TEST(CodePageConverter, LongInputCrossesInternalChunks) {
  // Supplementary characters and cut-off sequences at every alignment.
  const std::string emoji_le("\x3D\xD8\x00\xDE", 4), a_le("a\0", 2), fffd_le("\xFD\xFF", 2);
  std::string text, utf16, decoded;
  // Three steps add 4 + 1 + 2 = 7 bytes of UTF-8. As 7 is odd, the characters drift through every
  // offset of any block whose size is a power of two. In UTF-16 the same steps add 8 bytes.
  for (int i = 0; i < 50000; ++i) {
    switch (i % 3) {
      case 0: text += "😀"; utf16 += emoji_le; decoded += "😀"; break;
      case 1: text += "a"; utf16 += a_le; decoded += "a"; break;
      default: text += "\xE4\xB8"; utf16 += fffd_le; decoded += "\uFFFD"; break;
    }
  }
  // Compared with == inside EXPECT_TRUE, so that a failure does not print strings of more than a
  // hundred thousand bytes.
  EXPECT_TRUE(Encode(1200, text) == utf16);
  EXPECT_TRUE(Decode(1200, utf16) == decoded);
  EXPECT_TRUE(Decode(65001, text) == decoded);
}

TEST(CodePageConverter, UsableFromManyThreads) {
  std::string gbk;
  for (int i = 0; i < 500; ++i) gbk += "\xC4\xE3\xBA\xC3 abc \x80\xFF\x81";
  std::string expected;
  // Worked out before any thread starts, and from then on only read, so the threads can share gbk
  // and expected without a lock.
  CodePageConverter::For(936).Decode(gbk, expected);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the results are read after all threads have
  // joined. The elements are int because neighbours in a vector of bool share a byte.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      int good = 0;
      for (int round = 0; round < 50; ++round) {
        std::string text;
        CodePageConverter::For(936).Decode(gbk, text);
        std::string bytes;
        // The encoded bytes are not compared. The call is there to run two encoders next to the
        // decoding: 950 on odd threads, 936 on even ones.
        CodePageConverter::For(t % 2 ? 950 : 936).Encode(text, bytes);
        good += text == expected;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 50) << t;
}

}  // namespace
}  // namespace loomfold
