// The converter API: one converter per supported code page, choosing for each
// call between the fast tables (platform/codepage_tables.cpp), the UTF
// transforms (platform/utf.cpp) and ICU (platform/codepage_icu.cpp).
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/bom.h"
#include "platform/internal/codepage_icu.h"
#include "platform/internal/codepage_tables.h"
#include "platform/utf.h"

namespace loomfold {
namespace {

// ICU's tables that match Windows for each code page.
constexpr CodePageTable kCodePages[] = {
    {874, "windows-874-2000"},    {932, "ibm-943_P15A-2003"},   {936, "windows-936-2000"},
    {949, "windows-949-2000"},    {950, "windows-950-2000"},    {1250, "ibm-5346_P100-1998"},
    {1251, "ibm-5347_P100-1998"}, {1252, "ibm-5348_P100-1997"}, {1253, "ibm-5349_P100-1998"},
    {1254, "ibm-5350_P100-1998"}, {1255, "ibm-9447_P100-2002"}, {1256, "ibm-9448_X100-2005"},
    {1257, "ibm-9449_P100-2002"}, {1258, "ibm-5354_P100-1998"}, {65001, "UTF-8"},
    {1200, "UTF-16LE"},           {1201, "UTF-16BE"},           {54936, "gb18030"},
};
constexpr std::size_t kCodePageCount = std::size(kCodePages);

std::size_t SlotOf(unsigned code_page) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].code_page == code_page) return i;
  }
  return kCodePageCount;
}

bom::Mark MarkOf(unsigned code_page) {
  switch (code_page) {
    case 65001:
      return bom::Mark::kUtf8;
    case 1200:
      return bom::Mark::kUtf16LE;
    case 1201:
      return bom::Mark::kUtf16BE;
    default:
      return bom::Mark::kNone;
  }
}

std::size_t CutPiece(std::string_view utf8, std::size_t begin, std::size_t piece_size) {
  return utf8.size() - begin > piece_size ? codepage::PieceBoundary(utf8, begin, begin + piece_size)
                                          : utf8.size();
}

}  // namespace

struct CodePageConverter::Impl {
  // One way of converting, in both directions.
  struct Way {
    void (*decode)(const Impl& impl, std::span<const char> bytes, std::string& out);
    void (*encode)(const Impl& impl, std::string_view utf8, std::string& out);
  };
  static const Way kByTables, kByIcu, kAsUtf8, kAsUtf16LE, kAsUtf16BE;

