// A text that comes in pieces (EncodeStream): its bytes are those of the
// whole text encoded, whatever the pieces and whatever is taken back, and a
// sink that refuses or cannot take back stops it.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output/encode_ahead.h"
#include "platform/codepage.h"

namespace {

using loomfold::CodePageConverter;
using loomfold::kSavePieceBytes;

// The bytes in memory; refuses writes past limit, and takes back only when
// it may.
class MemorySink final : public loomfold::ContentSink {
 public:
  bool Write(std::span<const char> piece) override {
    if (bytes.size() + piece.size() > limit) return false;
    bytes.append(piece.data(), piece.size());
    return true;
  }
  bool TakeBack(std::uint64_t size) override {
    if (!can_take_back || size > bytes.size()) return false;
    bytes.resize(size);
    return true;
  }
  std::string bytes;
  std::size_t limit = SIZE_MAX;
  bool can_take_back = true;
};

std::string Text(std::size_t size, int seed) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "第" + std::to_string(i * seed) + "行，ß€ line\r\n";
  text.resize(size);
  // Whole characters only: cut back to the start of the last one.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

// One step: append a text of size bytes, or take back to the end of the
// append that many steps before (0: the start).
struct Step {
  bool append;
  std::size_t size_or_back;
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

TEST(EncodeStream, GivesTheBytesOfTheFinalTextEncodedWhole) {
  const std::size_t piece = kSavePieceBytes;
  const std::vector<Script> scripts = {
      {"small appends", {{true, 10}, {true, 3000}, {true, 1}}},
      {"appends across pieces", {{true, piece - 1}, {true, 7}, {true, 3 * piece + 5}, {true, 100}}},
      {"a small file taken back", {{true, 5000}, {true, 300}, {false, 1}, {true, 40}}},
      {"a large file taken back", {{true, 5000}, {true, 3 * piece}, {false, 1}, {true, 40}}},
      {"taken back to the start", {{true, 2 * piece}, {false, 0}, {true, piece + 3}}},
      {"taken back twice to one place",
       {{true, piece / 2}, {true, piece}, {false, 1}, {true, piece}, {false, 1}, {true, 9}}},
  };
  for (const unsigned code_page : {65001u, 936u, 54936u, 1200u}) {
    const CodePageConverter& converter = CodePageConverter::For(code_page);
    for (const Script& script : scripts) {
      SCOPED_TRACE(std::string(script.name) + " in " + std::to_string(code_page));
      MemorySink sink;
      sink.bytes = "PRE";
      std::string text;
      std::vector<std::size_t> ends = {0};
      {
        loomfold::EncodeStream stream(converter, sink, 3);
        int seed = 1;
        for (const Step& step : script.steps) {
          if (step.append) {
            const std::string added = Text(step.size_or_back, seed++);
            ASSERT_TRUE(stream.Append(added));
            text += added;
            ends.push_back(text.size());
          } else {
            ends.resize(ends.size() - step.size_or_back);
            if (step.size_or_back == 0) ends = {0};
            ASSERT_TRUE(stream.TakeBack(ends.back()));
            text.resize(ends.back());
          }
        }
        ASSERT_TRUE(stream.Flush());
      }
      std::string expected = "PRE";
      converter.Encode(text, expected);
      EXPECT_TRUE(sink.bytes == expected) << sink.bytes.size() << " bytes, not " << expected.size();
    }
  }
}

TEST(EncodeStream, TakesBackOnlyToTheEndOfAnAppend) {
  MemorySink sink;
  loomfold::EncodeStream stream(CodePageConverter::For(936), sink, 0);
  ASSERT_TRUE(stream.Append(Text(3 * kSavePieceBytes, 1)));
  EXPECT_FALSE(stream.TakeBack(kSavePieceBytes));
  EXPECT_FALSE(stream.TakeBack(7));
  EXPECT_TRUE(stream.TakeBack(0));
}

TEST(EncodeStream, ASinkThatCannotTakeBackOrRefusesStopsIt) {
  MemorySink pipe;
  pipe.can_take_back = false;
  {
    loomfold::EncodeStream stream(CodePageConverter::For(936), pipe, 0);
    ASSERT_TRUE(stream.Append(Text(100, 1)));
    ASSERT_TRUE(stream.Append(Text(3 * kSavePieceBytes, 2)));
    EXPECT_FALSE(stream.TakeBack(100));
  }
  MemorySink full;
  full.limit = kSavePieceBytes;
  loomfold::EncodeStream stream(CodePageConverter::For(936), full, 0);
  bool refused = false;
  for (int i = 0; i < 40 && !refused; ++i) refused = !stream.Append(Text(kSavePieceBytes, i));
  EXPECT_TRUE(refused || !stream.Flush());
  EXPECT_LE(full.bytes.size(), kSavePieceBytes);
}

}  // namespace
