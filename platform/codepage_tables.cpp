// Code-page bytes to characters and back by table: the tables are read from
// ICU once, and the loops fall back to ICU for what they cannot answer.
#include "platform/internal/codepage_tables.h"

#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"
// The vector loops of this processor family: CMake names the header.
#include LOOMFOLD_CODEPAGE_KERNELS
#include "platform/unicode.h"

namespace loomfold::codepage {
namespace {

uint32_t Pack(std::string_view bytes) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t b = static_cast<unsigned char>(bytes[i]);
    v |= kLittleEndian ? b << (8 * i) : b << (24 - 8 * i);
  }
  const auto length = static_cast<uint32_t>(bytes.size());
  return v | (kLittleEndian ? length << 24 : length);
}

inline unsigned PackedLength(uint32_t v) { return kLittleEndian ? v >> 24 : v & 0xFF; }

// Needs four writable bytes at d.
inline char* Put(char* d, uint32_t v) {
  std::memcpy(d, &v, 4);
  return d + PackedLength(v);
}

// Cuts out back to what it held when an exception ends a conversion half-way.
class AppendGuard {
 public:
  explicit AppendGuard(std::string& out) : out_(out), original_(out.size()) {}
  ~AppendGuard() {
    if (!done_) out_.resize(original_);
  }
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;
  void Done() { done_ = true; }

 private:
  std::string& out_;
  std::size_t original_;
  bool done_ = false;
};

inline bool AllAscii8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (v & 0x8080808080808080ull) == 0;
}

// Copies the ASCII byte at s[p] (eight at once where all eight are ASCII) to
// d, for code pages in which ASCII stands for itself in both directions.
inline void CopyAscii(const unsigned char* s, std::size_t& p, std::size_t block_end, char*& d) {
  if (p + 8 <= block_end && AllAscii8(s + p)) {
    std::memcpy(d, s + p, 8);
    d += 8;
    p += 8;
  } else {
    *d++ = static_cast<char>(s[p]);
    ++p;
  }
}


constexpr int32_t kNoAnswer = -1;

// GB18030: a byte that is never the second, third or fourth of a character
// (those are 30-39, 40-7E, 80-FE). After it, ICU is at the start of a
// character whatever came before.
inline bool NeverContinuesGb18030(unsigned b) {
  return b < 0x30 || (b >= 0x3A && b < 0x40) || b == 0x7F || b == 0xFF;
}

inline bool IsGb18030Digit(unsigned b) { return b - 0x30 < 10; }
inline bool IsGb18030Lead(unsigned b) { return b - 0x81 < 0x7E; }

// Where the stretch that ICU decodes ends when the tables cannot answer the
// character at s[p] of GB18030: right after it when it has the shape of a
// four-byte character (lead, digit, lead, digit), which ICU takes whole;
// else after the first byte from p on that never continues a character, or
// after p itself when that cannot lead.
std::size_t FourByteStretchEnd(const unsigned char* s, std::size_t p, std::size_t n) {
  if (!IsGb18030Lead(s[p])) return p + 1;
  if (p + 3 < n && IsGb18030Digit(s[p + 1]) && IsGb18030Lead(s[p + 2]) &&
      IsGb18030Digit(s[p + 3])) {
    return p + 4;
  }
  std::size_t q = p + 1;
  while (q < n && !NeverContinuesGb18030(s[q])) ++q;
  return q < n ? q + 1 : n;
}

// ICU's output for one character's bytes, or kNoAnswer when it is not exactly
// one BMP code point taken from all of the bytes.
int32_t IcuDecodeUnit(UConverter* cnv, const char* bytes, std::size_t length) {
  ucnv_reset(cnv);
  UChar units[8];
  int32_t offsets[8];
  UChar* target = units;
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, units + 8, &source, bytes + length, offsets, true, &status);
  const auto n = static_cast<std::size_t>(target - units);
  if (U_FAILURE(status) || n != 1 || U16_IS_SURROGATE(units[0])) return kNoAnswer;
  // Not so when the last byte started a character of its own.
  return offsets[0] == 0 ? units[0] : kNoAnswer;
}

// A table entry for the UTF-8 of c; length 0 for kNoAnswer.
uint32_t PackedUtf8(int32_t c) {
  if (c == kNoAnswer) return 0;
  const auto unit = static_cast<UChar>(c);
  std::string utf8;
  AppendUtf16(&unit, 1, utf8);
  return Pack(utf8);
}


