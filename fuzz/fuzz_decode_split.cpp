// Decoding and line splitting of one file's bytes: the first byte picks the
// ANSI code page, the rest is the file. Every load must give text that the
// merge can append as it stands, and every fast path must agree with the
// plain one.
#include <algorithm>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "merge/folder_merge.h"
#include "merge/file_text.h"
#include "merge/line_join.h"
#include "platform/bom.h"
#include "platform/codepage.h"
#include "platform/cpu.h"
#include "platform/utf.h"

namespace {

using loomfold::FileText;
namespace bom = loomfold::bom;
namespace utf = loomfold::utf;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr unsigned kCodePages[] = {936, 1252, 932, 950, 949, 1251, 1250, 874, 54936};

namespace cpu = loomfold::cpu;
constexpr cpu::Level kLevels[] = {cpu::Level::kBaseline, cpu::Level::kSsse3, cpu::Level::kAvx2};

// The plain splitting: scan to CR, LF or NUL; step over a CR, then over an
// LF; stop at NUL or the end; every line followed by CR LF.
std::string ReferenceJoin(std::string_view decoded, std::size_t& lines) {
  std::string text;
  lines = 0;
  std::size_t i = 0;
  while (i < decoded.size() && decoded[i] != '\0') {
    const std::size_t start = i;
    while (i < decoded.size() && decoded[i] != '\r' && decoded[i] != '\n' && decoded[i] != '\0') {
      ++i;
    }
    text.append(decoded.substr(start, i - start));
    text += "\r\n";
    ++lines;
    if (i < decoded.size() && decoded[i] == '\r') ++i;
    if (i < decoded.size() && decoded[i] == '\n') ++i;
  }
  return text;
}

// ICU's own decoding of GB18030, which the tables and the cut stretches
// that go to ICU must give byte for byte.
std::string IcuGb18030(std::span<const char> bytes) {
  static UConverter* const cnv = [] {
    UErrorCode status = U_ZERO_ERROR;
    return ucnv_open("gb18030", &status);
  }();
  ucnv_reset(cnv);
  std::u16string units(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      ucnv_toUChars(cnv, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  Require(U_SUCCESS(status));
  std::string utf8(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length,
                     reinterpret_cast<const UChar*>(units.data()), n, 0xFFFD, nullptr, &status);
  Require(U_SUCCESS(status));
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& converter =
      loomfold::CodePageConverter::For(kCodePages[data[0] % std::size(kCodePages)]);
  const std::span<const char> bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  FileText file_text(converter);
  file_text.LoadFromBytes(bytes);
  const std::string& text = file_text.Text();

  // What the merge relies on: CR LF after every line, no other CR or LF, no NUL.
  Require(text.empty() || text.ends_with("\r\n"));
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Require(text[i] != '\0');
    if (text[i] == '\r') Require(i + 1 < text.size() && text[i + 1] == '\n');
    if (text[i] == '\n') {
      Require(i > 0 && text[i - 1] == '\r');
      ++breaks;
    }
  }
  Require(breaks == file_text.Count());
  Require(file_text.Lines().size() == file_text.Count());
  Require(loomfold::CountMergedLines(text) == file_text.Count());
  Require(utf::IsWellFormedUtf8({text.data(), text.size()}));

  // The same text by the plain paths.
  const bom::Mark mark = bom::Detect(bytes);
  Require(file_text.FoundMark() == mark);
  const std::span<const char> body = bytes.subspan(bom::Bytes(mark).size());
  std::string decoded;
  switch (mark) {
    case bom::Mark::kUtf8: {
      bool well_formed;
      {
        const cpu::ScopedLevelOverride plain(kLevels[0]);
        well_formed = utf::IsWellFormedUtf8(body);
      }
      for (const auto level : kLevels) {
        if (level > cpu::DetectedLevel()) break;
        const cpu::ScopedLevelOverride at(level);
        Require(utf::IsWellFormedUtf8(body) == well_formed);
      }
      if (well_formed) decoded.assign(body.data(), body.size());
      break;
    }
    case bom::Mark::kUtf16LE:
    case bom::Mark::kUtf16BE:
      utf::AppendUtf16AsUtf8(body, mark == bom::Mark::kUtf16BE, decoded);
      break;
    default:
      converter.Decode(body, decoded);
      if (converter.code_page() == 54936) Require(decoded == IcuGb18030(body));
      break;
  }
  std::size_t reference_lines = 0;
  const std::string reference = ReferenceJoin(decoded, reference_lines);
  Require(text == reference);
  Require(file_text.Count() == reference_lines);
  for (const auto level : kLevels) {
    if (level > cpu::DetectedLevel()) break;
    const cpu::ScopedLevelOverride at(level);
    std::string joined = "stale";
    Require(loomfold::JoinLines(decoded, joined) == reference_lines);
    Require(joined == reference);
  }

  // The same text when the file comes in reads of a few bytes, and a line
  // longer than what is held is taken in parts of it, as a reader whose
  // window a line outgrows does.
  {
    loomfold::TextPieceDecoder decoder(converter);
    std::string pieces, piece;
    std::size_t lines = 0, read = 0, held_from = 0;
    const std::size_t step = 1 + data[0] / std::size(kCodePages) % 7;
    for (;;) {
      read = std::min(bytes.size(), read + step);
      const bool at_end = read == bytes.size();
      const std::span<const char> held = bytes.subspan(held_from, read - held_from);
      loomfold::TakenPiece taken = decoder.Take(held, at_end, piece);
      if (!at_end && taken.bytes == 0) taken = decoder.TakePartOfLine(held, piece);
      Require(taken.bytes <= held.size());
      pieces += piece;
      lines += taken.lines;
      held_from += taken.bytes;
      if (at_end) break;
    }
    if (decoder.Voided()) {
      pieces.clear();
      lines = 0;
    }
    Require(pieces == text && lines == file_text.Count());
  }

  Require(file_text.TakeTextWithLineBreak() == reference + "\r\n");
  Require(file_text.Text().empty() && file_text.Count() == 0);
  return 0;
}
