// The text index against a count from the start, through random edits of a
// text of one-, two-, three- and four-byte characters and CR LF, large
// enough that edits split, empty and join blocks.
#include "widgets/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

class TextIndexTestPeer {
 public:
  // The blocks in use: the nodes but the unused first one and those freed.
  static std::size_t BlockCount(const TextIndex& index) noexcept {
    return index.nodes_.size() - 1 - index.free_.size();
  }
};

namespace {

// Each character's byte position and UTF-16 offset, decoded from the start.
struct Naive {
  std::vector<std::uint64_t> positions;  // of each character, then the end
  std::vector<std::uint64_t> offsets;
};

Naive Decode(std::string_view text) {
  Naive naive;
  naive.positions.reserve(text.size() + 1);
  naive.offsets.reserve(text.size() + 1);
  std::uint64_t offset = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    naive.positions.push_back(i);
    naive.offsets.push_back(offset);
    offset += length == 4 ? 2 : 1;
    i += length;
  }
  naive.positions.push_back(text.size());
  naive.offsets.push_back(offset);
  return naive;
}

// Reads from the text and notes the largest piece asked for.
struct Reader {
  const std::string* text;
  std::size_t* largest;
  std::string_view operator()(std::uint64_t position, std::size_t length) const {
    *largest = std::max(*largest, length);
    return std::string_view(*text).substr(position, length);
  }
};

std::string RandomText(std::mt19937& random, std::size_t characters) {
  static const char* const kPieces[] = {"a", "Z", " ", "\r\n", "é", "中", "文", "😀", "𝄞", "\t"};
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    text += kPieces[random() % std::size(kPieces)];
  }
  return text;
}

// Returns the text's decoding for the next step.
Naive ExpectSame(const TextIndex& index, const std::string& text, std::mt19937& random,
                 const char* step) {
  SCOPED_TRACE(step);
  Naive naive = Decode(text);
  EXPECT_EQ(index.Bytes(), text.size());
  EXPECT_EQ(index.Utf16Length(), naive.offsets.back());
  std::size_t largest = 0;
  const TextIndex::TextReader read = Reader{&text, &largest};
  for (int probe = 0; probe < 16; ++probe) {
    const std::size_t k = random() % naive.positions.size();
    EXPECT_EQ(index.OffsetOf(naive.positions[k], read), naive.offsets[k]) << "position " << naive.positions[k];
    EXPECT_EQ(index.PositionOf(naive.offsets[k], read), naive.positions[k]) << "offset " << naive.offsets[k];
    // Between the halves of a surrogate pair: the pair's start.
    if (k + 1 < naive.offsets.size() && naive.offsets[k + 1] == naive.offsets[k] + 2) {
      EXPECT_EQ(index.PositionOf(naive.offsets[k] + 1, read), naive.positions[k]);
    }
  }
  EXPECT_EQ(index.PositionOf(naive.offsets.back() + 5, read), text.size());
  EXPECT_EQ(index.OffsetOf(text.size() + 5, read), naive.offsets.back());
  // A query reads one block at most, whatever the text's size.
  EXPECT_LE(largest, TextIndex::kMaxBlockBytes);
  return naive;
}

