#include "widgets/text_index.h"

#include "platform/cpu_level.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LOOMFOLD_TEXT_INDEX_X86 1
#endif

namespace loomfold {

namespace {

// One byte's units: none for a continuation byte (10xxxxxx), two for a
// four-byte lead (11110xxx and the bytes above, which no well-formed text
// holds), one for every other byte.
inline std::uint64_t UnitsOf(unsigned char byte) noexcept {
  return (static_cast<signed char>(byte) > -65 ? 1 : 0) + (byte >= 0xF0 ? 1 : 0);
}

std::uint64_t CountScalar(const unsigned char* p, std::size_t size) noexcept {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < size; ++i) units += UnitsOf(p[i]);
  return units;
}

#if LOOMFOLD_TEXT_INDEX_X86
// Each lane counts up to two per step in a byte, so a byte accumulator takes
// 127 steps before it is summed.
constexpr std::size_t kStepsPerSum = 127;

std::uint64_t CountSse2(const unsigned char* p, std::size_t size) noexcept {
  const __m128i starts = _mm_set1_epi8(-65);  // signed: above it, not a continuation
  const __m128i fours = _mm_set1_epi8(-16);   // unsigned: 0xF0 and up
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t units = 0;
  std::size_t i = 0;
  while (size - i >= 16) {
    const std::size_t steps = std::min((size - i) / 16, kStepsPerSum);
    __m128i sum = zero;
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      sum = _mm_sub_epi8(sum, _mm_cmpgt_epi8(v, starts));
      sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(_mm_max_epu8(v, fours), v));
    }
    const __m128i wide = _mm_sad_epu8(sum, zero);
    units += static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
  return units + CountScalar(p + i, size - i);
}

[[gnu::target("avx2")]] std::uint64_t CountAvx2(const unsigned char* p,
                                                std::size_t size) noexcept {
  const __m256i starts = _mm256_set1_epi8(-65);
  const __m256i fours = _mm256_set1_epi8(-16);
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t units = 0;
  std::size_t i = 0;
  while (size - i >= 32) {
    const std::size_t steps = std::min((size - i) / 32, kStepsPerSum);
    __m256i sum = zero;
    for (std::size_t k = 0; k < steps; ++k, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      sum = _mm256_sub_epi8(sum, _mm256_cmpgt_epi8(v, starts));
      sum = _mm256_sub_epi8(sum, _mm256_cmpeq_epi8(_mm256_max_epu8(v, fours), v));
    }
    const __m256i wide = _mm256_sad_epu8(sum, zero);
    units += static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 3));
  }
  return units + CountSse2(p + i, size - i);
}
#endif

}  // namespace

Utf16CountKernel FastestUtf16CountKernel() noexcept {
#if LOOMFOLD_TEXT_INDEX_X86
  // SSE2 is part of every x86-64 processor.
  return cpu::LevelInForce() >= cpu::Level::kAvx2 ? Utf16CountKernel::kAvx2
                                                  : Utf16CountKernel::kSse2;
#else
  return Utf16CountKernel::kScalar;
#endif
}

std::uint64_t CountUtf16UnitsWith(Utf16CountKernel kernel, std::string_view utf8) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
#if LOOMFOLD_TEXT_INDEX_X86
  switch (kernel) {
    case Utf16CountKernel::kAvx2:
      return CountAvx2(p, utf8.size());
    case Utf16CountKernel::kSse2:
      return CountSse2(p, utf8.size());
    case Utf16CountKernel::kScalar:
      break;
  }
#else
  static_cast<void>(kernel);
#endif
  return CountScalar(p, utf8.size());
}

std::uint64_t CountUtf16Units(std::string_view utf8) noexcept {
  return CountUtf16UnitsWith(FastestUtf16CountKernel(), utf8);
}

TextIndex TextIndex::Of(std::string_view utf8) {
  TextIndex index;
  index.Append(utf8);
  return index;
}

std::uint64_t TextIndex::Bytes() const noexcept { return nodes_[root_].sum_bytes; }
std::uint64_t TextIndex::Utf16Length() const noexcept { return nodes_[root_].sum_units; }

TextIndex::Id TextIndex::NewNode(std::uint64_t bytes, std::uint64_t units) {
  // xorshift: the priorities only need to look random to keep the tree low.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  Node node;
  node.bytes = node.sum_bytes = bytes;
  node.units = node.sum_units = units;
  node.priority = seed_;
  if (!free_.empty()) {
    const Id id = free_.back();
    free_.pop_back();
    nodes_[id] = node;
    return id;
  }
  nodes_.push_back(node);
  return static_cast<Id>(nodes_.size() - 1);
}

