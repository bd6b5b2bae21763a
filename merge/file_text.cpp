#include "merge/file_text.h"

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

// Room the copy loop may need beyond what it keeps: one 16-byte store, a line
// break, and the extra line break that TakeTextWithLineBreak adds.
constexpr std::size_t kSlack = 16 + 2 + 2;

// Writes the lines of decoded (UTF-8) to out, each followed by CR LF, and
// returns their number. A line ends at CR, LF or CR LF; nothing from the
// first NUL on is taken. CR, LF and NUL never occur inside a multi-byte
// UTF-8 sequence, so splitting bytes splits characters.
std::size_t JoinLines(std::string_view decoded, std::string& out) {
  if (decoded.empty()) {
    out.clear();
    return 0;
  }
  const char* p = decoded.data();
  const char* const end = p + decoded.size();
  const char* line_start = p;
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
  auto end_line = [&] {
    o[0] = '\r';
    o[1] = '\n';
    o += 2;
    ++lines;
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    ++p;
    line_start = p;
  };

#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    if (o_end - o < static_cast<std::ptrdiff_t>(kSlack)) ensure_room_for_rest();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, nul));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    const int mask = _mm_movemask_epi8(special);
    if (mask == 0) {
      p += 16;
      o += 16;
      continue;
    }
    const int k = __builtin_ctz(static_cast<unsigned>(mask));
    p += k;
    o += k;
    if (*p == '\0') goto finish;
    end_line();
  }
#endif
  ensure_room_for_rest();
  while (p < end) {
    const char c = *p;
    if (c == '\0') break;
    if (c == '\r' || c == '\n') {
      end_line();
    } else {
      *o++ = c;
      ++p;
    }
  }

#if defined(__SSE2__)
finish:
#endif
  // A last line without a line end, or one cut off by a NUL, is still a line.
  if (p != line_start) {
    o[0] = '\r';
    o[1] = '\n';
    o += 2;
    ++lines;
  }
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
