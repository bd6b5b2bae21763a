// The encoding table's vector loops for x86-64 (SSSE3, AVX2 and AVX-512),
// run at cpu::LevelInForce(): AVX-512 where the level is AVX2 and the
// processor has it. CMake has codepage_tables.cpp include this file, or
// codepage_kernels_scalar.h on other processors; it is part of that one
// file, where the loops can be compiled together with their caller (and of
// the test that runs each loop on its own).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/internal/codepage_tables.h"

namespace loomfold::codepage {
namespace {

// Sixteen bytes of UTF-8 at a time: a run of ASCII is copied, and up to five
// three-byte characters whose table entries are two bytes each are encoded
// together. Stops where neither applies; returns the position reached.
[[gnu::target("ssse3")]] std::size_t EncodeRunSsse3(const unsigned char* s, std::size_t p,
                                                    std::size_t limit, std::size_t n, char*& out,
                                                    const uint16_t* table) {
  const __m128i lead_mask =
      _mm_setr_epi8('\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0',
                    '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', 0);
  const __m128i lead_bits =
      _mm_setr_epi8('\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0',
                    '\x80', '\x80', '\xE0', '\x80', '\x80', 0);
  const __m128i first = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m128i third = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  alignas(16) uint16_t code_points[8];
  char* d = out;
  while (p < limit && p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const int high = _mm_movemask_epi8(v);
    if ((high & 1) == 0) {  // ASCII up to the first byte that is not
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      const int k = high == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(high));
      d += k;
      p += static_cast<std::size_t>(k);
      continue;
    }
    const int shaped = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, lead_mask), lead_bits));
    const int k = shaped == 0xFFFF ? 5 : __builtin_ctz(~static_cast<unsigned>(shaped)) / 3;
    if (k == 0) break;
    const __m128i a = _mm_and_si128(_mm_shuffle_epi8(v, first), _mm_set1_epi16(0x0F));
    const __m128i b = _mm_and_si128(_mm_shuffle_epi8(v, second), _mm_set1_epi16(0x3F));
    const __m128i c = _mm_and_si128(_mm_shuffle_epi8(v, third), _mm_set1_epi16(0x3F));
    const __m128i cp = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(a, 12), _mm_slli_epi16(b, 6)), c);
    // Overlong forms (below U+0800) and surrogates are not characters.
    const __m128i top = _mm_and_si128(cp, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i bad =
        _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                     _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    const int bad_lanes = _mm_movemask_epi8(bad) & ((1 << (2 * k)) - 1);
    if (k == 5 && bad_lanes == 0) {
      const uint16_t e0 = table[_mm_extract_epi16(cp, 0)], e1 = table[_mm_extract_epi16(cp, 1)],
                     e2 = table[_mm_extract_epi16(cp, 2)], e3 = table[_mm_extract_epi16(cp, 3)],
                     e4 = table[_mm_extract_epi16(cp, 4)];
      if (IsDoubleByteEntry(e0) & IsDoubleByteEntry(e1) & IsDoubleByteEntry(e2) &
          IsDoubleByteEntry(e3) & IsDoubleByteEntry(e4)) [[likely]] {
        const __m128i entries =
            _mm_setr_epi16(static_cast<short>(e0), static_cast<short>(e1), static_cast<short>(e2),
                           static_cast<short>(e3), static_cast<short>(e4), 0, 0, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), entries);
        d += 10;
        p += 15;
        continue;
      }
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(code_points), cp);
    const int good = bad_lanes == 0 ? k : __builtin_ctz(static_cast<unsigned>(bad_lanes)) / 2;
    int i = 0;
    for (; i < good; ++i) {
      const uint16_t entry = table[code_points[i]];
      if (!IsDoubleByteEntry(entry)) break;
      std::memcpy(d, &entry, 2);
      d += 2;
    }
    p += 3 * static_cast<std::size_t>(i);
    if (i < k) break;
  }
  out = d;
  return p;
}

