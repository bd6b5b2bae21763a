// Where UTF-8 and UTF-16 bytes become characters (and back): checking,
// repairing and transcoding. Code-page bytes are platform/codepage.h.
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

// Appends utf8 to out as UTF-16 (two bytes a unit, in the given order); each
// maximal ill-formed subpart becomes U+FFFD.
void AppendUtf8AsUtf16(std::string_view utf8, bool big_endian, std::string& out);

// Appends utf8 to out with each maximal ill-formed subpart replaced by U+FFFD,
// so that any bytes become displayable text.
void AppendRepairedUtf8(std::string_view utf8, std::string& out);

// Where a long text may be cut so that its two parts, decoded one after the
// other, give what the whole gives: before the start of its last character
// (UTF-8: the last byte that is no continuation byte; UTF-16: the last code
// unit, and a high surrogate before it), so that at least one character is
// left behind. 0 where there is no such place.
[[nodiscard]] std::size_t Utf8CutBeforeLast(std::span<const char> bytes) noexcept;
[[nodiscard]] std::size_t Utf16CutBeforeLast(std::span<const char> bytes, bool big_endian) noexcept;

}  // namespace loomfold::utf
