// Line splitting of decoded text, 64 bytes at a time: an SSE2 and an AVX2
// block copy (twins, chosen by cpu::LevelInForce()) and the plain loop.
#include "merge/line_join.h"

#include <bit>
#include <cstdint>

#include "platform/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace loomfold {
namespace {

// Room the copy loop may need beyond what it keeps: one 64-byte store, a
// line break, and the extra line break that TakeTextWithLineBreak adds.
constexpr std::size_t kSlack = 64 + 2 + 2 + 2;

// Where the block copy stands: input, output, lines ended so far.
struct JoinCursor {
  const char* p;
  char* o;
  std::size_t lines;
};

// The bytes of a 64-byte block after which a line break needs more than a
// copy: a CR without an LF after it, an LF without a CR before it, a NUL.
// Text with CR LF breaks only is its own output.
inline std::uint64_t StopBytes(std::uint64_t cr, std::uint64_t lf, std::uint64_t nul, const char* p,
                               const char* begin, const char* end) {
  const std::uint64_t lf_after = (lf >> 1) | std::uint64_t{end - p > 64 && p[64] == '\n'} << 63;
  const std::uint64_t cr_before = (cr << 1) | std::uint64_t{p != begin && p[-1] == '\r'};
  return (cr & ~lf_after) | (lf & ~cr_before) | nul;
}

// Copies 64-byte blocks while 64 input bytes are left and the output has not
// passed o_limit, up to the first stop byte; true when it stopped at one (c.p
// is then on it). Each LF of a copied block ends a CR LF, that is one line;
// they are counted per byte lane and summed now and then.
using CopyBlocksFn = bool (*)(JoinCursor& c, const char* begin, const char* end,
                              const char* o_limit);

#if defined(__SSE2__)
std::uint64_t Mask64(__m128i a, __m128i b, __m128i c, __m128i d) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(a))} |
         std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(b))} << 16 |
         std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(c))} << 32 |
         std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(d))} << 48;
}

std::size_t SumLanes(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

bool CopyBlocksSse2(JoinCursor& c, const char* begin, const char* end, const char* o_limit) {
  const char* p = c.p;
  char* o = c.o;
  std::size_t lines = c.lines;
  const __m128i cr_byte = _mm_set1_epi8('\r');
  const __m128i lf_byte = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  int filled = 0;
  bool stopped = false;
  while (end - p >= 64 && o <= o_limit) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), v[i]);
    }
    __m128i is_lf[4], is_cr[4], is_nul[4];
    for (int i = 0; i < 4; ++i) {
      is_lf[i] = _mm_cmpeq_epi8(v[i], lf_byte);
      is_cr[i] = _mm_cmpeq_epi8(v[i], cr_byte);
      is_nul[i] = _mm_cmpeq_epi8(v[i], zero);
    }
    const std::uint64_t lf = Mask64(is_lf[0], is_lf[1], is_lf[2], is_lf[3]);
    const std::uint64_t stop =
        StopBytes(Mask64(is_cr[0], is_cr[1], is_cr[2], is_cr[3]), lf,
                  Mask64(is_nul[0], is_nul[1], is_nul[2], is_nul[3]), p, begin, end);
    if (stop == 0) {
      for (const __m128i eq : is_lf) lanes = _mm_sub_epi8(lanes, eq);
      if (++filled == 63) {  // a lane holds at most 4 * 63
        lines += SumLanes(lanes);
        lanes = zero;
        filled = 0;
      }
      p += 64;
      o += 64;
      continue;
    }
    const int k = std::countr_zero(stop);
    const std::uint64_t lf_before_stop = lf & ((std::uint64_t{1} << k) - 1);
    if (lf_before_stop != 0) lines += static_cast<std::size_t>(std::popcount(lf_before_stop));
    p += k;
    o += k;
    stopped = true;
    break;
  }
  c = {p, o, lines + SumLanes(lanes)};
  return stopped;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,popcnt"))) bool CopyBlocksAvx2(JoinCursor& c, const char* begin,
                                                           const char* end, const char* o_limit) {
  const char* p = c.p;
  char* o = c.o;
  std::size_t lines = c.lines;
  const __m256i cr_byte = _mm256_set1_epi8('\r');
  const __m256i lf_byte = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  __m256i lanes = zero;
  int filled = 0;
  bool stopped = false;
  for (;;) {
    if (end - p < 64 || o > o_limit || filled == 127) {  // a lane holds at most 2 * 127
      const __m256i sums = _mm256_sad_epu8(lanes, zero);
      const __m128i halves =
          _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
      lines += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
               static_cast<std::size_t>(_mm_extract_epi64(halves, 1));
      lanes = zero;
      filled = 0;
      if (end - p < 64 || o > o_limit || stopped) break;
    }
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b);
    const __m256i lf_a = _mm256_cmpeq_epi8(a, lf_byte);
    const __m256i lf_b = _mm256_cmpeq_epi8(b, lf_byte);
    auto mask = [](__m256i low, __m256i high) __attribute__((target("avx2"))) {
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
             std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    };
    const std::uint64_t lf = mask(lf_a, lf_b);
    const std::uint64_t stop =
        StopBytes(mask(_mm256_cmpeq_epi8(a, cr_byte), _mm256_cmpeq_epi8(b, cr_byte)), lf,
                  mask(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)), p, begin, end);
    if (stop == 0) {
      lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, lf_a), lf_b);
      ++filled;
      p += 64;
      o += 64;
      continue;
    }
    const int k = std::countr_zero(stop);
    lines += static_cast<std::size_t>(std::popcount(lf & ((std::uint64_t{1} << k) - 1)));
    p += k;
    o += k;
    stopped = true;
    filled = 127;  // sum the lanes, then leave
  }
  c = {p, o, lines};
  return stopped;
}
#endif