// Thirty-two bytes of UTF-8 at a time: a run of ASCII is copied, and up to
// ten three-byte characters whose table entries are two bytes each are
// encoded together. Stops where neither applies; returns the position reached.
[[gnu::target("avx2")]] std::size_t EncodeRunAvx2(const unsigned char* s, std::size_t p,
                                                  std::size_t limit, std::size_t n, char*& out,
                                                  const uint16_t* table) {
  // Characters 0..4 come from bytes 0..14 into the 16-bit lanes 0..4 of the
  // low half, characters 5..9 from bytes 15..29 into those of the high half:
  // the first two bytes of each, and the third.
  const __m256i first_two =
      _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7, 9,
                       10, 12, 13, -1, -1, -1, -1, -1, -1);
  const __m256i third =
      _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1, 8,
                       -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi16(-1, -1, -1, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0);
  alignas(32) uint16_t code_points[16];
  char* d = out;
  while (p < limit && p + 32 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
    if ((high & 1) == 0) {  // ASCII up to the first byte that is not
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
      const unsigned k = high == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(high));
      d += k;
      p += k;
      continue;
    }
    const __m256i w = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + 15)), 1);
    const __m256i ab = _mm256_shuffle_epi8(w, first_two);  // b0 | b1 << 8
    const __m256i c = _mm256_shuffle_epi8(w, third);
    const __m256i shaped = _mm256_and_si256(
        _mm256_cmpeq_epi16(_mm256_and_si256(ab, _mm256_set1_epi16(static_cast<short>(0xC0F0))),
                           _mm256_set1_epi16(static_cast<short>(0x80E0))),
        _mm256_cmpeq_epi16(_mm256_and_si256(c, _mm256_set1_epi16(0xC0)), _mm256_set1_epi16(0x80)));
    const __m256i cp = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(ab, 12),
                        _mm256_srli_epi16(_mm256_and_si256(ab, _mm256_set1_epi16(0x3F00)), 2)),
        _mm256_and_si256(c, _mm256_set1_epi16(0x3F)));
    // Overlong forms (below U+0800) and surrogates are not characters.
    const __m256i top = _mm256_and_si256(cp, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i character = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)))),
        shaped);
    const __m256i bad = _mm256_andnot_si256(character, lanes);
    // One bit a character: bits 0..4 and 16..20, then 0..9.
    const auto bad_bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(bad, bad)));
    const unsigned bad_characters = (bad_bits & 0x1F) | (bad_bits >> 11 & 0x3E0);
    if (bad_characters & 1) break;
    _mm256_store_si256(reinterpret_cast<__m256i*>(code_points), cp);
    // Loads from memory, not lane extractions, which cost more.
    asm("" : "+m"(code_points));
    const uint64_t e0 = table[code_points[0]], e1 = table[code_points[1]],
                   e2 = table[code_points[2]], e3 = table[code_points[3]],
                   e4 = table[code_points[4]], e5 = table[code_points[8]],
                   e6 = table[code_points[9]], e7 = table[code_points[10]],
                   e8 = table[code_points[11]], e9 = table[code_points[12]];
    const uint64_t w0 = e0 | e1 << 16 | e2 << 32 | e3 << 48;
    const uint64_t w1 = e4 | e5 << 16 | e6 << 32 | e7 << 48;
    const uint64_t w2 = e8 | e9 << 16;
    std::memcpy(d, &w0, 8);
    std::memcpy(d + 8, &w1, 8);
    std::memcpy(d + 16, &w2, 4);
    // Characters without a two-byte entry, one bit each (the lanes past the
    // tenth have none).
    const __m128i second = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i low = _mm_cmpeq_epi16(
        _mm_and_si128(_mm_set_epi64x(static_cast<long long>(w1), static_cast<long long>(w0)),
                      second),
        _mm_setzero_si128());
    const __m128i rest = _mm_cmpeq_epi16(
        _mm_and_si128(_mm_cvtsi64_si128(static_cast<long long>(w2)), second), _mm_setzero_si128());
    const auto no_entry = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, rest)));
    // Ten characters, each with its two bytes: the common case. The step is a
    // constant here, so the next turn's load need not wait for this turn's
    // tests, only for their prediction.
    if (((bad_characters | no_entry) & 0x3FF) == 0) [[likely]] {
      d += 20;
      p += 30;
      continue;
    }
    const auto k = static_cast<unsigned>(__builtin_ctz(bad_characters | 0x400));
    if ((no_entry & ((1u << k) - 1)) != 0) {
      const auto j = static_cast<unsigned>(__builtin_ctz(no_entry));
      d += 2 * j;
      p += 3 * j;
      break;
    }
    d += 2 * k;
    p += 3 * k;
    // What ends a run of characters is most often ASCII: copying it here
    // saves a turn of the loop and keeps the test at its top predictable.
    if (p + 32 <= n) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), next);
      const auto ascii = static_cast<unsigned>(
          __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(next)) | 0x80000000u));
      d += ascii;
      p += ascii;
    }
  }
  out = d;
  return p;
}

