// Byte-order marks: which mark a buffer starts with, and the bytes of each.
#pragma once

#include <cstring>
#include <span>
#include <string_view>

namespace loomfold::bom {

enum class Mark { kNone, kUtf8, kUtf16LE, kUtf16BE };

// EF BB BF, FF FE, FE FF; empty for kNone.
constexpr std::string_view Bytes(Mark mark) noexcept {
  // In the order of Mark.
  constexpr std::string_view kBytes[] = {{}, "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  static_assert(static_cast<int>(Mark::kUtf16BE) == 3);
  return kBytes[static_cast<int>(mark)];
}

// The mark bytes start with, tested in the order UTF-8, UTF-16LE, UTF-16BE.
inline Mark Detect(std::span<const char> bytes) noexcept {
  for (const Mark mark : {Mark::kUtf8, Mark::kUtf16LE, Mark::kUtf16BE}) {
    const std::string_view b = Bytes(mark);
    if (bytes.size() >= b.size() && std::memcmp(bytes.data(), b.data(), b.size()) == 0) return mark;
  }
  return Mark::kNone;
}

}  // namespace loomfold::bom