CopyBlocksFn CopyBlocksInForce() {
#if defined(__x86_64__) || defined(__i386__)
  if (cpu::LevelInForce() >= cpu::Level::kAvx2) return CopyBlocksAvx2;
#endif
#if defined(__SSE2__)
  if (cpu::LevelInForce() >= cpu::Level::kSsse3) return CopyBlocksSse2;
#endif
  return nullptr;
}

}  // namespace

std::size_t JoinLines(std::string_view decoded, std::string& out) {
  bool stopped_at_nul = false;
  return JoinLines(decoded, out, stopped_at_nul);
}

std::size_t JoinLines(std::string_view decoded, std::string& out, bool& stopped_at_nul) {
  const CopyBlocksFn copy_blocks = CopyBlocksInForce();
  stopped_at_nul = false;
  if (decoded.empty()) {
    out.clear();
    return 0;
  }
  const char* const begin = decoded.data();
  const char* const end = begin + decoded.size();
  const char* p = begin;
  std::size_t lines = 0;

  // Every input byte gives at most two output bytes (a lone CR or LF); text
  // usually comes close to one, so start there and grow once if needed, to
  // the bound of what is left.
  out.resize(decoded.size() + decoded.size() / 32 + kSlack);
  char* o = out.data();
  char* o_end = o + out.size();
  auto ensure_room_for_rest = [&] {
    const auto used = static_cast<std::size_t>(o - out.data());
    const auto rest = static_cast<std::size_t>(end - p);
    if (static_cast<std::size_t>(o_end - o) >= 2 * rest + kSlack) return;
    out.resize(used);
    out.resize(used + 2 * rest + kSlack);
    o = out.data() + used;
    o_end = out.data() + out.size();
  };
  auto put_line_break = [&] {
    o[0] = '\r';
    o[1] = '\n';
    o += 2;
    ++lines;
  };

  if (copy_blocks != nullptr) {
    while (end - p >= 64) {
      if (o_end - o < static_cast<std::ptrdiff_t>(kSlack)) ensure_room_for_rest();
      JoinCursor cursor{p, o, lines};
      const bool stopped = copy_blocks(cursor, begin, end, o_end - kSlack);
      p = cursor.p;
      o = cursor.o;
      lines = cursor.lines;
      if (!stopped) continue;
      if (*p == '\0') {
        stopped_at_nul = true;
        goto finish;
      }
      put_line_break();  // a lone CR or a lone LF
      ++p;
    }
    if (p != begin && p != end && p[-1] == '\r' && *p == '\n') {
      // The LF of a CR LF whose CR was copied with the block before.
      *o++ = '\n';
      ++lines;
      ++p;
    }
  }
  ensure_room_for_rest();
  while (p < end) {
    const char c = *p;
    if (c == '\0') {
      stopped_at_nul = true;
      break;
    }
    if (c == '\r' || c == '\n') {
      put_line_break();
      if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
      ++p;
    } else {
      *o++ = c;
      ++p;
    }
  }

finish:
  // A last line without a line end, or one cut off by a NUL, is still a line.
  if (p != begin && p[-1] != '\r' && p[-1] != '\n') put_line_break();
  out.resize(static_cast<std::size_t>(o - out.data()));
  return lines;
}

}  // namespace loomfold
