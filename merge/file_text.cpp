// Where a file's bytes become its lines: the byte-order mark picks the
// decoder (platform/utf.h for UTF-8 and UTF-16, the code page's converter
// otherwise), then merge/line_join.h splits and rejoins the decoded text.
#include "merge/file_text.h"

#include <string.h>

#include <algorithm>

#include "merge/line_join.h"
#include "platform/bom.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/utf.h"

namespace loomfold {

FileText::FileText() : FileText(CodePageConverter::Ansi()) {}

FileText::FileText(const CodePageConverter& default_encoding)
    : default_encoding_(&default_encoding) {}

void FileText::Clear() {
  text_.clear();
  line_count_ = 0;
}

void FileText::LoadFromFile(const std::string& path) {
  const ByteBuffer bytes = ReadWholeFile(path);
  LoadFromBytes(bytes.span());
}

void FileText::LoadFromBytes(std::span<const char> bytes) {
  TextPieceDecoder decoder(*default_encoding_);
  std::string text;
  const TakenPiece taken = decoder.Take(bytes, /*at_end=*/true, text);
  mark_ = decoder.FoundMark();
  text_ = std::move(text);
  line_count_ = taken.lines;
}

TextPieceDecoder::TextPieceDecoder(const CodePageConverter& default_encoding)
    : default_encoding_(&default_encoding) {}

void TextPieceDecoder::Reset() noexcept {
  mark_.reset();
  unit_ = 1;
  big_endian_ = false;
  ended_ = false;
  voided_ = false;
  detecting_ = false;
  fall_back_ = false;
  restart_ = false;
  taken_before_ = false;
  mid_line_ = false;
}

namespace {

// Where bytes (whole code units of unit bytes) may be cut: after the last
// complete line break, or 0 if there is none. A CR at the very end may be
// the first half of a CR LF, so it is not complete yet. CR and LF occur in
// no multi-byte sequence of any code page taken here, nor inside a UTF-8
// sequence, so a cut there also falls between characters.
std::size_t CutAfterLastBreak(std::span<const char> bytes, std::size_t unit, bool big_endian) {
  if (unit == 1) {
    const void* lf = memrchr(bytes.data(), '\n', bytes.size());
    const std::size_t after_lf = lf ? static_cast<const char*>(lf) - bytes.data() + 1 : 0;
    const void* cr = bytes.size() > 1 ? memrchr(bytes.data(), '\r', bytes.size() - 1) : nullptr;
    const std::size_t after_cr = cr ? static_cast<const char*>(cr) - bytes.data() + 1 : 0;
    return std::max(after_lf, after_cr);
  }
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  for (std::size_t k = units; k-- > 0;) {
    const unsigned u = big_endian ? (b[2 * k] << 8 | b[2 * k + 1]) : (b[2 * k + 1] << 8 | b[2 * k]);
    if (u == '\n' || (u == '\r' && k + 1 < units)) return 2 * (k + 1);
  }
  return 0;
}

}  // namespace

// What was taken as UTF-8 is not: the file starts again, all of it in the
// code page.
TakenPiece TextPieceDecoder::StartAgainInCodePage() noexcept {
  restart_ = true;
  fall_back_ = true;
  mark_.reset();
  ended_ = false;
  taken_before_ = false;
  mid_line_ = false;
  return TakenPiece{};
}

TakenPiece TextPieceDecoder::Take(std::span<const char> bytes, bool at_end, std::string& text) {
  text.clear();
  restart_ = false;
  TakenPiece taken;
  if (!mark_) {
    // The longest mark has three bytes.
    if (bytes.size() < 3 && !at_end) return taken;
    const bom::Mark mark = bom::Detect(bytes);
    const std::size_t preamble_size = bom::Bytes(mark).size();
    mark_ = mark;
    const unsigned ansi = default_encoding_->code_page();
    const bool ansi_utf16 = mark == bom::Mark::kNone && (ansi == 1200 || ansi == 1201);
    big_endian_ = mark == bom::Mark::kUtf16BE || (ansi_utf16 && ansi == 1201);
    unit_ = mark == bom::Mark::kUtf16LE || mark == bom::Mark::kUtf16BE || ansi_utf16 ? 2 : 1;
    // A fallback is never a UTF-16 code page, so units stay single bytes.
    const CodePageConverter* fallback = default_encoding_->fallback();
    unmarked_ = fallback != nullptr ? fallback : default_encoding_;
    detecting_ = mark == bom::Mark::kNone && fallback != nullptr && !fall_back_;
    taken.bytes = preamble_size;
    bytes = bytes.subspan(preamble_size);
  }
  const std::size_t cut = at_end ? bytes.size() : CutAfterLastBreak(bytes, unit_, big_endian_);
  const std::span<const char> piece = bytes.first(cut);
  if (detecting_ && !utf::IsWellFormedUtf8(piece)) {
    detecting_ = false;
    if (taken_before_) return StartAgainInCodePage();
  }
  taken.bytes += cut;
  taken_before_ = taken_before_ || taken.bytes > 0;
  if (voided_) return taken;

  bool stopped_at_nul = false;
  switch (*mark_) {
    case bom::Mark::kUtf8:
      // Strict: one ill-formed byte anywhere, even after a NUL, and the file
      // gives no text at all.
      if (!utf::IsWellFormedUtf8(piece)) {
        voided_ = true;
        return taken;
      }
      if (!ended_) taken.lines = JoinLines({piece.data(), piece.size()}, text, stopped_at_nul);
      break;
    case bom::Mark::kUtf16LE:
    case bom::Mark::kUtf16BE:
      if (ended_) break;
      decoded_.clear();
      utf::AppendUtf16AsUtf8(piece, *mark_ == bom::Mark::kUtf16BE, decoded_);
      taken.lines = JoinLines(decoded_, text, stopped_at_nul);
      break;
    case bom::Mark::kNone:
      if (ended_) break;
      if (detecting_) {
        // Well-formed UTF-8 so far: the bytes are the text.
        taken.lines = JoinLines({piece.data(), piece.size()}, text, stopped_at_nul);
        break;
      }
      decoded_.clear();
      unmarked_->Decode(piece, decoded_);
      taken.lines = JoinLines(decoded_, text, stopped_at_nul);
      break;
  }
  if (mid_line_ && cut > 0 && !ended_) {
    // The line began in an earlier piece: a NUL right at the start of this
    // one still ends it as a line.
    if (stopped_at_nul && text.empty()) {
      text.append(FileText::LineBreak);
      taken.lines = 1;
    }
    mid_line_ = false;
  }
  ended_ = ended_ || stopped_at_nul;
  return taken;
}

TakenPiece TextPieceDecoder::TakePartOfLine(std::span<const char> bytes, std::string& text) {
  text.clear();
  restart_ = false;
  TakenPiece taken;
  if (!mark_) return taken;
  if (voided_) {  // nothing of the file counts
    taken.bytes = bytes.size();
    return taken;
  }
  const bool as_utf8 = *mark_ == bom::Mark::kUtf8 || (*mark_ == bom::Mark::kNone && detecting_);
  std::size_t cut = 0;
  if (*mark_ == bom::Mark::kUtf16LE || *mark_ == bom::Mark::kUtf16BE)
    cut = utf::Utf16CutBeforeLast(bytes, big_endian_);
  else if (as_utf8)
    cut = utf::Utf8CutBeforeLast(bytes);
  else
    cut = unmarked_->DecodeCut(bytes);
  std::span<const char> piece = bytes.first(cut);
  bool bytes_are_text = as_utf8;
  if (detecting_ && !utf::IsWellFormedUtf8(piece)) {
    detecting_ = false;
    bytes_are_text = false;
    if (taken_before_) return StartAgainInCodePage();
    cut = unmarked_->DecodeCut(bytes);
    piece = bytes.first(cut);
  }
  if (cut == 0) return taken;
  taken.bytes = cut;
  taken_before_ = true;
  if (*mark_ == bom::Mark::kUtf8 && !utf::IsWellFormedUtf8(piece)) {
    voided_ = true;
    return taken;
  }
  if (ended_) return taken;  // a NUL ended the text; the bytes are still checked
  std::string_view line(piece.data(), piece.size());
  if (!bytes_are_text) {
    decoded_.clear();
    if (*mark_ == bom::Mark::kNone)
      unmarked_->Decode(piece, decoded_);
    else
      utf::AppendUtf16AsUtf8(piece, *mark_ == bom::Mark::kUtf16BE, decoded_);
    line = decoded_;
  }
  // No CR or LF is in it (Take found none short of the last character);
  // a NUL ends the text, and the line with it.
  const std::size_t nul = line.find('\0');
  text.assign(line.substr(0, nul));
  if (nul == std::string_view::npos) {
    mid_line_ = mid_line_ || !text.empty();
    return taken;
  }
  ended_ = true;
  if (mid_line_ || !text.empty()) {
    text.append(FileText::LineBreak);
    taken.lines = 1;
  }
  mid_line_ = false;
  return taken;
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