  codepage::ConverterPtr prototype;  // never used for conversion, only cloned
  const Way* way = nullptr;
  codepage::Tables tables;
};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kByTables{
    [](const Impl& impl, std::span<const char> bytes, std::string& out) {
      impl.tables.Decode(bytes, out);
    },
    [](const Impl& impl, std::string_view utf8, std::string& out) {
      impl.tables.Encode(utf8, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kByIcu{
    [](const Impl& impl, std::span<const char> bytes, std::string& out) {
      codepage::IcuDecode(codepage::CloneConverter(impl.prototype.get()).get(), bytes, out);
    },
    [](const Impl& impl, std::string_view utf8, std::string& out) {
      codepage::IcuEncode(codepage::CloneConverter(impl.prototype.get()).get(), utf8, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf8{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendRepairedUtf8(std::string_view(bytes.data(), bytes.size()), out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) { utf::AppendRepairedUtf8(utf8, out); }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf16LE{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendUtf16AsUtf8(bytes, false, out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) {
      utf::AppendUtf8AsUtf16(utf8, false, out);
    }};

const CodePageConverter::Impl::Way CodePageConverter::Impl::kAsUtf16BE{
    [](const Impl&, std::span<const char> bytes, std::string& out) {
      utf::AppendUtf16AsUtf8(bytes, true, out);
    },
    [](const Impl&, std::string_view utf8, std::string& out) {
      utf::AppendUtf8AsUtf16(utf8, true, out);
    }};

CodePageConverter::CodePageConverter(unsigned code_page, const CodePageConverter* fallback)
    : code_page_(code_page), fallback_(fallback) {
  auto impl = std::make_unique<Impl>();
  const bom::Mark mark = MarkOf(code_page);
  impl->prototype =
      codepage::OpenConverter(kCodePages[SlotOf(code_page)].icu_name, mark != bom::Mark::kNone);
  switch (mark) {
    case bom::Mark::kUtf8:
      impl->way = &Impl::kAsUtf8;
      break;
    case bom::Mark::kUtf16LE:
      impl->way = &Impl::kAsUtf16LE;
      break;
    case bom::Mark::kUtf16BE:
      impl->way = &Impl::kAsUtf16BE;
      break;
    case bom::Mark::kNone:
      impl->way =
          impl->tables.Build(impl->prototype.get(), /*four_byte_sequences=*/code_page == 54936)
              ? &Impl::kByTables
              : &Impl::kByIcu;
      break;
  }
  impl_ = impl.release();
}

CodePageConverter::~CodePageConverter() { delete impl_; }

const CodePageConverter& CodePageConverter::For(unsigned code_page) {
  const std::size_t slot = SlotOf(code_page);
  if (slot == kCodePageCount) {
    throw std::invalid_argument("unsupported code page " + std::to_string(code_page));
  }
  // Never destroyed: other threads may still convert while the process exits.
  static std::array<CodePageConverter*, kCodePageCount> converters{};
  static std::array<std::once_flag, kCodePageCount> once;
  std::call_once(once[slot], [&] { converters[slot] = new CodePageConverter(code_page); });
  return *converters[slot];
}

const CodePageConverter& CodePageConverter::Ansi() {
  static const CodePageConverter& ansi = For(AnsiCodePage());
  return ansi;
}

const CodePageConverter& CodePageConverter::Utf8Else(unsigned fallback) {
  const std::size_t slot = SlotOf(fallback);
  if (slot == kCodePageCount || MarkOf(fallback) != bom::Mark::kNone) {
    throw std::invalid_argument("no UTF-8 detection over code page " + std::to_string(fallback));
  }
  static std::array<CodePageConverter*, kCodePageCount> converters{};
  static std::array<std::once_flag, kCodePageCount> once;
  std::call_once(once[slot], [&] { converters[slot] = new CodePageConverter(65001, &For(fallback)); });
  return *converters[slot];
}

std::string_view CodePageConverter::Preamble() const noexcept {
  return bom::Bytes(MarkOf(code_page_));
}

void CodePageConverter::Decode(std::span<const char> bytes, std::string& out) const {
  if (bytes.empty()) return;
  if (fallback_ != nullptr) {
    if (utf::IsWellFormedUtf8(bytes)) {
      out.append(bytes.data(), bytes.size());
    } else {
      fallback_->Decode(bytes, out);
    }
    return;
  }
  impl_->way->decode(*impl_, bytes, out);
}

std::size_t CodePageConverter::DecodeCut(std::span<const char> bytes) const noexcept {
  if (fallback_ != nullptr) return 0;
  const Impl::Way* const way = impl_->way;
  if (way == &Impl::kByTables) return impl_->tables.DecodeCut(bytes);
  if (way == &Impl::kAsUtf8) return utf::Utf8CutBeforeLast(bytes);
  if (way == &Impl::kAsUtf16LE || way == &Impl::kAsUtf16BE)
    return utf::Utf16CutBeforeLast(bytes, way == &Impl::kAsUtf16BE);
  return 0;  // ICU keeps state of its own
}

void CodePageConverter::Encode(std::string_view utf8, std::string& out) const {
  if (!utf8.empty()) impl_->way->encode(*impl_, utf8, out);
}

bool CodePageConverter::EncodesPiecesApart() const noexcept { return impl_->way != &Impl::kByIcu; }

std::size_t CodePageConverter::PieceEnd(std::string_view utf8, std::size_t begin,
                                        std::size_t piece_size) noexcept {
  return CutPiece(utf8, begin, std::max<std::size_t>(piece_size, 4));
}

bool CodePageConverter::EncodeInPieces(std::string_view utf8, std::size_t piece_size,
                                       const PieceSink& emit) const {
  piece_size = std::max<std::size_t>(piece_size, 4);
  // A character gives at most twice its UTF-8 bytes (ASCII in UTF-16).
  std::string bytes;
  bytes.reserve(2 * std::min(piece_size, utf8.size()) + 64);
  // ICU alone keeps state: one converter for the whole text, flushed after
  // the last piece. Every other way encodes each piece on its own.
  codepage::ConverterPtr stream;
  if (!EncodesPiecesApart()) stream = codepage::CloneConverter(impl_->prototype.get());
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const std::size_t end = CutPiece(utf8, begin, piece_size);
    const std::string_view piece = utf8.substr(begin, end - begin);
    bytes.clear();
    if (stream) {
      codepage::IcuEncodePiece(stream.get(), piece, end == utf8.size(), bytes);
    } else {
      impl_->way->encode(*impl_, piece, bytes);
    }
    begin = end;
    if (!emit(bytes, begin)) return false;
  }
  return true;
}

std::span<const CodePageTable> SupportedCodePages() noexcept { return kCodePages; }

unsigned TypicalUtf8GrowthEighths(unsigned code_page) noexcept {
  switch (code_page) {
    case 874:
      return 24;
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
      return 12;
    case 1251:
    case 1253:
    case 1255:
    case 1256:
      return 15;
    default:
      return 9;
  }
}

}  // namespace loomfold
