// The sort keys behind NtfsNameLess and NaturalNameLess, for the listing,
// which keeps each name's key beside it and compares keys as bytes.
#pragma once

#include "platform/name_order.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace loomfold::name_keys {

// The sort key of a name: its UTF-16 units, each upper-cased on its own with
// u_toupper (surrogates left alone), an ill-formed sequence (as U8_NEXT reads
// it) counting as U+FFFD. Each unit is appended big-endian in two bytes, so
// that comparing two keys as bytes compares their units one by one. Returns
// whether the name is well-formed UTF-8.
bool AppendKey(std::string_view name, std::string& key);

// The key of NaturalNameLess: AppendKey's units, but each run of digits
// becomes the unit of "0", the count of its digits without leading zeros in
// two units (high half first), and those digits as the units of "0" to "9".
// Comparing two keys as bytes then compares runs by value wherever the keys
// agree so far, since keys that agree up to a point are at the same place in
// their structure there.
void AppendNaturalKey(std::string_view name, std::string& key);

// A name with its key, both viewed in storage that outlives the comparison.
struct KeyedName {
  std::string_view key;
  bool well_formed;
  std::string_view name;
};

// The order of NtfsNameLess.
inline bool KeyedLess(const KeyedName& a, const KeyedName& b) {
  if (const int c = a.key.compare(b.key); c != 0) return c < 0;
  if (a.well_formed != b.well_formed) return a.well_formed;
  return a.name < b.name;
}

// The order of NaturalNameLess, on natural keys.
inline bool NaturalKeyedLess(const KeyedName& a, const KeyedName& b) {
  if (const int c = a.key.compare(b.key); c != 0) return c < 0;
  return NtfsNameLess(a.name, b.name);
}

// A key's first eight units, zero-padded, as two numbers. Where two heads
// differ they order their keys as KeyedLess does (a key that ends within its
// head has zeros where the other has units, and is a prefix of it); equal
// heads leave the decision to KeyedLess.
struct KeyHead {
  std::uint64_t high;
  std::uint64_t low;

  explicit KeyHead(std::string_view key) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), sizeof bytes));
    high = BigEndian64(bytes);
    low = BigEndian64(bytes + 8);
  }
  friend auto operator<=>(const KeyHead&, const KeyHead&) = default;

 private:
  static std::uint64_t BigEndian64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | bytes[k];
    return value;
  }
};

}  // namespace loomfold::name_keys
