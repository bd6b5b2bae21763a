#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace loomfold {
namespace {

TEST(SystemErrorText, IsTheSystemTextWithoutTrailingPunctuation) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(EISDIR), "Is a directory");
  EXPECT_EQ(SystemErrorText(ENOSPC), "No space left on device");
}

// The range runs past the errno values Linux defines, so the text for an unknown number must keep
// the same rule.
TEST(SystemErrorText, NeverEndsInSpaceFullStopOrControlCharacter) {
  for (int errnum = 0; errnum < 200; ++errnum) {
    SCOPED_TRACE(errnum);
    const std::string text = SystemErrorText(errnum);
    ASSERT_FALSE(text.empty());
    // A plain char may be signed, and a last byte such as 0xC3 would then be negative and fail the
    // 0x20 check.
    const auto last = static_cast<unsigned char>(text.back());
    EXPECT_NE(last, ' ');
    EXPECT_NE(last, '.');
    EXPECT_GE(last, 0x20);
    EXPECT_NE(last, 0x7F);
  }
}

TEST(Errors, MessagesAreExact) {
  struct Row {
    const char* name;
    std::string what;
    std::string expected;
  };
  const Row rows[] = {
      {"open", FileOpenError("/data/a.txt", ENOENT).what(),
       "Cannot open file \"/data/a.txt\". No such file or directory"},
      {"create", FileCreateError("/data/out.txt", EACCES).what(),
       "Cannot create file \"/data/out.txt\". Permission denied"},
      {"open, non-UTF-8 path", FileOpenError("/d/\xB9\xFA.txt", EISDIR).what(),
       "Cannot open file \"/d/\xEF\xBF\xBD\xEF\xBF\xBD.txt\". Is a directory"},
      {"read", ReadError(EIO).what(), "Stream read error"},
      {"write", WriteError(ENOSPC).what(), "Stream write error"},
      {"range", RangeError().what(), "Range check error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.what, row.expected);
  }
}

TEST(Errors, KeepTheErrorCodeAndShareOneBase) {
  FileOpenError open("/x", ENOENT);
  FileCreateError create("/x", ENOSPC);
  ReadError read(EIO);
  WriteError write(EFBIG);
  EXPECT_EQ(open.error_code(), ENOENT);
  EXPECT_EQ(create.error_code(), ENOSPC);
  EXPECT_EQ(read.error_code(), EIO);
  EXPECT_EQ(write.error_code(), EFBIG);
  EXPECT_EQ(ReadError(0).error_code(), 0);
  const Exception* as_base[] = {&open, &create, &read, &write};
  for (const Exception* e : as_base) EXPECT_NE(dynamic_cast<const StreamError*>(e), nullptr);
  try {
    throw RangeError();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
}

TEST(DisplayPath, ReplacesEachIllFormedSequence) {
  struct Row {
    const char* name;
    std::string native;
    std::string display;
  };
  // In CE C4 BC FE, CE lacks its continuation byte, C4 BC is a valid pair and stays, and FE cannot
  // occur in UTF-8. A cut-off E6 96 gives one replacement, but ED A0 80 gives three, since A0 may
  // not follow ED.
  const Row rows[] = {
      {"ascii", "/data/a.txt", "/data/a.txt"},
      {"utf-8 passes", "/数据/文件.txt", "/数据/文件.txt"},
      {"gbk bytes", "\xD6\xD0\xCE\xC4", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"gbk bytes that hold a UTF-8 pair", "\xCE\xC4\xBC\xFE", "\xEF\xBF\xBD\xC4\xBC\xEF\xBF\xBD"},
      {"cut off at the end", "a\xE6\x96", "a\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DisplayPath(row.native), row.display);
  }
}

}  // namespace
}  // namespace loomfold