uint16_t IcuEncodeUnit(UConverter* cnv, UChar unit) {
  ucnv_reset(cnv);
  char bytes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(cnv, bytes, 8, &unit, 1, &status);
  if (U_FAILURE(status) || n < 1 || n > 2) return kAskIcu;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(n == 2 ? bytes[1] : 0);
  if (n == 2 && second == 0) return kAskIcu;  // would read as a single byte
  const uint16_t entry = EncodedEntry(first, second);
  return entry;
}

bool HasMultiCharacterMappings(UConverter* cnv) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  bool strings = U_FAILURE(status);
  const int32_t items = uset_getItemCount(set);
  for (int32_t i = 0; i < items && !strings; ++i) {
    UChar32 first, last;
    UChar buffer[32];
    UErrorCode item_status = U_ZERO_ERROR;
    strings = uset_getItem(set, i, &first, &last, buffer, 32, &item_status) != 0;
  }
  uset_close(set);
  return strings;
}


}  // namespace

bool Tables::Build(const UConverter* from, bool four_byte_sequences) {
  prototype = from;
  four_byte = four_byte_sequences;
  ConverterPtr cnv = CloneConverter(prototype);
  const UConverterType type = ucnv_getType(cnv.get());
  if ((type != UCNV_SBCS && type != UCNV_DBCS && type != UCNV_MBCS) ||
      ucnv_getMaxCharSize(cnv.get()) > (four_byte ? 4 : 2) ||
      HasMultiCharacterMappings(cnv.get())) {
    return false;  // ICU alone
  }
  if (type != UCNV_SBCS) {
    UBool starters[256];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getStarters(cnv.get(), starters, &status);
    if (U_FAILURE(status)) return false;
    for (int b = 0; b < 256; ++b) lead[b] = starters[b];
  }
  bool any_lead = false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    if (lead[b]) {
      any_lead = true;
    } else {
      single[b] = PackedUtf8(IcuDecodeUnit(cnv.get(), &byte, 1));
    }
  }
  if (any_lead) {
    pairs = std::make_unique<uint32_t[]>(65536);
    for (int l = 0; l < 256; ++l) {
      if (!lead[l]) continue;
      for (int t = 0; t < 256; ++t) {
        const char two[2] = {static_cast<char>(l), static_cast<char>(t)};
        // A lead byte and a digit begin a four-byte character: ICU's.
        const bool begins_four = four_byte && IsGb18030Digit(static_cast<unsigned>(t));
        pairs[static_cast<std::size_t>(l << 8 | t)] =
            begins_four ? 0 : PackedUtf8(IcuDecodeUnit(cnv.get(), two, 2));
      }
    }
  }
  ascii_decodes_as_itself = true;
  for (int b = 0; b < 0x80; ++b) {
    const char byte = static_cast<char>(b);
    if (lead[b] || single[b] != Pack(std::string_view(&byte, 1))) ascii_decodes_as_itself = false;
  }

  // Two entries more than code points: a 4-byte gather at U+FFFF stays inside.
  encoded = std::make_unique<uint16_t[]>(65536 + 2);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    // A surrogate is never the value of a UTF-8 sequence.
    encoded[c] = U16_IS_SURROGATE(c) ? kAskIcu : IcuEncodeUnit(cnv.get(), static_cast<UChar>(c));
  }
  ascii_encodes_as_itself = true;
  for (uint32_t c = 0; c < 0x80; ++c) {
    if (encoded[c] != EncodedEntry(static_cast<unsigned char>(c), 0)) ascii_encodes_as_itself = false;
  }
  return true;
}