// Whether this processor runs EncodeRunAvx512: AVX-512 with byte
// compression (VBMI2) and BMI2's bit deposit.
inline bool CanRunAvx512Encode() noexcept {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("popcnt");
  return can;
}

// GCC 12's AVX-512 intrinsics that take half a vector leave the other half
// undefined on purpose, which its uninitialized-value warning reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define LOOMFOLD_AVX512_ENCODE "avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt"

// Up to 32 characters of one, two or three bytes, one a 16-bit lane: their
// first, second and third bytes become code points, which are looked up in
// the table, and the entries' bytes (the first, and the second where there is
// one) are packed to d, which advances. Returns how many characters, from the
// first, were taken: all of them but from the first that is no character
// (an overlong form or a surrogate) or has no entry.
[[gnu::target(LOOMFOLD_AVX512_ENCODE)]] inline unsigned EncodeLanesAvx512(
    __m256i first, __m256i second, __m256i third, unsigned count, const uint16_t* table, char*& d) {
  const __m512i b0 = _mm512_cvtepu8_epi16(first);
  const __m512i low6_1 = _mm512_and_si512(_mm512_cvtepu8_epi16(second), _mm512_set1_epi16(0x3F));
  const __m512i low6_2 = _mm512_and_si512(_mm512_cvtepu8_epi16(third), _mm512_set1_epi16(0x3F));
  const __m512i cp3 = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(low6_1, 6)), low6_2);
  const __m512i cp2 =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6), low6_1);
  const __mmask32 is_three = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0xE0));
  const __mmask32 is_two = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0xC0)) & ~is_three;
  const __m512i cp =
      _mm512_mask_blend_epi16(is_three, _mm512_mask_blend_epi16(is_two, b0, cp2), cp3);
  // Overlong three-byte forms (below U+0800) and surrogates are no characters.
  const __m512i cp_top = _mm512_and_si512(cp, _mm512_set1_epi16(static_cast<short>(0xF800)));
  const __mmask32 not_character =
      is_three & (_mm512_cmpeq_epi16_mask(cp_top, _mm512_setzero_si512()) |
                  _mm512_cmpeq_epi16_mask(cp_top, _mm512_set1_epi16(static_cast<short>(0xD800))));
  // Eight lanes a gather (which costs less here than sixteen a gather); each
  // lane reads four bytes at its entry, and the table has two entries to
  // spare past U+FFFF. Three gathers take 24 characters, a run of
  // ideographs' worth of 64 bytes; a fourth the rest.
  const int* const words = reinterpret_cast<const int*>(table);
  const __m256i low = _mm512_castsi512_si256(cp);
  const __m256i high = _mm512_extracti64x4_epi64(cp, 1);
  const __m128i e0 = _mm256_cvtepi32_epi16(
      _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(low)), 2));
  const __m128i e1 = _mm256_cvtepi32_epi16(
      _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(low, 1)), 2));
  const __m128i e2 = _mm256_cvtepi32_epi16(
      _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(high)), 2));
  __m128i e3 = _mm_setzero_si128();
  if (count > 24) {
    e3 = _mm256_cvtepi32_epi16(
        _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(high, 1)), 2));
  }
  const __m512i entries = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(e1, e0)),
                                             _mm256_set_m128i(e3, e2), 1);
  const uint32_t lanes = count == 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
  const uint32_t stop = (not_character | ~_mm512_test_epi16_mask(entries, entries)) & lanes;
  const unsigned taken = stop != 0 ? static_cast<unsigned>(__builtin_ctz(stop)) : count;
  const uint64_t entry_bytes = taken == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * taken)) - 1;
  const uint64_t keep =
      (_mm512_test_epi8_mask(entries, entries) | 0x5555555555555555ull) & entry_bytes;
  _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, entries));
  d += __builtin_popcountll(keep);
  return taken;
}