void TextIndex::FreeTree(Id id) {
  if (id == 0) return;
  FreeTree(nodes_[id].left);
  FreeTree(nodes_[id].right);
  nodes_[id] = Node{};
  free_.push_back(id);
}

void TextIndex::Update(Id id) noexcept {
  Node& n = nodes_[id];
  n.sum_bytes = nodes_[n.left].sum_bytes + n.bytes + nodes_[n.right].sum_bytes;
  n.sum_units = nodes_[n.left].sum_units + n.units + nodes_[n.right].sum_units;
}

TextIndex::Id TextIndex::Merge(Id a, Id b) noexcept {
  if (a == 0) return b;
  if (b == 0) return a;
  if (nodes_[a].priority > nodes_[b].priority) {
    const Id right = Merge(nodes_[a].right, b);
    nodes_[a].right = right;
    Update(a);
    return a;
  }
  const Id left = Merge(a, nodes_[b].left);
  nodes_[b].left = left;
  Update(b);
  return b;
}

void TextIndex::Split(Id id, std::uint64_t bytes, Id& a, Id& b) noexcept {
  if (id == 0) {
    a = b = 0;
    return;
  }
  const std::uint64_t left = nodes_[nodes_[id].left].sum_bytes;
  Id middle = 0;
  if (bytes >= left + nodes_[id].bytes) {
    Split(nodes_[id].right, bytes - left - nodes_[id].bytes, middle, b);
    nodes_[id].right = middle;
    a = id;
  } else {
    Split(nodes_[id].left, bytes, a, middle);
    nodes_[id].left = middle;
    b = id;
  }
  Update(id);
}

TextIndex::Id TextIndex::AppendBlocks(Id id, std::string_view text) {
  while (!text.empty()) {
    const std::string_view block = text.substr(0, kBlockBytes);
    id = Merge(id, NewNode(block.size(), CountUtf16Units(block)));
    text.remove_prefix(block.size());
  }
  return id;
}

template <std::uint64_t TextIndex::Node::*kCount, std::uint64_t TextIndex::Node::*kSum,
          std::uint64_t TextIndex::Found::*kBefore>
TextIndex::Found TextIndex::Find(std::uint64_t target) const noexcept {
  Found found;
  Id id = root_;
  while (id != 0) {
    const Node& n = nodes_[id];
    const Node& left = nodes_[n.left];
    if (target < found.*kBefore + left.*kSum) {
      id = n.left;
      continue;
    }
    found.start += left.sum_bytes;
    found.units_before += left.sum_units;
    if (target < found.*kBefore + n.*kCount) {
      found.node = id;
      return found;
    }
    found.start += n.bytes;
    found.units_before += n.units;
    id = n.right;
  }
  return found;
}

TextIndex::Found TextIndex::FindByte(std::uint64_t position) const noexcept {
  return Find<&Node::bytes, &Node::sum_bytes, &Found::start>(position);
}

TextIndex::Found TextIndex::FindUnit(std::uint64_t offset) const noexcept {
  return Find<&Node::units, &Node::sum_units, &Found::units_before>(offset);
}

void TextIndex::SetBlock(Id id, std::uint64_t start, std::uint64_t bytes,
                         std::uint64_t units) noexcept {
  // No block is empty, so a block is known by its start.
  Node& n = nodes_[id];
  const std::uint64_t left = nodes_[n.left].sum_bytes;
  if (start < left) {
    SetBlock(n.left, start, bytes, units);
  } else if (start == left) {
    n.bytes = bytes;
    n.units = units;
  } else {
    SetBlock(n.right, start - left - n.bytes, bytes, units);
  }
  Update(id);
}

void TextIndex::RemoveBlock(std::uint64_t start, std::uint64_t bytes) {
  Id before = 0;
  Id rest = 0;
  Id block = 0;
  Id after = 0;
  Split(root_, start, before, rest);
  Split(rest, bytes, block, after);
  FreeTree(block);
  root_ = Merge(before, after);
}

void TextIndex::SplitBlockAt(std::uint64_t position, const TextReader& read) {
  const Found found = FindByte(position);
  if (found.node == 0 || found.start == position) return;
  const Node n = nodes_[found.node];
  const std::uint64_t left_bytes = position - found.start;
  const std::uint64_t left_units = CountUtf16Units(read(found.start, left_bytes));
  const Id right = NewNode(n.bytes - left_bytes, n.units - left_units);
  SetBlock(root_, found.start, left_bytes, left_units);
  Id before = 0;
  Id after = 0;
  Split(root_, position, before, after);
  root_ = Merge(Merge(before, right), after);
}

