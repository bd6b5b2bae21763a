#include "merge/file_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/utf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loomfold {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

bool StartsWith(std::span<const char> bytes, std::string_view mark) {
  return bytes.size() >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
}

// Room the copy loop may need beyond what it keeps: one 64-byte store, a
// line break, and the extra line break that TakeTextWithLineBreak adds.
constexpr std::size_t kSlack = 64 + 2 + 2 + 2;

#if defined(__SSE2__)
std::uint64_t Mask64(const __m128i (&eq)[4]) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(eq[i]))} << (16 * i);
  }
  return mask;
}
#endif

// Writes the lines of decoded (UTF-8) to out, each followed by CR LF, and
// returns their number. A line ends at CR, LF or CR LF; nothing from the
// first NUL on is taken. CR, LF and NUL never occur inside a multi-byte
// UTF-8 sequence, so splitting bytes splits characters.
std::size_t JoinLines(std::string_view decoded, std::string& out) {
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

#if defined(__SSE2__)
  // 64 bytes at a time. Text that only has CR LF breaks is its own output:
  // it is copied as it stands up to the first lone CR, lone LF or NUL. The
  // LFs of copied blocks are counted per byte lane, summed now and then.
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i lf_lanes = zero;
  int lanes_filled = 0;
  auto sum_lanes = [&] {
    const __m128i sums = _mm_sad_epu8(lf_lanes, zero);
    lines += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    lf_lanes = zero;
    lanes_filled = 0;
  };
  while (end - p >= 64) {
    if (o_end - o < static_cast<std::ptrdiff_t>(kSlack)) ensure_room_for_rest();
    const __m128i v[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))};
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), v[i]);
    const __m128i is_lf[4] = {_mm_cmpeq_epi8(v[0], lf_bytes), _mm_cmpeq_epi8(v[1], lf_bytes),
                              _mm_cmpeq_epi8(v[2], lf_bytes), _mm_cmpeq_epi8(v[3], lf_bytes)};
    const __m128i is_cr[4] = {_mm_cmpeq_epi8(v[0], cr_bytes), _mm_cmpeq_epi8(v[1], cr_bytes),
                              _mm_cmpeq_epi8(v[2], cr_bytes), _mm_cmpeq_epi8(v[3], cr_bytes)};
    const __m128i is_nul[4] = {_mm_cmpeq_epi8(v[0], zero), _mm_cmpeq_epi8(v[1], zero),
                               _mm_cmpeq_epi8(v[2], zero), _mm_cmpeq_epi8(v[3], zero)};
    const std::uint64_t cr = Mask64(is_cr);
    const std::uint64_t lf = Mask64(is_lf);
    const std::uint64_t nul = Mask64(is_nul);
    const std::uint64_t lf_after = (lf >> 1) | std::uint64_t{end - p > 64 && p[64] == '\n'} << 63;
    const std::uint64_t cr_before = (cr << 1) | std::uint64_t{p != begin && p[-1] == '\r'};
    const std::uint64_t stop = (cr & ~lf_after) | (lf & ~cr_before) | nul;
    if (stop == 0) {
      // Each of these LFs ends a CR LF, that is one line.
      for (const __m128i eq : is_lf) lf_lanes = _mm_sub_epi8(lf_lanes, eq);
      if (++lanes_filled == 63) sum_lanes();  // a lane holds at most 4 * 63
      p += 64;
      o += 64;
      continue;
    }
    const int k = std::countr_zero(stop);
    const std::uint64_t lf_before_stop = lf & ((std::uint64_t{1} << k) - 1);
    if (lf_before_stop != 0) lines += static_cast<std::size_t>(std::popcount(lf_before_stop));
    p += k;
    o += k;
    if (*p == '\0') {
      sum_lanes();
      goto finish;
    }
    put_line_break();  // a lone CR or a lone LF
    ++p;
  }
  sum_lanes();
  if (p != begin && p != end && p[-1] == '\r' && *p == '\n') {
    // The LF of a CR LF whose CR was copied with the block before.
    *o++ = '\n';
    ++lines;
    ++p;
  }
#endif
  ensure_room_for_rest();
  while (p < end) {
    const char c = *p;
    if (c == '\0') break;
    if (c == '\r' || c == '\n') {
      put_line_break();
      if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
      ++p;
    } else {
      *o++ = c;
      ++p;
    }
  }

#if defined(__SSE2__)
finish:
#endif
  // A last line without a line end, or one cut off by a NUL, is still a line.
  if (p != begin && p[-1] != '\r' && p[-1] != '\n') put_line_break();
  out.resize(static_cast<std::size_t>(o - out.data()));
  return lines;
}

}  // namespace

FileText::FileText() : FileText(CodePageConverter::Ansi()) {}

FileText::FileText(const CodePageConverter& default_encoding)
    : default_encoding_(&default_encoding) {}

BufferEncoding FileText::GetBufferEncoding(std::span<const char> bytes) {
  if (StartsWith(bytes, kUtf8Mark)) return {TextEncoding::kUtf8, kUtf8Mark.size()};
  if (StartsWith(bytes, kUtf16LEMark)) return {TextEncoding::kUtf16LE, kUtf16LEMark.size()};
  if (StartsWith(bytes, kUtf16BEMark)) return {TextEncoding::kUtf16BE, kUtf16BEMark.size()};
  return {TextEncoding::kAnsi, 0};
}

void FileText::Clear() {
  text_.clear();
  line_count_ = 0;
}

void FileText::LoadFromFile(const std::string& path) {
  const ByteBuffer bytes = ReadWholeFile(path);
  LoadFromBytes(bytes.span());
}

void FileText::LoadFromBytes(std::span<const char> bytes) {
  const BufferEncoding found = GetBufferEncoding(bytes);
  const std::span<const char> body = bytes.subspan(found.preamble_size);
  encoding_ = found.encoding;

  std::string text;
  std::size_t count = 0;
  switch (found.encoding) {
    case TextEncoding::kUtf8:
      // Strict: one ill-formed byte and the file gives no text at all.
      if (utf::IsWellFormedUtf8(body)) count = JoinLines({body.data(), body.size()}, text);
      break;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE: {
      std::string decoded;
      utf::AppendUtf16AsUtf8(body, found.encoding == TextEncoding::kUtf16BE, decoded);
      count = JoinLines(decoded, text);
      break;
    }
    case TextEncoding::kAnsi:
    case TextEncoding::kNone: {
      std::string decoded;
      default_encoding_->Decode(body, decoded);
      count = JoinLines(decoded, text);
      break;
    }
  }
  text_ = std::move(text);
  line_count_ = count;
}

std::string FileText::TakeTextWithLineBreak() {
  std::string taken = std::move(text_);
  taken.append(LineBreak);
  text_.clear();
  line_count_ = 0;
  return taken;
}

std::vector<std::string_view> FileText::Lines() const {
  std::vector<std::string_view> lines;
  lines.reserve(line_count_);
  std::string_view rest = text_;
  while (!rest.empty()) {
    const std::size_t cr = rest.find('\r');
    lines.push_back(rest.substr(0, cr));
    rest.remove_prefix(cr + LineBreak.size());
  }
  return lines;
}

}  // namespace loomfold
