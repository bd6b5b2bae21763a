#include "platform/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>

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

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool UnitsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (AsciiLower(a[k]) != AsciiLower(b[k])) return false;
  }
  return true;
}

// The sort key of a name: its UTF-16 units, each upper-cased on its own.
struct NameKey {
  std::u16string units;
  bool well_formed = true;
};

NameKey MakeKey(std::string_view name) {
  NameKey key;
  key.units.reserve(name.size());
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      key.well_formed = false;
      c = 0xFFFD;
    }
    if (c <= 0xFFFF) {
      const auto unit = static_cast<char16_t>(c);
      key.units.push_back(U16_IS_SURROGATE(unit) ? unit : static_cast<char16_t>(u_toupper(unit)));
    } else {
      key.units.push_back(static_cast<char16_t>(U16_LEAD(c)));
      key.units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return key;
}

bool KeyLess(const NameKey& ka, std::string_view a, const NameKey& kb, std::string_view b) {
  if (ka.units != kb.units) return ka.units < kb.units;
  if (ka.well_formed != kb.well_formed) return ka.well_formed;
  return a < b;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

bool IsDirectory(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return true;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return false;
  }
  // Follows a symbolic link; a broken one is no directory.
  struct stat st;
  return fstatat(dir_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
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
      if (UnitsEqual(pattern.substr(p, pattern_len), name.substr(n, name_len))) {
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

bool NtfsNameLess(std::string_view a, std::string_view b) {
  return KeyLess(MakeKey(a), a, MakeKey(b), b);
}

std::vector<DirEntry> ListDirectory(const std::string& folder, std::string_view mask) {
  std::vector<DirEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return entries;
  const int dir_fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (!WildcardMatch(mask, name)) continue;
    entries.push_back({std::string(name), IsDirectory(dir_fd, *entry)});
  }

  std::vector<NameKey> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(MakeKey(e.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return KeyLess(keys[x], entries[x].name, keys[y], entries[y].name);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

}  // namespace loomfold
