#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/codepage.h"

namespace loomfold {
namespace {

std::string Decoded(const CodePageConverter& converter, std::string_view bytes) {
  std::string out;
  converter.Decode({bytes.data(), bytes.size()}, out);
  return out;
}

TEST(TextEncodingChoiceTest, Utf8DecodesIllFormedSequencesAsReplacementsAndWritesAMark) {
  const CodePageConverter& utf8 = ConverterForChoice(TextEncodingChoice::kUtf8, 936);
  EXPECT_EQ(utf8.code_page(), 65001u);
  EXPECT_EQ(utf8.Preamble(), "\xEF\xBB\xBF");
  // Each maximal ill-formed subpart is one U+FFFD: nothing dropped, nothing fails.
  EXPECT_EQ(Decoded(utf8, "a\xFF" "b\xE4\xB8" "c\xED\xA0\x80"),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextEncodingChoiceTest, AutoDecidesForTheWholeInputAndEncodesAsUtf8) {
  const CodePageConverter& detecting = ConverterForChoice(TextEncodingChoice::kAuto, 936);
  ASSERT_NE(detecting.fallback(), nullptr);
  EXPECT_EQ(detecting.fallback()->code_page(), 936u);
  EXPECT_EQ(detecting.Preamble(), "\xEF\xBB\xBF");
  EXPECT_EQ(Decoded(detecting, "\xE4\xB8\xAD"), "中");
  // One GBK character among UTF-8 makes all of it GBK.
  EXPECT_EQ(Decoded(detecting, "\xE4\xB8\xAD\xD6\xD0"), Decoded(CodePageConverter::For(936), "\xE4\xB8\xAD\xD6\xD0"));
  std::string encoded;
  detecting.Encode("中ß😀", encoded);
  EXPECT_EQ(encoded, "中ß😀");
  EXPECT_EQ(CodePageConverter::For(936).fallback(), nullptr);
  EXPECT_THROW((void)CodePageConverter::Utf8Else(65001), std::invalid_argument);
  EXPECT_THROW((void)CodePageConverter::Utf8Else(1200), std::invalid_argument);
}

TEST(TextEncodingChoiceTest, SystemIsTheCodePageItself) {
  EXPECT_EQ(&ConverterForChoice(TextEncodingChoice::kSystemCodePage, 936), &CodePageConverter::For(936));
  EXPECT_EQ(&ConverterForChoice(TextEncodingChoice::kSystemCodePage), &CodePageConverter::Ansi());
}

TEST(TextEncodingChoiceTest, Names) {
  struct Row {
    TextEncodingChoice choice;
    const char* name;
  };
  const Row rows[] = {
      {TextEncodingChoice::kSystemCodePage, "system"},
      {TextEncodingChoice::kUtf8, "utf-8"},
      {TextEncodingChoice::kAuto, "auto"},
      {TextEncodingChoice::kGb18030, "gb18030"},
  };
  ASSERT_EQ(TextEncodingChoices().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(TextEncodingChoices()[i], row.choice);
    EXPECT_EQ(TextEncodingName(row.choice), row.name);
    EXPECT_EQ(ParseTextEncodingName(row.name), row.choice);
  }
  EXPECT_EQ(ParseTextEncodingName("GB18030"), TextEncodingChoice::kGb18030);
  EXPECT_EQ(&ConverterForChoice(TextEncodingChoice::kGb18030, 1252),
            &CodePageConverter::For(54936));
  EXPECT_EQ(ParseTextEncodingName("UTF8"), TextEncodingChoice::kUtf8);
  EXPECT_EQ(ParseTextEncodingName("Auto"), TextEncodingChoice::kAuto);
  EXPECT_EQ(ParseTextEncodingName("gbk"), std::nullopt);
  EXPECT_EQ(ParseTextEncodingName(""), std::nullopt);
  EXPECT_EQ(CodePageName(950), "Big5");
  EXPECT_EQ(CodePageName(932), "Shift_JIS");
}

}  // namespace
}  // namespace loomfold
