#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace loomfold {

// ---------------------------------------------------------------------------
// Locale → code page

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

struct LanguageCodePage {
  std::string_view language;
  unsigned code_page;
};

// Windows' ANSI code page by language where the territory does not matter.
constexpr LanguageCodePage kLanguages[] = {
    {"ja", 932},   {"ko", 949},   {"th", 874},
    // Central European
    {"cs", 1250},  {"hu", 1250},  {"pl", 1250},  {"ro", 1250},  {"sk", 1250},  {"sl", 1250},
    {"hr", 1250},  {"sq", 1250},  {"bs", 1250},  {"sh", 1250},  {"tk", 1250},  {"hsb", 1250},
    {"dsb", 1250},
    // Cyrillic
    {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},  {"mk", 1251},  {"sr", 1251},
    {"kk", 1251},  {"ky", 1251},  {"tt", 1251},  {"mn", 1251},  {"ba", 1251},  {"tg", 1251},
    {"sah", 1251}, {"cv", 1251},
    // Greek, Turkish, Hebrew, Arabic script, Baltic, Vietnamese
    {"el", 1253},  {"tr", 1254},  {"az", 1254},  {"uz", 1254},  {"he", 1255},  {"iw", 1255},
    {"yi", 1255},  {"ar", 1256},  {"fa", 1256},  {"ur", 1256},  {"ug", 1256},  {"ps", 1256},
    {"ckb", 1256}, {"et", 1257},  {"lv", 1257},  {"lt", 1257},  {"vi", 1258},
};

}  // namespace

unsigned CodePageForLocale(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier]; a script such as "Latn" may
  // stand between language and territory.
  std::string_view name = locale_name;
  std::string_view modifier;
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);

  std::string language;
  std::string script;
  std::string territory;
  {
    std::size_t start = 0;
    int part = 0;
    while (start <= name.size()) {
      std::size_t end = name.find_first_of("_-", start);
      if (end == std::string_view::npos) end = name.size();
      std::string_view piece = name.substr(start, end - start);
      if (part == 0) {
        language = Lower(piece);
      } else if (piece.size() == 4 && script.empty() && territory.empty()) {
        script = Lower(piece);
      } else if (territory.empty()) {
        territory = Upper(piece);
      }
      ++part;
      start = end + 1;
    }
  }
  const std::string mod = Lower(modifier);

  if (language == "zh") {
    if (script == "hant") return 950;
    if (script == "hans") return 936;
    if (territory == "TW" || territory == "HK" || territory == "MO") return 950;
    return 936;
  }
  // Serbian and Uzbek are written in two scripts; Windows picks by script.
  if (language == "sr" && (script == "latn" || mod == "latin")) return 1250;
  if (language == "uz" && (script == "cyrl" || mod == "cyrillic")) return 1251;
  if (language == "az" && (script == "cyrl" || mod == "cyrillic")) return 1251;
  for (const auto& entry : kLanguages) {
    if (entry.language == language) return entry.code_page;
  }
  return 1252;
}

unsigned AnsiCodePage() {
  static const unsigned code_page = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') return CodePageForLocale(value);
    }
    return CodePageForLocale("C");
  }();
  return code_page;
}

// ---------------------------------------------------------------------------
// Converters

namespace {

struct CodePageInfo {
  unsigned code_page;
  const char* icu_name;
};

// ICU's tables that match Windows for each code page.
constexpr CodePageInfo kCodePages[] = {
    {874, "windows-874-2000"},     {932, "ibm-943_P15A-2003"},    {936, "windows-936-2000"},
    {949, "windows-949-2000"},     {950, "windows-950-2000"},     {1250, "ibm-5346_P100-1998"},
    {1251, "ibm-5347_P100-1998"},  {1252, "ibm-5348_P100-1997"},  {1253, "ibm-5349_P100-1998"},
    {1254, "ibm-5350_P100-1998"},  {1255, "ibm-9447_P100-2002"},  {1256, "ibm-9448_X100-2005"},
    {1257, "ibm-9449_P100-2002"},  {1258, "ibm-5354_P100-1998"},  {65001, "UTF-8"},
    {1200, "UTF-16LE"},            {1201, "UTF-16BE"},
};
constexpr std::size_t kCodePageCount = std::size(kCodePages);

std::size_t SlotOf(unsigned code_page) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].code_page == code_page) return i;
  }
  return kCodePageCount;
}

