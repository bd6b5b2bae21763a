#include "platform/name_order.h"

#include "platform/internal/name_keys.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace loomfold {

namespace name_keys {

namespace {

// Puts the UTF-16 units of c, each upper-cased on its own with u_toupper
// (surrogates left alone), as the sort keys hold them.
template <typename Put>
void PutUpperCasedUnits(UChar32 c, const Put& put) {
  if (c < 0x80) {  // u_toupper changes no ASCII unit but a-z
    put(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  } else if (c <= 0xFFFF) {
    put(U16_IS_SURROGATE(c) ? c : u_toupper(c));
  } else {
    put(U16_LEAD(c));
    put(U16_TRAIL(c));
  }
}

}  // namespace

bool AppendKey(std::string_view name, std::string& key) {
  const std::size_t start = key.size();
  key.resize(start + 2 * name.size());  // never more UTF-16 units than UTF-8 bytes
  char* out = key.data() + start;
  const auto put = [&out](UChar32 unit) {
    *out++ = static_cast<char>(unit >> 8);
    *out++ = static_cast<char>(unit & 0xFF);
  };
  bool well_formed = true;
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    if (p[i] < 0x80) {  // u_toupper changes no ASCII unit but a-z
      const uint8_t c = p[i++];
      put(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      well_formed = false;
      c = 0xFFFD;
    }
    PutUpperCasedUnits(c, put);
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
  return well_formed;
}

void AppendNaturalKey(std::string_view name, std::string& key) {
  const std::size_t start = key.size();
  // A name byte gives at most three units: a one-digit run, or one unit.
  key.resize(start + 6 * name.size());
  char* out = key.data() + start;
  const auto put = [&out](UChar32 unit) {
    *out++ = static_cast<char>(unit >> 8);
    *out++ = static_cast<char>(unit & 0xFF);
  };
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  // The value of the digit at at and its bytes (an ASCII digit, or U+FF10 to
  // U+FF19 as EF BC 90 to EF BC 99); -1 for none.
  const auto digit_at = [p, length](int32_t at, int32_t& bytes) {
    if (at >= length) return -1;
    if (static_cast<unsigned>(p[at] - '0') < 10) {
      bytes = 1;
      return p[at] - '0';
    }
    if (p[at] == 0xEF && at + 2 < length && p[at + 1] == 0xBC &&
        static_cast<unsigned>(p[at + 2] - 0x90) < 10) {
      bytes = 3;
      return p[at + 2] - 0x90;
    }
    return -1;
  };
  int32_t i = 0;
  int32_t bytes = 0;
  while (i < length) {
    if (digit_at(i, bytes) < 0) {
      if (p[i] < 0x80) {
        PutUpperCasedUnits(p[i++], put);
      } else {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        PutUpperCasedUnits(c < 0 ? 0xFFFD : c, put);
      }
      continue;
    }
    // A run: its leading zeros left out, then its count and its digits.
    while (digit_at(i, bytes) == 0) i += bytes;
    put('0');
    char* const count_at = out;
    out += 4;
    std::uint32_t count = 0;
    for (int digit; (digit = digit_at(i, bytes)) >= 0; i += bytes, ++count) put('0' + digit);
    char* const after = out;
    out = count_at;
    put(static_cast<UChar32>(count >> 16));
    put(static_cast<UChar32>(count & 0xFFFF));
    out = after;
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
}

}  // namespace name_keys

bool NtfsNameLess(std::string_view a, std::string_view b) {
  std::string key_a, key_b;
  const bool well_formed_a = name_keys::AppendKey(a, key_a);
  const bool well_formed_b = name_keys::AppendKey(b, key_b);
  return name_keys::KeyedLess({key_a, well_formed_a, a}, {key_b, well_formed_b, b});
}

bool NaturalNameLess(std::string_view a, std::string_view b) {
  std::string key_a, key_b;
  name_keys::AppendNaturalKey(a, key_a);
  name_keys::AppendNaturalKey(b, key_b);
  return name_keys::NaturalKeyedLess({key_a, true, a}, {key_b, true, b});
}

}  // namespace loomfold