TEST(TextIndexTest, MatchesACountFromTheStartThroughRandomEdits) {
  std::mt19937 random(20270102);
  std::string text = RandomText(random, 120000);  // about 280 KB: a few blocks
  TextIndex index = TextIndex::Of(text);
  Naive naive = ExpectSame(index, text, random, "built");
  for (int step = 0; step < 200 && !HasFailure(); ++step) {
    const std::size_t at = naive.positions[random() % naive.positions.size()];
    std::size_t largest = 0;
    const TextIndex::TextReader read = Reader{&text, &largest};
    const auto kind = static_cast<unsigned>(random() % 10);
    // Insertions, more of them while the text is short.
    if (kind < (text.size() < 300000 ? 6u : 4u) || text.empty()) {
      // Mostly a few characters, sometimes more than a block holds.
      const std::size_t characters = kind == 0 ? 30000 + random() % 60000 : 1 + random() % 20;
      const std::string inserted = RandomText(random, characters);
      text.insert(at, inserted);
      index.Insert(at, inserted, read);
    } else {
      const std::size_t first = std::lower_bound(naive.positions.begin(), naive.positions.end(), at) -
                                naive.positions.begin();
      const std::size_t span = kind == 9 ? random() % 80000 : 1 + random() % 30;
      const std::size_t last = std::min(first + span, naive.positions.size() - 1);
      const std::size_t length = naive.positions[last] - at;
      text.erase(at, length);
      index.Erase(at, length, read);
    }
    // An edit reads at most two blocks besides what it inserts.
    ASSERT_LE(largest, 2 * TextIndex::kMaxBlockBytes) << "step " << step;
    naive = ExpectSame(index, text, random, ("step " + std::to_string(step)).c_str());
  }
  // Everything removed, then typed again.
  std::size_t largest = 0;
  const std::size_t length = text.size();
  text.clear();
  index.Erase(0, length, Reader{&text, &largest});
  EXPECT_EQ(index.Bytes(), 0u);
  EXPECT_EQ(index.Utf16Length(), 0u);
  EXPECT_EQ(TextIndexTestPeer::BlockCount(index), 0u);
  for (const char* key : {"x", "😀", "\r\n", "中", "é"}) {
    const Naive typed = Decode(text);  // after the first character, if any
    const std::size_t at = typed.positions[std::min<std::size_t>(1, typed.positions.size() - 1)];
    text.insert(at, key);
    index.Insert(at, key, Reader{&text, &largest});
  }
  ExpectSame(index, text, random, "typed again");
}

TEST(TextIndexTest, AppendedPiecesGiveTheIndexOfTheWhole) {
  std::mt19937 random(7);
  const std::string text = RandomText(random, 200000);
  TextIndex pieces;
  // Pieces that end inside characters, small and larger than a block.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t size = std::min<std::size_t>(text.size() - at, 1 + random() % 150000);
    pieces.Append(std::string_view(text).substr(at, size));
    at += size;
  }
  ExpectSame(pieces, text, random, "appended");
  const TextIndex whole = TextIndex::Of(text);
  EXPECT_EQ(pieces.Utf16Length(), whole.Utf16Length());
}

TEST(TextIndexTest, EveryInstructionLevelCountsAlike) {
  std::mt19937 random(11);
  // Any bytes, ill-formed ones too, at every length and alignment around the
  // vector widths.
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::uint64_t expected = 0;
  std::vector<std::uint64_t> prefix{0};
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    expected += (b < 0x80 || b >= 0xC0 ? 1 : 0) + (b >= 0xF0 ? 1 : 0);
    prefix.push_back(expected);
  }
  for (const Utf16CountKernel kernel :
       {Utf16CountKernel::kScalar, Utf16CountKernel::kSse2, Utf16CountKernel::kAvx2}) {
    if (kernel > FastestUtf16CountKernel()) continue;
    for (std::size_t start = 0; start < 40; ++start) {
      for (const std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 4063, 4064, 4065, 4900}) {
        ASSERT_EQ(CountUtf16UnitsWith(kernel, std::string_view(bytes).substr(start, size)),
                  prefix[start + size] - prefix[start])
            << "kernel " << static_cast<int>(kernel) << " start " << start << " size " << size;
      }
    }
  }
  // A long run of four-byte leads, beyond what one byte counter takes.
  const std::string leads(100000, '\xF0');
  EXPECT_EQ(CountUtf16Units(leads), 200000u);
  const std::string ascii(100000, 'x');
  EXPECT_EQ(CountUtf16Units(ascii), 100000u);
}

}  // namespace
}  // namespace loomfold
