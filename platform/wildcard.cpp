#include "platform/wildcard.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/unicode.h"

namespace loomfold {

namespace {

// Length of the character at s[i]: a well-formed UTF-8 sequence, or else one byte.
std::size_t UnitLength(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  if (p[i] < 0x80) return 1;
  auto j = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, j, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 1 : static_cast<std::size_t>(j) - i;
}

// The matcher for any pattern, character by character, with backtracking to
// the last "*".
bool MatchCharacters(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t name_len = UnitLength(name, n);
      if (pattern[p] == '?') {
        ++p;
        n += name_len;
        continue;
      }
      const std::size_t pattern_len = UnitLength(pattern, p);
      if (unicode::EqualsIgnoringAsciiCase(pattern.substr(p, pattern_len), name.substr(n, name_len))) {
        p += pattern_len;
        n += name_len;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last "*" take one more character and try again.
    star_n += UnitLength(name, star_n);
    n = star_n;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The literal tail of a pattern made of "*" and then ASCII characters other
// than "*" and "?", like the "*.txt" of every merge; nothing for any other pattern.
std::optional<std::string_view> StarThenAsciiTail(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '*') return std::nullopt;
  const std::string_view tail =
      pattern.substr(std::min(pattern.find_first_not_of('*'), pattern.size()));
  for (const char c : tail) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '*' || c == '?') return std::nullopt;
  }
  return tail;
}

// Such a pattern matches exactly the names that end with its tail, ASCII case
// ignored. MatchCharacters would agree: a name byte equal to an ASCII one is
// ASCII and so one character of its own, and the tail starts on a character
// boundary of the name because an ASCII byte never continues a UTF-8 sequence.
bool EndsWithIgnoringAsciiCase(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  return unicode::EqualsIgnoringAsciiCase(name.substr(name.size() - tail.size()), tail);
}
}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (const auto tail = StarThenAsciiTail(pattern)) return EndsWithIgnoringAsciiCase(name, *tail);
  return MatchCharacters(pattern, name);
}

}  // namespace loomfold
