// The encoding table's vector loops for x86-64 (SSSE3 and AVX2), run at
// cpu::LevelInForce(). CMake has codepage_tables.cpp include this file, or
// codepage_kernels_scalar.h on other processors; it is part of that one
// file, where the loops can be compiled together with their caller.
#pragma once

#include <immintrin.h>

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
  const __m128i lead_mask = _mm_setr_epi8(
      '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0',
      '\xC0', '\xC0', 0);
  const __m128i lead_bits = _mm_setr_epi8(
      '\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0',
      '\x80', '\x80', 0);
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
    const __m128i cp =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(a, 12), _mm_slli_epi16(b, 6)), c);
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
        const __m128i entries = _mm_setr_epi16(
            static_cast<short>(e0), static_cast<short>(e1), static_cast<short>(e2),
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
  const __m256i first_two = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1,
                                             0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1);
  const __m256i third = _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1,
                                         2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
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
        _mm256_cmpeq_epi16(_mm256_and_si256(c, _mm256_set1_epi16(0xC0)),
                           _mm256_set1_epi16(0x80)));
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
    const auto bad_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(bad, bad)));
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

}  // namespace
}  // namespace loomfold::codepage
