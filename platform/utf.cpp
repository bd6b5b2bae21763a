#include "platform/utf.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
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

#if defined(__x86_64__) || defined(__i386__)
#define LOOMFOLD_UTF8_SSSE3 1

// Sixteen bytes at a time by table lookups (the method of Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte"): each byte and
// the one before it are classified by three 16-entry tables whose AND is
// non-zero exactly where that pair cannot occur in well-formed text; the
// third and fourth bytes of longer sequences are checked by where the lead
// bytes stand.
namespace ssse3 {

// The error kinds a pair of bytes can show; overlong 4-byte forms share a bit
// with F5..FF followed by 80..8F, as both are decided by the same nibbles.
constexpr char kTooShort = 1 << 0;                     // a lead followed by no continuation
constexpr char kTooLong = 1 << 1;                      // ASCII followed by a continuation
constexpr char kOverlong3 = 1 << 2;                    // E0 80..9F
constexpr char kTooLarge = 1 << 3;                     // F4 90..BF, F5..FF 90..BF
constexpr char kSurrogate = 1 << 4;                    // ED A0..BF
constexpr char kOverlong2 = 1 << 5;                    // C0..C1 with a continuation
constexpr char kTooLarge1000 = 1 << 6;                 // F5..FF 80..8F
constexpr char kOverlong4 = 1 << 6;                    // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

struct State {
  __m128i previous = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();  // the previous block ends inside a sequence
  __m128i error = _mm_setzero_si128();
};

__attribute__((target("ssse3"), always_inline)) inline void CheckBlock(State& s, __m128i input) {
  const __m128i by_first_high = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m128i by_first_low = _mm_setr_epi8(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000);
  const __m128i by_second_high = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort);
  const __m128i nibble = _mm_set1_epi8(0x0F);

  const __m128i prev1 = _mm_alignr_epi8(input, s.previous, 15);
  const __m128i pair = _mm_and_si128(
      _mm_and_si128(
          _mm_shuffle_epi8(by_first_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
          _mm_shuffle_epi8(by_first_low, _mm_and_si128(prev1, nibble))),
      _mm_shuffle_epi8(by_second_high, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
  // Where the byte two back is E0 or above, or three back F0 or above, a
  // continuation must follow a continuation: exactly there kTwoConts is due.
  const __m128i prev2 = _mm_alignr_epi8(input, s.previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, s.previous, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i due = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(kTwoConts));
  s.error = _mm_or_si128(s.error, _mm_xor_si128(pair, due));

  // The last three bytes may start sequences that the next block must finish.
  const __m128i last_allowed =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                    static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  s.incomplete = _mm_subs_epu8(input, last_allowed);
  s.previous = input;
}

__attribute__((target("ssse3"))) bool IsWellFormed(const Byte* p, std::size_t size) noexcept {
  State s;
  const Byte* const end = p + size;
  while (end - p >= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      // ASCII only: fine unless the text before it stopped inside a sequence.
      s.error = _mm_or_si128(s.error, s.incomplete);
      s.incomplete = _mm_setzero_si128();
      s.previous = d;
    } else {
      // Text that is mostly ASCII has a few sequences per group: the blocks
      // without any take the short way.
      for (const __m128i block : {a, b, c, d}) {
        if (_mm_movemask_epi8(block) == 0) {
          s.error = _mm_or_si128(s.error, s.incomplete);
          s.incomplete = _mm_setzero_si128();
          s.previous = block;
        } else {
          CheckBlock(s, block);
        }
      }
    }
    p += 64;
  }
  while (end - p >= 16) {
    CheckBlock(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
  }
  // The rest padded with NULs: a sequence cut off by the end of the text then
  // meets a NUL where a continuation byte is due.
  alignas(16) Byte last[16] = {};
  std::memcpy(last, p, static_cast<std::size_t>(end - p));
  CheckBlock(s, _mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  s.error = _mm_or_si128(s.error, s.incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(s.error, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace ssse3
#endif

}  // namespace

namespace detail {

bool IsWellFormedUtf8Portable(std::span<const char> bytes) noexcept {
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

}  // namespace detail

bool IsWellFormedUtf8(std::span<const char> bytes) noexcept {
#if defined(LOOMFOLD_UTF8_SSSE3)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) {
    return ssse3::IsWellFormed(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  }
#endif
  return detail::IsWellFormedUtf8Portable(bytes);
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