// Both loops convert a block of input at a time into a small buffer that stays
// in cache, and append it; the tables are read through locals because every
// store through char* could otherwise change them.
void Tables::Decode(std::span<const char> bytes, std::string& out) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const bool* const is_lead = lead;
  const uint32_t* const singles = single;
  const uint32_t* const pair_table = pairs.get();
  const bool ascii_as_itself = ascii_decodes_as_itself;

  AppendGuard guard(out);
  out.reserve(out.size() + n + (pair_table ? n / 2 : n / 8) + 16);
  // A character gives at most three bytes a byte, plus the 4-byte store; a
  // pair may start at the block's last byte.
  constexpr std::size_t kBlock = 4096;
  char buffer[3 * kBlock + 16];
  ConverterPtr icu;  // made when a stretch needs ICU

  std::size_t p = 0;
  while (p < n) {
    const std::size_t block_end = std::min(n, p + kBlock);
    char* d = buffer;
    while (p < block_end) {
      const unsigned b = s[p];
      if (b < 0x80 && ascii_as_itself) {
        CopyAscii(s, p, block_end, d);
        continue;
      }
      if (!is_lead[b]) {
        const uint32_t v = singles[b];
        if (PackedLength(v) != 0) {
          d = Put(d, v);
          ++p;
          continue;
        }
      } else if (p + 1 < n) {
        const uint32_t v = pair_table[b << 8 | s[p + 1]];
        const unsigned length = PackedLength(v);
        // Two characters at a time in a run of them.
        if (p + 3 < n && is_lead[s[p + 2]]) {
          const uint32_t v2 = pair_table[s[p + 2] << 8 | s[p + 3]];
          if ((length == 3) & (PackedLength(v2) == 3)) [[likely]] {
            std::memcpy(d, &v, 4);
            std::memcpy(d + 3, &v2, 4);
            d += 6;
            p += 4;
            continue;
          }
        }
        std::memcpy(d, &v, 4);
        // A branch, not a computed length: the next store must not wait for
        // this table load.
        if (length == 3) [[likely]] {
          d += 3;
          p += 2;
          continue;
        }
        if (length != 0) {
          d += length;
          p += 2;
          continue;
        }
      }
      // ICU decides from here to the first byte that cannot lead: after it,
      // ICU is back at the start of a character whatever came before.
      std::size_t q = p + 1;
      if (four_byte) {
        q = FourByteStretchEnd(s, p, n);
      } else if (is_lead[b]) {
        while (q < n && is_lead[s[q]]) ++q;
        if (q < n) ++q;
      }
      out.append(buffer, static_cast<std::size_t>(d - buffer));
      d = buffer;
      if (!icu) icu = CloneConverter(prototype);
      IcuDecode(icu.get(), bytes.subspan(p, q - p), out);
      p = q;
    }
    out.append(buffer, static_cast<std::size_t>(d - buffer));
  }
  guard.Done();
}

// After a byte that cannot lead, a character starts, whatever came before:
// it was a character of its own, the second byte of a pair, or the end of
// a stretch that ICU decides (see Decode). Most text has one near the end;
// where the last stretch has none (a line of ideographs, all of whose bytes
// can lead), the bytes are walked as Decode walks them: after a pair with
// an answer in the table a character starts too.
std::size_t Tables::DecodeCut(std::span<const char> bytes) const noexcept {
  const auto* const s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  constexpr std::size_t kLookBack = 4096;
  if (four_byte) return FourByteDecodeCut(s, n, kLookBack);
  for (std::size_t k = n - std::min<std::size_t>(n, 1); k-- > n - std::min(n, kLookBack);) {
    if (!lead[s[k]]) return k + 1;
  }
  std::size_t cut = 0;
  bool known = true;
  for (std::size_t p = 0; p + 1 < n;) {
    const unsigned b = s[p];
    if (!lead[b]) {
      cut = ++p;
      known = true;
    } else if (known && PackedLength(pairs[b << 8 | s[p + 1]]) != 0) {
      p += 2;
      if (p < n) cut = p;
    } else {
      known = false;
      ++p;
    }
  }
  return cut;
}

// GB18030: digits are the second and fourth bytes of its four-byte
// characters, so only a byte that never continues a character is followed
// by a character's start for sure; without one near the end, the bytes are
// walked as Decode walks them, its stretches for ICU included.
std::size_t Tables::FourByteDecodeCut(const unsigned char* s, std::size_t n,
                                      std::size_t look_back) const noexcept {
  for (std::size_t k = n - std::min<std::size_t>(n, 1); k-- > n - std::min(n, look_back);) {
    if (NeverContinuesGb18030(s[k])) return k + 1;
  }
  std::size_t cut = 0;
  for (std::size_t p = 0; p < n;) {
    if (!lead[s[p]]) {
      ++p;
    } else if (p + 1 < n && PackedLength(pairs[s[p] << 8 | s[p + 1]]) != 0) {
      p += 2;
    } else {
      const std::size_t q = FourByteStretchEnd(s, p, n);
      if (q >= n) break;  // the stretch may go on past these bytes
      p = q;
    }
    if (p < n) cut = p;
  }
  return cut;
}

