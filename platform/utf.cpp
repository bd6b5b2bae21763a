// UTF-8 and UTF-16 bytes to characters: the well-formedness check (with its
// SSSE3 and AVX2 twins, chosen by cpu::LevelInForce()), the UTF-16 decoder,
// and the repair of ill-formed UTF-8.
#include "platform/utf.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/cpu.h"
#include "platform/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

using unicode::IsContinuation;

#if defined(__x86_64__) || defined(__i386__)
#define LOOMFOLD_UTF8_X86 1

// Sixteen or 32 bytes at a time by table lookups (the method of Keiser and
// Lemire, "Validating UTF-8 in less than one instruction per byte"): each
// byte and the one before it are classified by three 16-entry tables whose
// AND is non-zero exactly where that pair cannot occur in well-formed text;
// the third and fourth bytes of longer sequences are checked by where the
// lead bytes stand.
namespace lookup {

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
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;

// By the high nibble of the first byte of the pair.
alignas(16) constexpr char kByFirstHigh[16] = {kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTooLong,
                                               kTwoConts,
                                               kTwoConts,
                                               kTwoConts,
                                               kTwoConts,
                                               kTooShort | kOverlong2,
                                               kTooShort,
                                               kTooShort | kOverlong3 | kSurrogate,
                                               kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the first byte.
alignas(16) constexpr char kByFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                              kCarry | kOverlong2,
                                              kCarry,
                                              kCarry,
                                              kCarry | kTooLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge,
                                              kLarge | kSurrogate,
                                              kLarge,
                                              kLarge};
// By the high nibble of the second byte.
alignas(16) constexpr char kBySecondHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};
// The highest byte allowed in each of the last three places of a text.
alignas(16) constexpr char kLastAllowed[16] = {-1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               -1,
                                               static_cast<char>(0xF0 - 1),
                                               static_cast<char>(0xE0 - 1),
                                               static_cast<char>(0xC0 - 1)};

struct State128 {
  __m128i previous = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();  // the previous block ends inside a sequence
  __m128i error = _mm_setzero_si128();
};

__attribute__((target("ssse3"), always_inline)) inline void Check128(State128& s, __m128i input) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(input, s.previous, 15);
  const __m128i pair = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByFirstHigh)),
                                     _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                    _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByFirstLow)),
                                     _mm_and_si128(prev1, nibble))),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kBySecondHigh)),
                       _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
  // Where the byte two back is E0 or above, or three back F0 or above, a
  // continuation must follow a continuation: exactly there kTwoConts is due.
  const __m128i prev2 = _mm_alignr_epi8(input, s.previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, s.previous, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i due = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(kTwoConts));
  s.error = _mm_or_si128(s.error, _mm_xor_si128(pair, due));
  s.incomplete =
      _mm_subs_epu8(input, _mm_load_si128(reinterpret_cast<const __m128i*>(kLastAllowed)));
  s.previous = input;
}

__attribute__((target("ssse3"))) bool IsWellFormedSsse3(const Byte* p, std::size_t size) noexcept {
  State128 s;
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
      Check128(s, a);
      Check128(s, b);
      Check128(s, c);
      Check128(s, d);
    }
    p += 64;
  }
  while (end - p >= 16) {
    Check128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
  }
  // The rest padded with NULs: a sequence cut off by the end of the text then
  // meets a NUL where a continuation byte is due.
  alignas(16) Byte last[16] = {};
  std::memcpy(last, p, static_cast<std::size_t>(end - p));
  Check128(s, _mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  s.error = _mm_or_si128(s.error, s.incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(s.error, _mm_setzero_si128())) == 0xFFFF;
}

struct State256 {
  __m256i previous;
  __m256i incomplete;
  __m256i error;
};

