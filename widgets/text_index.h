// Where UTF-8 byte positions and UTF-16 offsets meet, for a text of
// gigabytes. The accessibility bus counts in UTF-16 units (as a QString
// does) while the editor counts bytes; converting by counting from the start
// costs seconds on such a text, so the index keeps the counts of blocks of
// the text in a balanced tree. A query walks the tree and then reads at most
// one block; an edit adjusts the counts on one path, reading at most a block
// or two besides the inserted bytes.
//
// The index holds no text. Where it needs bytes it does not keep (a query
// inside a block, an edit that splits one), it asks a TextReader for them:
// the text as it is now, that is, after the edit being reported.
//
// A TextIndex is a plain value with no shared state: one thread at a time
// uses it. A worker may build one with Append while it fills a document,
// and hand it over to the window's thread (AdoptTextIndex).
//
// Units are counted per byte: a byte that starts a character counts one, a
// four-byte lead (a character outside the BMP, a surrogate pair) two, a
// continuation byte none. For well-formed UTF-8 that is exactly the length
// of the QString, and it adds up over any split of the bytes, so blocks may
// end inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace loomfold {

// The UTF-16 units of the UTF-8 bytes, as above.
[[nodiscard]] std::uint64_t CountUtf16Units(std::string_view utf8) noexcept;

// The loops that count them, by the widest vector each uses. CountUtf16Units
// takes the fastest one of the CPU level in force (platform/cpu_level.h);
// the others give the same counts.
enum class Utf16CountKernel { kScalar, kSse2, kAvx2 };
[[nodiscard]] Utf16CountKernel FastestUtf16CountKernel() noexcept;
// Counts with the given kernel, which must not be above the fastest.
[[nodiscard]] std::uint64_t CountUtf16UnitsWith(Utf16CountKernel kernel,
                                                std::string_view utf8) noexcept;

class TextIndex {
 public:
  // Returns the length bytes of the text at position (exactly those bytes).
  using TextReader = std::function<std::string_view(std::uint64_t position, std::size_t length)>;

  // Bytes a block is made with; an insertion may grow one to twice as much
  // before it is split.
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
  static constexpr std::size_t kMaxBlockBytes = 2 * kBlockBytes;

  TextIndex() = default;

  // The index of a whole text.
  [[nodiscard]] static TextIndex Of(std::string_view utf8);

  // The text grew by utf8 at its end.
  void Append(std::string_view utf8);
  // The text was emptied.
  void Clear() noexcept;

  // inserted, the bytes now at position, were inserted there. read gives
  // the text as it is after the insertion.
  void Insert(std::uint64_t position, std::string_view inserted, const TextReader& read);
  // length bytes at position were removed. read gives the text as it is
  // after the removal.
  void Erase(std::uint64_t position, std::uint64_t length, const TextReader& read);

  [[nodiscard]] std::uint64_t Bytes() const noexcept;
  [[nodiscard]] std::uint64_t Utf16Length() const noexcept;
  // The UTF-16 offset of a byte position (the end's for one past it).
  [[nodiscard]] std::uint64_t OffsetOf(std::uint64_t position, const TextReader& read) const;
  // The byte position of the character that holds the unit at offset (for
  // an offset between the two halves of a surrogate pair, the pair's start);
  // Bytes() for an offset at or past the end.
  [[nodiscard]] std::uint64_t PositionOf(std::uint64_t offset, const TextReader& read) const;

 private:
  friend class TextIndexTestPeer;

  using Id = std::uint32_t;  // 0 is no node
  struct Node {
    std::uint64_t bytes = 0;
    std::uint64_t units = 0;
    std::uint64_t sum_bytes = 0;  // of the subtree
    std::uint64_t sum_units = 0;
    Id left = 0;
    Id right = 0;
    std::uint32_t priority = 0;
  };
  // Where a byte position falls: the block, its first byte and the units
  // before it.
  struct Found {
    Id node = 0;
    std::uint64_t start = 0;
    std::uint64_t units_before = 0;
  };

  Id NewNode(std::uint64_t bytes, std::uint64_t units);
  void FreeTree(Id id);
  void Update(Id id) noexcept;
  Id Merge(Id a, Id b) noexcept;
  // a: the blocks within the first bytes bytes (a block boundary must lie there).
  void Split(Id id, std::uint64_t bytes, Id& a, Id& b) noexcept;
  // Blocks of text appended to the tree id.
  Id AppendBlocks(Id id, std::string_view text);
  // The block holding the target-th byte or unit: kCount and kSum are the
  // node's count of that kind and its subtree's, kBefore the count of that
  // kind before the block.
  template <std::uint64_t Node::*kCount, std::uint64_t Node::*kSum, std::uint64_t Found::*kBefore>
  [[nodiscard]] Found Find(std::uint64_t target) const noexcept;
  // The block holding the byte at position (< Bytes()).
  [[nodiscard]] Found FindByte(std::uint64_t position) const noexcept;
  // The block holding the unit at offset (< Utf16Length()).
  [[nodiscard]] Found FindUnit(std::uint64_t offset) const noexcept;
  // Changes one block's counts, found by its start, and the sums above it.
  void SetBlock(Id id, std::uint64_t start, std::uint64_t bytes, std::uint64_t units) noexcept;
  // Removes the block that starts at start and holds bytes bytes.
  void RemoveBlock(std::uint64_t start, std::uint64_t bytes);
  // Makes a block boundary at position, reading the left part's bytes.
  void SplitBlockAt(std::uint64_t position, const TextReader& read);

  std::vector<Node> nodes_{Node{}};
  std::vector<Id> free_;
  Id root_ = 0;
  std::uint32_t seed_ = 0x9E3779B9u;
};

}  // namespace loomfold