void TextIndex::Append(std::string_view utf8) {
  if (utf8.empty()) return;
  if (root_ != 0) {
    const Found last = FindByte(Bytes() - 1);
    const Node n = nodes_[last.node];
    if (n.bytes < kBlockBytes) {
      const std::string_view fill = utf8.substr(0, kBlockBytes - n.bytes);
      SetBlock(root_, last.start, n.bytes + fill.size(), n.units + CountUtf16Units(fill));
      utf8.remove_prefix(fill.size());
    }
  }
  nodes_.reserve(nodes_.size() + utf8.size() / kBlockBytes + 1);
  root_ = AppendBlocks(root_, utf8);
}

void TextIndex::Clear() noexcept {
  nodes_.resize(1);
  free_.clear();
  root_ = 0;
}

void TextIndex::Insert(std::uint64_t position, std::string_view inserted, const TextReader& read) {
  if (inserted.empty()) return;
  const std::uint64_t total = Bytes();
  if (root_ == 0 || position >= total) {
    Append(inserted);
    return;
  }
  // The block the insertion grows: the one it ends, else the first.
  const Found found = FindByte(position > 0 ? position - 1 : 0);
  const Node n = nodes_[found.node];
  if (n.bytes + inserted.size() <= kMaxBlockBytes) {
    SetBlock(root_, found.start, n.bytes + inserted.size(), n.units + CountUtf16Units(inserted));
    return;
  }
  // Its own blocks, between the two halves of the block it falls in; the
  // half before it is unchanged by the insertion.
  SplitBlockAt(position, read);
  Id before = 0;
  Id after = 0;
  Split(root_, position, before, after);
  nodes_.reserve(nodes_.size() + inserted.size() / kBlockBytes + 1);
  const Id added = AppendBlocks(0, inserted);
  root_ = Merge(Merge(before, added), after);
}

void TextIndex::Erase(std::uint64_t position, std::uint64_t length, const TextReader& read) {
  const std::uint64_t total = Bytes();
  if (length == 0 || position >= total) return;
  length = std::min(length, total - position);
  const Found first = FindByte(position);
  const std::uint64_t first_end = first.start + nodes_[first.node].bytes;
  if (position + length <= first_end) {
    // Within one block, whose remaining bytes are read again.
    const std::uint64_t left = nodes_[first.node].bytes - length;
    if (left == 0) {
      RemoveBlock(first.start, length);
    } else {
      SetBlock(root_, first.start, left,
               CountUtf16Units(read(first.start, static_cast<std::size_t>(left))));
    }
    return;
  }
  const Found last = FindByte(position + length - 1);
  const std::uint64_t last_end = last.start + nodes_[last.node].bytes;
  // What the removal leaves of the first and the last block touched: the
  // first's head and the last's tail, which now follows the head.
  const std::uint64_t head = position - first.start;
  const std::uint64_t tail = last_end - position - length;
  const std::uint64_t head_units =
      head > 0 ? CountUtf16Units(read(first.start, static_cast<std::size_t>(head))) : 0;
  const std::uint64_t tail_units =
      tail > 0 ? CountUtf16Units(read(position, static_cast<std::size_t>(tail))) : 0;
  Id before = 0;
  Id rest = 0;
  Id removed = 0;
  Id after = 0;
  Split(root_, first.start, before, rest);
  Split(rest, last_end - first.start, removed, after);
  FreeTree(removed);
  Id kept = 0;
  if (head + tail <= kMaxBlockBytes) {
    if (head + tail > 0) kept = NewNode(head + tail, head_units + tail_units);
  } else {
    kept = NewNode(head, head_units);
    kept = Merge(kept, NewNode(tail, tail_units));
  }
  root_ = Merge(Merge(before, kept), after);
}

std::uint64_t TextIndex::OffsetOf(std::uint64_t position, const TextReader& read) const {
  if (position >= Bytes()) return Utf16Length();
  const Found found = FindByte(position);
  return found.units_before +
         CountUtf16Units(read(found.start, static_cast<std::size_t>(position - found.start)));
}

std::uint64_t TextIndex::PositionOf(std::uint64_t offset, const TextReader& read) const {
  if (offset >= Utf16Length()) return Bytes();
  const Found found = FindUnit(offset);
  const std::string_view block =
      read(found.start, static_cast<std::size_t>(nodes_[found.node].bytes));
  std::uint64_t units = found.units_before;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::uint64_t here = UnitsOf(static_cast<unsigned char>(block[i]));
    if (here > 0 && units + here > offset) return found.start + i;
    units += here;
  }
  return found.start + block.size();  // a reader that gave less than asked
}

}  // namespace loomfold
