#include "platform/bom.h"

#include <gtest/gtest.h>

#include <string>

namespace loomfold {
namespace {

TEST(Bom, DetectTestsUtf8ThenUtf16LEThenUtf16BE) {
  struct Case {
    std::string bytes;
    bom::Mark mark;
    std::size_t mark_size;
  };
  const Case cases[] = {
      {"", bom::Mark::kNone, 0},
      {"\xEF", bom::Mark::kNone, 0},
      {"\xEF\xBB", bom::Mark::kNone, 0},
      {"\xEF\xBB\xBF", bom::Mark::kUtf8, 3},
      {"\xEF\xBB\xBF\xFF\xFE", bom::Mark::kUtf8, 3},
      {"\xFF", bom::Mark::kNone, 0},
      {"\xFF\xFE", bom::Mark::kUtf16LE, 2},
      {"\xFF\xFE\xFE\xFF", bom::Mark::kUtf16LE, 2},
      {"\xFE\xFF", bom::Mark::kUtf16BE, 2},
      {"\xFE\xFF\xFF\xFE", bom::Mark::kUtf16BE, 2},
      {"\xBB\xBF", bom::Mark::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const bom::Mark found = bom::Detect({c.bytes.data(), c.bytes.size()});
    EXPECT_EQ(found, c.mark);
    EXPECT_EQ(bom::Bytes(found).size(), c.mark_size);
  }
}

}  // namespace
}  // namespace loomfold