__attribute__((target("avx2"), always_inline)) inline __m256i Table256(const char (&table)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"), always_inline)) inline void Check256(State256& s, __m256i input) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The 16 bytes before input's lanes: the last of previous, then input's first.
  const __m256i before = _mm256_permute2x128_si256(s.previous, input, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
  const __m256i pair = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(Table256(kByFirstHigh),
                                           _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                       _mm256_shuffle_epi8(Table256(kByFirstLow), _mm256_and_si256(prev1, nibble))),
      _mm256_shuffle_epi8(Table256(kBySecondHigh),
                          _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
  const __m256i prev2 = _mm256_alignr_epi8(input, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(input, before, 13);
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i due = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(kTwoConts));
  s.error = _mm256_or_si256(s.error, _mm256_xor_si256(pair, due));
  // Only the last three bytes of the upper lane may be left unfinished.
  const __m256i last_allowed = _mm256_inserti128_si256(
      _mm256_set1_epi8(-1), _mm_load_si128(reinterpret_cast<const __m128i*>(kLastAllowed)), 1);
  s.incomplete = _mm256_subs_epu8(input, last_allowed);
  s.previous = input;
}

__attribute__((target("avx2"))) bool IsWellFormedAvx2(const Byte* p, std::size_t size) noexcept {
  State256 s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  const Byte* const end = p + size;
  while (end - p >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      s.error = _mm256_or_si256(s.error, s.incomplete);
      s.incomplete = _mm256_setzero_si256();
      s.previous = b;
    } else {
      Check256(s, a);
      Check256(s, b);
    }
    p += 64;
  }
  if (end - p >= 32) {
    Check256(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    p += 32;
  }
  alignas(32) Byte last[32] = {};
  std::memcpy(last, p, static_cast<std::size_t>(end - p));
  Check256(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  s.error = _mm256_or_si256(s.error, s.incomplete);
  return _mm256_testz_si256(s.error, s.error) != 0;
}

}  // namespace lookup
#endif

bool IsWellFormedPortable(std::span<const char> bytes) noexcept {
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

bool IsWellFormedBlock(std::span<const char> bytes) noexcept {
#if defined(LOOMFOLD_UTF8_X86)
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  switch (cpu::LevelInForce()) {
    case cpu::Level::kAvx2:
      return lookup::IsWellFormedAvx2(p, bytes.size());
    case cpu::Level::kSsse3:
      return lookup::IsWellFormedSsse3(p, bytes.size());
    case cpu::Level::kBaseline:
      break;
  }
#endif
  return IsWellFormedPortable(bytes);
}

}  // namespace

// Long input is checked a block at a time, so that text in a code page,
// whose first letter outside ASCII is ill-formed UTF-8, is told apart
// without reading the rest. A block ends where a character starts (a byte
// that is no continuation byte), and there well-formed text splits into
// well-formed parts. Where the block's end falls among four continuation
// bytes in a row, no character starts there, but no well-formed text holds
// four in a row either.
bool IsWellFormedUtf8(std::span<const char> bytes) noexcept {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  while (bytes.size() > kBlock) {
    std::size_t end = kBlock;
    for (int back = 0; back < 3 && (static_cast<Byte>(bytes[end]) & 0xC0) == 0x80; ++back) --end;
    if (!IsWellFormedBlock(bytes.first(end))) return false;
    bytes = bytes.subspan(end);
  }
  return IsWellFormedBlock(bytes);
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
    if (!unicode::IsSurrogate(u)) {
      o = unicode::EncodeUtf8(u, o);
    } else if (unicode::IsLeadSurrogate(u) && p < end && unicode::IsTrailSurrogate(unit_at(p))) {
      o = unicode::EncodeUtf8(unicode::CombineSurrogates(u, unit_at(p)), o);
      p += 2;
    } else {
      o = unicode::EncodeUtf8(unicode::kReplacementCharacter, o);  // an unpaired surrogate
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

void AppendUtf8AsUtf16(std::string_view utf8, bool big_endian, std::string& out) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  out.reserve(out.size() + 2 * utf8.size());
  auto put = [&](uint32_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = unicode::kReplacementCharacter;
    if (c <= 0xFFFF) {
      put(static_cast<uint32_t>(c));
    } else {
      put(unicode::LeadSurrogate(static_cast<char32_t>(c)));
      put(unicode::TrailSurrogate(static_cast<char32_t>(c)));
    }
  }
}

void AppendRepairedUtf8(std::string_view utf8, std::string& out) {
  if (IsWellFormedUtf8(utf8)) {
    out.append(utf8);
    return;
  }
  out.reserve(out.size() + utf8.size() + utf8.size() / 2);
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t p = 0;
  while (p < size) {
    const std::size_t ascii = p;
    while (p < size && s[p] < 0x80) ++p;
    out.append(utf8.data() + ascii, p - ascii);
    if (p == size) break;
    // No sequence is longer than four bytes, so ICU's 32-bit indices look at
    // a window of at most four, however long the text.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(size - p, 4));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s + p, i, window, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(utf8.data() + p, static_cast<std::size_t>(i));
    }
    p += static_cast<std::size_t>(i);
  }
}

std::size_t Utf8CutBeforeLast(std::span<const char> bytes) noexcept {
  // A sequence is at most four bytes: a start is among the last four, or
  // the bytes there are ill-formed continuations, each a character of its own.
  const std::size_t n = bytes.size();
  for (std::size_t k = n; k-- > 0 && n - k <= 4;) {
    if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return k;
  }
  return n > 0 ? n - 1 : 0;
}

std::size_t Utf16CutBeforeLast(std::span<const char> bytes, bool big_endian) noexcept {
  const std::size_t units = bytes.size() / 2;
  if (units < 2) return 0;
  const auto unit = [&](std::size_t k) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * k;
    return big_endian ? unsigned(b[0] << 8 | b[1]) : unsigned(b[1] << 8 | b[0]);
  };
  std::size_t cut = units - 1;
  if (unit(cut - 1) >= 0xD800 && unit(cut - 1) <= 0xDBFF) --cut;  // a pair stays whole
  return 2 * cut;
}

}  // namespace loomfold::utf