struct ConverterCloser {
  void operator()(UConverter* cnv) const noexcept { ucnv_close(cnv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

void ThrowIcu(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
}

constexpr std::size_t kChunkUnits = 16 * 1024;

// Appends UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
void AppendUtf16(const UChar* s, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (U16_IS_SURROGATE(c)) {
      if (U16_IS_SURROGATE_LEAD(c) && i + 1 < n && U16_IS_TRAIL(s[i + 1])) {
        c = U16_GET_SUPPLEMENTARY(c, s[i + 1]);
        ++i;
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      const char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 2);
    } else if (c < 0x10000) {
      const char b[3] = {static_cast<char>(0xE0 | (c >> 12)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 3);
    } else {
      const char b[4] = {static_cast<char>(0xF0 | (c >> 18)),
                         static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 4);
    }
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A position at or before end, after begin, where no UTF-8 sequence (and no
// maximal ill-formed subpart) of utf8 is cut in two.
std::size_t SequenceBoundary(std::string_view utf8, std::size_t begin, std::size_t end) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  if (!IsContinuation(s[end])) return end;
  for (std::size_t l = end; l > begin && end - l < 3;) {
    --l;
    if (IsContinuation(s[l])) continue;
    const std::size_t length = s[l] >= 0xF0 ? 4 : s[l] >= 0xE0 ? 3 : s[l] >= 0xC2 ? 2 : 1;
    return l + length > end && l > begin ? l : end;
  }
  return end;
}

}  // namespace

struct CodePageConverter::Impl {
  ConverterPtr prototype;  // never used for conversion, only cloned

  // A converter of our own for one call: ICU converters keep state.
  ConverterPtr Clone() const {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_clone(prototype.get(), &status));
    if (U_FAILURE(status)) ThrowIcu(status);
    return cnv;
  }
};

CodePageConverter::CodePageConverter(unsigned code_page) : code_page_(code_page), impl_(new Impl) {
  const std::size_t slot = SlotOf(code_page);
  UErrorCode status = U_ZERO_ERROR;
  impl_->prototype.reset(ucnv_open(kCodePages[slot].icu_name, &status));
  if (U_FAILURE(status)) {
    delete impl_;
    ThrowIcu(status);
  }
  ucnv_setFallback(impl_->prototype.get(), true);
  if (code_page != 1200 && code_page != 1201) {
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(impl_->prototype.get(), "?", 1, &status);
  }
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

std::string_view CodePageConverter::Preamble() const noexcept {
  switch (code_page_) {
    case 65001:
      return "\xEF\xBB\xBF";
    case 1200:
      return "\xFF\xFE";
    case 1201:
      return "\xFE\xFF";
    default:
      return {};
  }
}

void CodePageConverter::Decode(std::span<const char> bytes, std::string& out) const {
  if (code_page_ == 1200 || code_page_ == 1201) {
    bytes = bytes.first(bytes.size() & ~std::size_t{1});  // an odd last byte is no unit
  }
  if (bytes.empty()) return;
  ConverterPtr cnv = impl_->Clone();
  out.reserve(out.size() + bytes.size());

  UChar buffer[kChunkUnits + 1];
  std::size_t carried = 0;  // a lead surrogate held back for the next chunk
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer + carried;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, buffer + kChunkUnits, &source, source_end, nullptr, true,
                   &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) ThrowIcu(status);
    const bool done = status != U_BUFFER_OVERFLOW_ERROR;
    std::size_t n = static_cast<std::size_t>(target - buffer);
    carried = 0;
    if (!done && n > 0 && U16_IS_LEAD(buffer[n - 1])) carried = 1;
    AppendUtf16(buffer, n - carried, out);
    if (done) break;
    if (carried) buffer[0] = buffer[n - 1];
  }
}

void CodePageConverter::Encode(std::string_view utf8, std::string& out) const {
  if (utf8.empty()) return;
  ConverterPtr cnv = impl_->Clone();

  UChar units[kChunkUnits];
  char bytes[4 * kChunkUnits];
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // Split only before a byte that cannot continue a sequence, so that each
    // ill-formed sequence is replaced as if the text were whole.
    std::size_t end = std::min(utf8.size(), pos + kChunkUnits);
    if (end < utf8.size()) end = SequenceBoundary(utf8, pos, end);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(units, static_cast<int32_t>(kChunkUnits), &length, utf8.data() + pos,
                         static_cast<int32_t>(end - pos), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) ThrowIcu(status);
    pos = end;
    const bool flush = pos == utf8.size();

    const UChar* source = units;
    const UChar* const source_end = units + length;
    for (;;) {
      char* target = bytes;
      status = U_ZERO_ERROR;
      ucnv_fromUnicode(cnv.get(), &target, bytes + sizeof bytes, &source, source_end, nullptr,
                       flush, &status);
      if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) ThrowIcu(status);
      out.append(bytes, static_cast<std::size_t>(target - bytes));
      if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
  }
}

}  // namespace loomfold
