#include "platform/utf.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loomfold::utf {
namespace {

using Byte = unsigned char;

// The first byte at or after p that is not ASCII, or end. Text files are
// mostly ASCII, so this is where validation spends its time.
const Byte* SkipAscii(const Byte* p, const Byte* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    p += 8;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

constexpr bool IsContinuation(Byte b) noexcept { return (b & 0xC0) == 0x80; }

char* PutUtf8(char* out, std::uint32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

bool IsWellFormedUtf8(std::span<const char> bytes) noexcept {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = p + bytes.size();
  for (;;) {
    p = SkipAscii(p, end);
    if (p == end) return true;
    // A run of multi-byte sequences (Unicode's table of well-formed byte
    // sequences); back to the fast path at the next ASCII byte.
    do {
      const Byte lead = *p;
      const std::size_t left = static_cast<std::size_t>(end - p);
      if (lead < 0xC2) return false;  // a continuation byte, or an overlong C0/C1 lead
      if (lead < 0xE0) {
        if (left < 2 || !IsContinuation(p[1])) return false;
        p += 2;
      } else if (lead < 0xF0) {
        if (left < 3) return false;
        const Byte lo = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F is overlong
        const Byte hi = lead == 0xED ? 0x9F : 0xBF;  // ED A0..BF are surrogates
        if (p[1] < lo || p[1] > hi || !IsContinuation(p[2])) return false;
        p += 3;
      } else if (lead < 0xF5) {
        if (left < 4) return false;
        const Byte lo = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F is overlong
        const Byte hi = lead == 0xF4 ? 0x8F : 0xBF;  // above F4 8F is beyond U+10FFFF
        if (p[1] < lo || p[1] > hi || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
          return false;
        }
        p += 4;
      } else {
        return false;  // F5..FF never occur
      }
    } while (p < end && *p >= 0x80);
  }
}

void AppendUtf16AsUtf8(std::span<const char> bytes, bool big_endian, std::string& out) {
  const std::size_t units = bytes.size() / 2;
  if (units == 0) return;
  // A unit gives at most three bytes (a surrogate pair gives four for two).
  if (units > (std::numeric_limits<std::size_t>::max() - out.size()) / 3) {
    throw std::length_error("UTF-16 text too long");
  }
  const std::size_t old_size = out.size();
  out.resize(old_size + units * 3);
  char* o = out.data() + old_size;

  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = p + units * 2;
  const int hi = big_endian ? 0 : 1;
  const int lo = 1 - hi;
  auto unit_at = [hi, lo](const Byte* q) noexcept {
    return static_cast<std::uint32_t>(q[hi] << 8 | q[lo]);
  };

  while (p < end) {
#if defined(__SSE2__)
    // Eight ASCII units at a time.
    const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      const __m128i high_bits = _mm_and_si128(v, non_ascii);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high_bits, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
      p += 16;
      o += 8;
    }
    if (p == end) break;
#endif
    const std::uint32_t u = unit_at(p);
    p += 2;
    if ((u & 0xF800) != 0xD800) {
      o = PutUtf8(o, u);
    } else if (u <= 0xDBFF && p < end && (unit_at(p) & 0xFC00) == 0xDC00) {
      const std::uint32_t low = unit_at(p);
      p += 2;
      o = PutUtf8(o, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else {
      o = PutUtf8(o, 0xFFFD);  // an unpaired surrogate
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace loomfold::utf
