#include "app/text_encoding_captions.h"

#include <gtest/gtest.h>

#include <iterator>

namespace loomfold {
namespace {

TEST(TextEncodingChoiceTest, Captions) {
  struct Row {
    TextEncodingChoice choice;
    const char* caption_936;
    const char* caption_1252;
    const char* short_936;
    const char* short_1252;
  };
  const Row rows[] = {
      {TextEncodingChoice::kSystemCodePage, "系统代码页 (GBK, 936)",
       "系统代码页 (Windows-1252, 1252)", "系统 (GBK)", "系统 (CP1252)"},
      {TextEncodingChoice::kUtf8, "UTF-8 (65001)", "UTF-8 (65001)", "UTF-8", "UTF-8"},
      {TextEncodingChoice::kAuto, "自动识别 (UTF-8 或 GBK, 936)",
       "自动识别 (UTF-8 或 Windows-1252, 1252)", "自动识别", "自动识别"},
      {TextEncodingChoice::kGb18030, "GB18030 (54936)", "GB18030 (54936)", "GB18030", "GB18030"},
  };
  ASSERT_EQ(TextEncodingChoices().size(), std::size(rows));
  for (const Row& row : rows) {
    EXPECT_EQ(TextEncodingCaption(row.choice, 936), row.caption_936);
    EXPECT_EQ(TextEncodingCaption(row.choice, 1252), row.caption_1252);
    EXPECT_EQ(TextEncodingShortCaption(row.choice, 936), row.short_936);
    EXPECT_EQ(TextEncodingShortCaption(row.choice, 1252), row.short_1252);
  }
  // The system's code page by a short name where Windows has one.
  EXPECT_EQ(TextEncodingShortCaption(TextEncodingChoice::kSystemCodePage, 950), "系统 (Big5)");
}

}  // namespace
}  // namespace loomfold
