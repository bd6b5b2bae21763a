// Unicode transforms that the decoders share.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace loomfold::utf {

// True when bytes are well-formed UTF-8 as Unicode defines it: no overlong
// forms, no surrogates (ED A0..BF), nothing above U+10FFFF, no sequence cut
// off at the end. Noncharacters are well-formed.
[[nodiscard]] bool IsWellFormedUtf8(std::span<const char> bytes) noexcept;

// Appends the UTF-16 code units held in bytes (two bytes a unit, first byte
// low for little-endian, high for big-endian; an odd last byte is ignored) to
// out as UTF-8. An unpaired surrogate becomes U+FFFD; U+0000 is kept.
void AppendUtf16AsUtf8(std::span<const char> bytes, bool big_endian, std::string& out);

namespace detail {
// The instruction sets the fast paths are written for, in rising order.
enum class SimdLevel { kBaseline, kSsse3, kAvx2 };

// The highest level this processor runs; decided once.
[[nodiscard]] SimdLevel SupportedSimdLevel() noexcept;

// IsWellFormedUtf8 by the path of one level, which must not exceed
// SupportedSimdLevel(): tests hold every path against a reference.
[[nodiscard]] bool IsWellFormedUtf8At(SimdLevel level, std::span<const char> bytes) noexcept;
}  // namespace detail

// Appends utf8 to out with each maximal ill-formed subpart replaced by U+FFFD,
// so that any bytes become displayable text.
void AppendRepairedUtf8(std::string_view utf8, std::string& out);

}  // namespace loomfold::utf
