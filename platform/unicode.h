// The Unicode arithmetic every transform shares: UTF-8 byte classes, the
// UTF-8 form of a code point, UTF-16 surrogates, and ASCII letter case. Header-only and free of
// anything else of ours, so that the widget kit can use it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace loomfold::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether a and b are the same but for the case of ASCII letters; every other
// byte compares as it stands, whatever the locale.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (AsciiLower(a[k]) != AsciiLower(b[k])) return false;
  }
  return true;
}

// The most UTF-8 bytes one UTF-16 unit becomes: a character of the Basic
// Multilingual Plane takes at most three, one beyond it two units and four.
inline constexpr unsigned kMaxUtf8BytesPerUtf16Unit = 3;

// The most UTF-8 bytes a text of utf16_units UTF-16 units can become.
template <typename Count>
[[nodiscard]] constexpr std::uint64_t Utf8BytesBound(Count utf16_units) noexcept {
  return static_cast<std::uint64_t>(utf16_units) * kMaxUtf8BytesPerUtf16Unit;
}

// 10xxxxxx: the second, third or fourth byte of a UTF-8 sequence.
constexpr bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

constexpr bool IsSurrogate(std::uint32_t unit) noexcept { return (unit & 0xF800) == 0xD800; }
constexpr bool IsLeadSurrogate(std::uint32_t unit) noexcept { return (unit & 0xFC00) == 0xD800; }
constexpr bool IsTrailSurrogate(std::uint32_t unit) noexcept { return (unit & 0xFC00) == 0xDC00; }

constexpr char32_t CombineSurrogates(std::uint32_t lead, std::uint32_t trail) noexcept {
  return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
}
// The two units of a code point above U+FFFF.
constexpr std::uint16_t LeadSurrogate(char32_t c) noexcept {
  return static_cast<std::uint16_t>(0xD7C0 + (c >> 10));
}
constexpr std::uint16_t TrailSurrogate(char32_t c) noexcept {
  return static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF));
}

// Writes the UTF-8 of c (at most U+10FFFF) at out, which has room for four
// bytes; returns the end of what it wrote.
inline char* EncodeUtf8(char32_t c, char* out) noexcept {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline void AppendUtf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(EncodeUtf8(c, bytes) - bytes));
}

}  // namespace loomfold::unicode