// Sixty-four bytes of UTF-8 a turn, characters of one, two and three bytes
// mixed: a vector of ASCII is copied where ASCII stands for itself
// (ascii_as_itself); otherwise each character that starts
// in it (the last may end up to two bytes past it) is encoded by
// EncodeLanesAvx512, after a check by bit masks that every first byte has
// the continuation bytes it wants and no others. Each turn moves on by 64
// bytes whatever the text, so that the next turn's loads need not wait for
// this one. Stops before the first character it cannot answer (four bytes,
// ill-formed, or without an entry) and returns the position reached; the
// caller's plain loop takes that character.
[[gnu::target(LOOMFOLD_AVX512_ENCODE)]] std::size_t EncodeRunAvx512(
    const unsigned char* s, std::size_t p, std::size_t limit, std::size_t n, char*& out,
    const uint16_t* table, bool ascii_as_itself) {
  char* d = out;
  const __m512i c0 = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i e0 = _mm512_set1_epi8(static_cast<char>(0xE0));
  const __m512i f0 = _mm512_set1_epi8(static_cast<char>(0xF0));
  const __m512i x80 = _mm512_set1_epi8(static_cast<char>(0x80));
  // Continuation bytes at the start of the vector that the last character of
  // the turn before has (checked there).
  uint64_t carried = 0;
  while (p < limit && p + 66 <= n) {
    const __m512i v = _mm512_loadu_si512(s + p);
    if (_mm512_movepi8_mask(v) == 0 && ascii_as_itself) {  // ASCII: copied as it is
      _mm512_storeu_si512(d, v);
      d += 64;
      p += 64;
      carried = 0;
      continue;
    }
    // The same bytes from one and two on: each character's second and third.
    const __m512i v1 = _mm512_loadu_si512(s + p + 1);
    const __m512i v2 = _mm512_loadu_si512(s + p + 2);
    const uint64_t continuation = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, c0), x80);
    const uint64_t starts = ~continuation;
    const uint64_t two = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, e0), c0);
    const uint64_t three = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, f0), e0);
    // C0 and C1 (overlong forms) and F0..FF (four bytes, or no character).
    const uint64_t unanswered = _mm512_cmpge_epu8_mask(v, f0) |
                                _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, c0), _mm512_set1_epi8(2));
    // Continuation bytes where the first bytes want them and nowhere else,
    // and the two bytes past the vector that its last character wants.
    const uint64_t wanted = two << 1 | three << 1 | three << 2 | carried;
    const uint64_t wanted_past = ((two | three) >> 63) | (three >> 62 & 1) | (three >> 63 << 1);
    const uint64_t continuation_past = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v2, c0), x80) >> 62;
    const uint64_t broken = wanted ^ continuation;
    const uint64_t missing_past = wanted_past & ~continuation_past;
    uint64_t chars = starts;
    unsigned end = 64;
    if ((broken | unanswered | missing_past) != 0) [[unlikely]] {
      // Up to the character that the first fault belongs to.
      if (missing_past != 0) end = static_cast<unsigned>(63 - __builtin_clzll(starts));
      if (broken != 0) {
        const uint64_t before = starts & ((uint64_t{1} << __builtin_ctzll(broken)) - 1);
        end = std::min(end, before != 0 ? static_cast<unsigned>(63 - __builtin_clzll(before)) : 0u);
      }
      if (unanswered != 0) end = std::min(end, static_cast<unsigned>(__builtin_ctzll(unanswered)));
      // Not inside the character that the turn before has taken.
      end = std::max(end, static_cast<unsigned>(__builtin_popcountll(carried)));
      chars = starts & ((uint64_t{1} << end) - 1);
    }
    const auto count = static_cast<unsigned>(__builtin_popcountll(chars));
    if (count == 0) {
      p += end;
      carried = 0;
      break;
    }
    const __m512i first = _mm512_maskz_compress_epi8(chars, v);
    const __m512i second = _mm512_maskz_compress_epi8(chars, v1);
    const __m512i third = _mm512_maskz_compress_epi8(chars, v2);
    unsigned taken =
        EncodeLanesAvx512(_mm512_castsi512_si256(first), _mm512_castsi512_si256(second),
                          _mm512_castsi512_si256(third), std::min(count, 32u), table, d);
    if (taken == 32 && count > 32) {
      taken += EncodeLanesAvx512(_mm512_extracti64x4_epi64(first, 1),
                                 _mm512_extracti64x4_epi64(second, 1),
                                 _mm512_extracti64x4_epi64(third, 1), count - 32, table, d);
    }
    if (taken < count) {
      p += static_cast<unsigned>(__builtin_ctzll(_pdep_u64(uint64_t{1} << taken, chars)));
      carried = 0;
      break;
    }
    p += end;
    carried = end == 64 ? wanted_past : 0;
    if (end < 64) break;
  }
  out = d;
  // After the bytes of the last character taken.
  return p + static_cast<unsigned>(__builtin_popcountll(carried));
}

#undef LOOMFOLD_AVX512_ENCODE
#pragma GCC diagnostic pop

}  // namespace
}  // namespace loomfold::codepage