// Any character but ASCII and well-formed two- and three-byte sequences with
// an answer in the table: kept out of the loop so that the loop's variables
// stay in registers. Returns the position after the character.
[[gnu::noinline]] std::size_t Tables::EncodeOther(std::string_view utf8, std::size_t p, char*& d,
                                                  Block& block) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t start = p;
  // No sequence is longer than four bytes: ICU's 32-bit indices look at a
  // window of at most four, however long the text.
  const auto window = static_cast<int32_t>(std::min<std::size_t>(utf8.size() - p, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s + start, i, window, c);
  p = start + static_cast<std::size_t>(i);
  if (c < 0) c = 0xFFFD;  // one for each maximal ill-formed subpart, as ICU does
  if (c <= 0xFFFF && encoded[c] != kAskIcu) {
    const uint16_t entry = encoded[c];
    std::memcpy(d, &entry, 2);
    d += SecondByte(entry) != 0 ? 2 : 1;
    return p;
  }
  // A supplementary character, or one the table cannot answer.
  block.out.append(block.buffer, static_cast<std::size_t>(d - block.buffer));
  d = block.buffer;
  if (!block.icu) block.icu = CloneConverter(prototype);
  IcuEncode(block.icu.get(), c == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : utf8.substr(start, p - start),
            block.out);
  return p;
}

void Tables::Encode(std::string_view utf8, std::string& out) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  const uint16_t* const table = encoded.get();
  const bool ascii_as_itself = ascii_encodes_as_itself;

  AppendGuard guard(out);
  out.reserve(out.size() + n + 16);
  // A character gives at most two bytes, and takes at least one byte of UTF-8;
  // the last one taken may end 65 bytes past the block, and a 64-byte store
  // may reach 64 bytes past the output.
  constexpr std::size_t kBlock = 2048;
  char buffer[2 * kBlock + 256];
  Block block{out, buffer, nullptr};
  const cpu::Level level = cpu::LevelInForce();
  // The AVX-512 loop looks ASCII up too where it does not stand for itself
  // (IBM's 932 swaps control codes); the others copy it.
  const bool wide_kernel = level == cpu::Level::kAvx2 && CanRunAvx512Encode();
  const cpu::Level kernel = ascii_as_itself ? level : cpu::Level::kBaseline;

  std::size_t p = 0;
  while (p < n) {
    const std::size_t block_end = std::min(n, p + kBlock);
    char* d = buffer;
    while (p < block_end) {
      if (wide_kernel && p + 66 <= n) {
        const std::size_t q = EncodeRunAvx512(s, p, block_end, n, d, table, ascii_as_itself);
        if (q != p) {
          p = q;
          continue;
        }
      } else if (kernel == cpu::Level::kAvx2 && p + 32 <= n) {
        const std::size_t q = EncodeRunAvx2(s, p, block_end, n, d, table);
        if (q != p) {
          p = q;
          continue;
        }
      } else if (kernel == cpu::Level::kSsse3 && p + 16 <= n) {
        const std::size_t q = EncodeRunSsse3(s, p, block_end, n, d, table);
        if (q != p) {
          p = q;
          continue;
        }
      }
      const unsigned b = s[p];
      if (b < 0x80 && ascii_as_itself) {
        CopyAscii(s, p, block_end, d);
        continue;
      }
      uint32_t c = 0x110000;
      std::size_t length = 0;
      if (b - 0xE1 < 0x0F && b != 0xED && p + 2 < n && unicode::IsContinuation(s[p + 1]) && unicode::IsContinuation(s[p + 2])) {
        // E1..EC, EE, EF: no overlong forms or surrogates to rule out
        c = (b & 0x0F) << 12 | (s[p + 1] & 0x3Fu) << 6 | (s[p + 2] & 0x3Fu);
        length = 3;
      } else if (b - 0xC2 < 0x1E && p + 1 < n && unicode::IsContinuation(s[p + 1])) {
        c = (b & 0x1F) << 6 | (s[p + 1] & 0x3Fu);
        length = 2;
      }
      if (c < 0x10000) {
        const uint16_t entry = table[c];
        if (entry != kAskIcu) {
          std::memcpy(d, &entry, 2);
          // A branch, not a computed length: the next store must not wait
          // for this table load.
          if (SecondByte(entry) != 0) [[likely]] {
            d += 2;
          } else {
            d += 1;
          }
          p += length;
          continue;
        }
      }
      p = EncodeOther(utf8, p, d, block);
    }
    out.append(buffer, static_cast<std::size_t>(d - buffer));
  }
  guard.Done();
}

}  // namespace loomfold::codepage
