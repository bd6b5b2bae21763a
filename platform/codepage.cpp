#include "platform/codepage.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/utf.h"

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

// ICU's tables that match Windows for each code page.
constexpr CodePageTable kCodePages[] = {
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

namespace {

// ICU's own conversion of a whole input. The converter is reset first.
void IcuDecode(UConverter* cnv, std::span<const char> bytes, std::string& out) {
  ucnv_reset(cnv);
  UChar buffer[kChunkUnits + 1];
  std::size_t carried = 0;  // a lead surrogate held back for the next chunk
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer + carried;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buffer + kChunkUnits, &source, source_end, nullptr, true,
                   &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) ThrowIcu(status);
    const bool done = status != U_BUFFER_OVERFLOW_ERROR;
    const auto n = static_cast<std::size_t>(target - buffer);
    carried = !done && n > 0 && U16_IS_LEAD(buffer[n - 1]) ? 1 : 0;
    AppendUtf16(buffer, n - carried, out);
    if (done) break;
    if (carried) buffer[0] = buffer[n - 1];
  }
}

void IcuEncode(UConverter* cnv, std::string_view utf8, std::string& out) {
  ucnv_reset(cnv);
  UChar units[kChunkUnits];
  char bytes[4 * kChunkUnits];
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // Split only between sequences, so that each ill-formed one is replaced
    // as if the text were whole.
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
      ucnv_fromUnicode(cnv, &target, bytes + sizeof bytes, &source, source_end, nullptr, flush,
                       &status);
      if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) ThrowIcu(status);
      out.append(bytes, static_cast<std::size_t>(target - bytes));
      if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
  }
}

// A table entry: the up to three output bytes of one character and their
// count, laid out so that one 4-byte store writes the bytes in order.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

uint32_t Pack(std::string_view bytes) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t b = static_cast<unsigned char>(bytes[i]);
    v |= kLittleEndian ? b << (8 * i) : b << (24 - 8 * i);
  }
  const auto length = static_cast<uint32_t>(bytes.size());
  return v | (kLittleEndian ? length << 24 : length);
}

inline unsigned PackedLength(uint32_t v) { return kLittleEndian ? v >> 24 : v & 0xFF; }

// Needs four writable bytes at d.
inline char* Put(char* d, uint32_t v) {
  std::memcpy(d, &v, 4);
  return d + PackedLength(v);
}

// Cuts out back to what it held when an exception ends a conversion half-way.
class AppendGuard {
 public:
  explicit AppendGuard(std::string& out) : out_(out), original_(out.size()) {}
  ~AppendGuard() {
    if (!done_) out_.resize(original_);
  }
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;
  void Done() { done_ = true; }

 private:
  std::string& out_;
  std::size_t original_;
  bool done_ = false;
};

inline bool IsTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

inline bool AllAscii8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (v & 0x8080808080808080ull) == 0;
}

// Copies the ASCII byte at s[p] (eight at once where all eight are ASCII) to
// d, for code pages in which ASCII stands for itself in both directions.
inline void CopyAscii(const unsigned char* s, std::size_t& p, std::size_t block_end, char*& d) {
  if (p + 8 <= block_end && AllAscii8(s + p)) {
    std::memcpy(d, s + p, 8);
    d += 8;
    p += 8;
  } else {
    *d++ = static_cast<char>(s[p]);
    ++p;
  }
}

}  // namespace

// Tables for the code pages of at most two bytes a character, built from ICU
// at first use. An entry of length 0 is one the table cannot answer; that
// stretch of input goes to ICU, so the output is always ICU's.
struct CodePageConverter::Impl {
  enum class Kind { kTables, kUtf8, kUtf16Le, kUtf16Be, kIcuOnly };

  ConverterPtr prototype;  // never used for conversion, only cloned
  Kind kind = Kind::kIcuOnly;

  bool lead[256] = {};
  uint32_t single[256] = {};          // UTF-8 of a byte that is not a lead byte
  std::unique_ptr<uint32_t[]> pairs;  // UTF-8 of lead << 8 | trail
  bool ascii_decodes_as_itself = false;
  // The code-page bytes of each BMP code point in memory order, the second
  // byte 0 for a single byte; kAskIcu where the table has no answer.
  std::unique_ptr<uint16_t[]> encoded;
  bool ascii_encodes_as_itself = false;

  // A converter of our own for one call: ICU converters keep state.
  ConverterPtr Clone() const {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_clone(prototype.get(), &status));
    if (U_FAILURE(status)) ThrowIcu(status);
    return cnv;
  }

  void BuildTables();
  void DecodeWithTables(std::span<const char> bytes, std::string& out) const;
  void EncodeWithTables(std::string_view utf8, std::string& out) const;

  // The output of a conversion: the text so far and the block being filled.
  struct Block {
    std::string& out;
    char* buffer;
    ConverterPtr icu;  // made when a character needs ICU
  };
  std::size_t EncodeOther(std::string_view utf8, std::size_t p, char*& d, Block& block) const;
};

namespace {

constexpr int32_t kNoAnswer = -1;

// ICU's output for one character's bytes, or kNoAnswer when it is not exactly
// one BMP code point taken from all of the bytes.
int32_t IcuDecodeUnit(UConverter* cnv, const char* bytes, std::size_t length) {
  ucnv_reset(cnv);
  UChar units[8];
  int32_t offsets[8];
  UChar* target = units;
  const char* source = bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, units + 8, &source, bytes + length, offsets, true, &status);
  const auto n = static_cast<std::size_t>(target - units);
  if (U_FAILURE(status) || n != 1 || U16_IS_SURROGATE(units[0])) return kNoAnswer;
  // Not so when the last byte started a character of its own.
  return offsets[0] == 0 ? units[0] : kNoAnswer;
}

// A table entry for the UTF-8 of c; length 0 for kNoAnswer.
uint32_t PackedUtf8(int32_t c) {
  if (c == kNoAnswer) return 0;
  const auto unit = static_cast<UChar>(c);
  std::string utf8;
  AppendUtf16(&unit, 1, utf8);
  return Pack(utf8);
}

// Also what U+0000 would be, which therefore always goes to ICU (rarely).
constexpr uint16_t kAskIcu = 0;

uint16_t EncodedEntry(unsigned char first, unsigned char second) {
  return kLittleEndian ? static_cast<uint16_t>(second << 8 | first)
                       : static_cast<uint16_t>(first << 8 | second);
}

inline unsigned char SecondByte(uint16_t entry) {
  return static_cast<unsigned char>(kLittleEndian ? entry >> 8 : entry & 0xFF);
}

uint16_t IcuEncodeUnit(UConverter* cnv, UChar unit) {
  ucnv_reset(cnv);
  char bytes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(cnv, bytes, 8, &unit, 1, &status);
  if (U_FAILURE(status) || n < 1 || n > 2) return kAskIcu;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(n == 2 ? bytes[1] : 0);
  if (n == 2 && second == 0) return kAskIcu;  // would read as a single byte
  const uint16_t entry = EncodedEntry(first, second);
  return entry;
}

bool HasMultiCharacterMappings(UConverter* cnv) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  bool strings = U_FAILURE(status);
  const int32_t items = uset_getItemCount(set);
  for (int32_t i = 0; i < items && !strings; ++i) {
    UChar32 first, last;
    UChar buffer[32];
    UErrorCode item_status = U_ZERO_ERROR;
    strings = uset_getItem(set, i, &first, &last, buffer, 32, &item_status) != 0;
  }
  uset_close(set);
  return strings;
}

}  // namespace

void CodePageConverter::Impl::BuildTables() {
  ConverterPtr cnv = Clone();
  const UConverterType type = ucnv_getType(cnv.get());
  if ((type != UCNV_SBCS && type != UCNV_DBCS && type != UCNV_MBCS) ||
      ucnv_getMaxCharSize(cnv.get()) > 2 || HasMultiCharacterMappings(cnv.get())) {
    return;  // ICU alone
  }
  if (type != UCNV_SBCS) {
    UBool starters[256];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getStarters(cnv.get(), starters, &status);
    if (U_FAILURE(status)) return;
    for (int b = 0; b < 256; ++b) lead[b] = starters[b];
  }
  bool any_lead = false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    if (lead[b]) {
      any_lead = true;
    } else {
      single[b] = PackedUtf8(IcuDecodeUnit(cnv.get(), &byte, 1));
    }
  }
  if (any_lead) {
    pairs = std::make_unique<uint32_t[]>(65536);
    for (int l = 0; l < 256; ++l) {
      if (!lead[l]) continue;
      for (int t = 0; t < 256; ++t) {
        const char two[2] = {static_cast<char>(l), static_cast<char>(t)};
        pairs[static_cast<std::size_t>(l << 8 | t)] = PackedUtf8(IcuDecodeUnit(cnv.get(), two, 2));
      }
    }
  }
  ascii_decodes_as_itself = true;
  for (int b = 0; b < 0x80; ++b) {
    const char byte = static_cast<char>(b);
    if (lead[b] || single[b] != Pack(std::string_view(&byte, 1))) ascii_decodes_as_itself = false;
  }

  // Two entries more than code points: a 4-byte gather at U+FFFF stays inside.
  encoded = std::make_unique<uint16_t[]>(65536 + 2);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    // A surrogate is never the value of a UTF-8 sequence.
    encoded[c] = U16_IS_SURROGATE(c) ? kAskIcu : IcuEncodeUnit(cnv.get(), static_cast<UChar>(c));
  }
  ascii_encodes_as_itself = true;
  for (uint32_t c = 0; c < 0x80; ++c) {
    if (encoded[c] != EncodedEntry(static_cast<unsigned char>(c), 0)) ascii_encodes_as_itself = false;
  }
  kind = Kind::kTables;
}

// Both loops convert a block of input at a time into a small buffer that stays
// in cache, and append it; the tables are read through locals because every
// store through char* could otherwise change them.
void CodePageConverter::Impl::DecodeWithTables(std::span<const char> bytes,
                                               std::string& out) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const bool* const is_lead = lead;
  const uint32_t* const singles = single;
  const uint32_t* const pair_table = pairs.get();
  const bool ascii_as_itself = ascii_decodes_as_itself;

  AppendGuard guard(out);
  out.reserve(out.size() + n + (pair_table ? n / 2 : n / 8) + 16);
  // A character gives at most three bytes a byte, plus the 4-byte store; a
  // pair may start at the block's last byte.
  constexpr std::size_t kBlock = 4096;
  char buffer[3 * kBlock + 16];
  ConverterPtr icu;  // made when a stretch needs ICU

  std::size_t p = 0;
  while (p < n) {
    const std::size_t block_end = std::min(n, p + kBlock);
    char* d = buffer;
    while (p < block_end) {
      const unsigned b = s[p];
      if (b < 0x80 && ascii_as_itself) {
        CopyAscii(s, p, block_end, d);
        continue;
      }
      if (!is_lead[b]) {
        const uint32_t v = singles[b];
        if (PackedLength(v) != 0) {
          d = Put(d, v);
          ++p;
          continue;
        }
      } else if (p + 1 < n) {
        const uint32_t v = pair_table[b << 8 | s[p + 1]];
        const unsigned length = PackedLength(v);
        // Two characters at a time in a run of them.
        if (p + 3 < n && is_lead[s[p + 2]]) {
          const uint32_t v2 = pair_table[s[p + 2] << 8 | s[p + 3]];
          if ((length == 3) & (PackedLength(v2) == 3)) [[likely]] {
            std::memcpy(d, &v, 4);
            std::memcpy(d + 3, &v2, 4);
            d += 6;
            p += 4;
            continue;
          }
        }
        std::memcpy(d, &v, 4);
        // A branch, not a computed length: the next store must not wait for
        // this table load.
        if (length == 3) [[likely]] {
          d += 3;
          p += 2;
          continue;
        }
        if (length != 0) {
          d += length;
          p += 2;
          continue;
        }
      }
      // ICU decides from here to the first byte that cannot lead: after it,
      // ICU is back at the start of a character whatever came before.
      std::size_t q = p + 1;
      if (is_lead[b]) {
        while (q < n && is_lead[s[q]]) ++q;
        if (q < n) ++q;
      }
      out.append(buffer, static_cast<std::size_t>(d - buffer));
      d = buffer;
      if (!icu) icu = Clone();
      IcuDecode(icu.get(), bytes.subspan(p, q - p), out);
      p = q;
    }
    out.append(buffer, static_cast<std::size_t>(d - buffer));
  }
  guard.Done();
}

namespace {

// A two-byte entry of the encoding table (kAskIcu has no second byte).
inline bool IsDoubleByteEntry(uint16_t entry) { return SecondByte(entry) != 0; }

#if defined(__x86_64__) || defined(__i386__)
#define LOOMFOLD_HAVE_SSSE3_KERNEL 1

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

// Whether any of the four 16-bit lanes of x is zero; x has no bits in the
// low byte of a lane. (A lane above a zero one may be flagged too.)
inline bool AnyZeroLane(uint64_t x) {
  return ((x - 0x0100010001000100ull) & ~x & 0x8000800080008000ull) != 0;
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
    // One bit a character: bits 0..4 and 16..20.
    const auto bad_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(bad, bad)));
    const unsigned stop = (bad_bits & 0x1F) | (bad_bits >> 11 & 0x3E0) | 0x400;
    // The run goes on from what the bytes alone tell, so that the next turn
    // need not wait for the table.
    const auto k = static_cast<unsigned>(__builtin_ctz(stop));
    if (k == 0) break;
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
    if ((no_entry & ((1u << k) - 1)) != 0) [[unlikely]] {
      const auto j = static_cast<unsigned>(__builtin_ctz(no_entry));
      d += 2 * j;
      p += 3 * j;
      break;
    }
    d += 2 * k;
    p += 3 * k;
    if (k == 10) [[likely]] continue;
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

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

std::atomic<CodePageKernel> chosen_kernel{CodePageKernel::kBest};

enum class Kernel { kPlain, kSsse3, kAvx2 };

Kernel KernelInUse() {
#ifdef LOOMFOLD_HAVE_SSSE3_KERNEL
  switch (chosen_kernel.load(std::memory_order_relaxed)) {
    case CodePageKernel::kBest:
      return HaveAvx2() ? Kernel::kAvx2 : HaveSsse3() ? Kernel::kSsse3 : Kernel::kPlain;
    case CodePageKernel::kSsse3:
      return HaveSsse3() ? Kernel::kSsse3 : Kernel::kPlain;
    case CodePageKernel::kPlain:
      break;
  }
#endif
  return Kernel::kPlain;
}

}  // namespace

// Any character but ASCII and well-formed two- and three-byte sequences with
// an answer in the table: kept out of the loop so that the loop's variables
// stay in registers. Returns the position after the character.
[[gnu::noinline]] std::size_t CodePageConverter::Impl::EncodeOther(std::string_view utf8,
                                                                   std::size_t p, char*& d,
                                                                   Block& block) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t start = p;
  auto i = static_cast<int32_t>(p);
  UChar32 c;
  U8_NEXT(s, i, static_cast<int32_t>(utf8.size()), c);
  p = static_cast<std::size_t>(i);
  if (c < 0) c = 0xFFFD;  // one for each maximal ill-formed subpart, as ICU does
  if (c <= 0xFFFF && encoded[c] != kAskIcu) {
    const uint16_t entry = encoded[c];
    std::memcpy(d, &entry, 2);
    d += SecondByte(entry) != 0 ? 2 : 1;
    return p;
  }
  // A supplementary character, or one the table cannot answer.
  block.out.append(block.buffer, static_cast<std::size_t>(d - block.buffer));
  d = block.buffer;
  if (!block.icu) block.icu = Clone();
  IcuEncode(block.icu.get(), c == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : utf8.substr(start, p - start),
            block.out);
  return p;
}

void CodePageConverter::Impl::EncodeWithTables(std::string_view utf8, std::string& out) const {
  const auto* const s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  const uint16_t* const table = encoded.get();
  const bool ascii_as_itself = ascii_encodes_as_itself;

  AppendGuard guard(out);
  out.reserve(out.size() + n + 16);
  // A character gives at most two bytes, and takes at least one byte of UTF-8;
  // the last one read may end 31 bytes past the block, and a 32-byte store
  // may reach 32 bytes past the output.
  constexpr std::size_t kBlock = 2048;
  char buffer[2 * kBlock + 64];
  Block block{out, buffer, nullptr};
  const Kernel kernel = ascii_as_itself ? KernelInUse() : Kernel::kPlain;

  std::size_t p = 0;
  while (p < n) {
    const std::size_t block_end = std::min(n, p + kBlock);
    char* d = buffer;
    while (p < block_end) {
#ifdef LOOMFOLD_HAVE_SSSE3_KERNEL
      if (kernel == Kernel::kAvx2 && p + 32 <= n) {
        const std::size_t q = EncodeRunAvx2(s, p, block_end, n, d, table);
        if (q != p) {
          p = q;
          continue;
        }
      } else if (kernel == Kernel::kSsse3 && p + 16 <= n) {
        const std::size_t q = EncodeRunSsse3(s, p, block_end, n, d, table);
        if (q != p) {
          p = q;
          continue;
        }
      }
#endif
      const unsigned b = s[p];
      if (b < 0x80 && ascii_as_itself) {
        CopyAscii(s, p, block_end, d);
        continue;
      }
      uint32_t c = 0x110000;
      std::size_t length = 0;
      if (b - 0xE1 < 0x0F && b != 0xED && p + 2 < n && IsTrail(s[p + 1]) && IsTrail(s[p + 2])) {
        // E1..EC, EE, EF: no overlong forms or surrogates to rule out
        c = (b & 0x0F) << 12 | (s[p + 1] & 0x3Fu) << 6 | (s[p + 2] & 0x3Fu);
        length = 3;
      } else if (b - 0xC2 < 0x1E && p + 1 < n && IsTrail(s[p + 1])) {
        c = (b & 0x1F) << 6 | (s[p + 1] & 0x3Fu);
        length = 2;
      }
      if (c < 0x10000) {
        const uint16_t entry = table[c];
        if (entry != kAskIcu) {
          std::memcpy(d, &entry, 2);
          // A branch, not a computed length: the next store must not wait
          // for this table load.
          if (SecondByte(entry) != 0) [[likely]] {
            d += 2;
          } else {
            d += 1;
          }
          p += length;
          continue;
        }
      }
      p = EncodeOther(utf8, p, d, block);
    }
    out.append(buffer, static_cast<std::size_t>(d - buffer));
  }
  guard.Done();
}

bool CodePageKernelSupported(CodePageKernel kernel) noexcept {
  switch (kernel) {
    case CodePageKernel::kBest:
    case CodePageKernel::kPlain:
      return true;
    case CodePageKernel::kSsse3:
#ifdef LOOMFOLD_HAVE_SSSE3_KERNEL
      return HaveSsse3();
#else
      return false;
#endif
  }
  return false;
}

CodePageKernel SetCodePageKernel(CodePageKernel kernel) noexcept {
  return chosen_kernel.exchange(kernel, std::memory_order_relaxed);
}

CodePageConverter::CodePageConverter(unsigned code_page) : code_page_(code_page) {
  auto impl = std::make_unique<Impl>();
  const std::size_t slot = SlotOf(code_page);
  UErrorCode status = U_ZERO_ERROR;
  impl->prototype.reset(ucnv_open(kCodePages[slot].icu_name, &status));
  if (U_FAILURE(status)) ThrowIcu(status);
  ucnv_setFallback(impl->prototype.get(), true);
  switch (code_page) {
    case 65001:
      impl->kind = Impl::Kind::kUtf8;
      break;
    case 1200:
      impl->kind = Impl::Kind::kUtf16Le;
      break;
    case 1201:
      impl->kind = Impl::Kind::kUtf16Be;
      break;
    default:
      status = U_ZERO_ERROR;
      ucnv_setSubstChars(impl->prototype.get(), "?", 1, &status);
      if (U_FAILURE(status)) ThrowIcu(status);
      impl->BuildTables();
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

namespace {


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
    if (c < 0) c = 0xFFFD;
    if (c <= 0xFFFF) {
      put(static_cast<uint32_t>(c));
    } else {
      put(U16_LEAD(c));
      put(U16_TRAIL(c));
    }
  }
}

}  // namespace

void CodePageConverter::Decode(std::span<const char> bytes, std::string& out) const {
  if (bytes.empty()) return;
  switch (impl_->kind) {
    case Impl::Kind::kTables:
      impl_->DecodeWithTables(bytes, out);
      return;
    case Impl::Kind::kUtf8:
      utf::AppendRepairedUtf8(std::string_view(bytes.data(), bytes.size()), out);
      return;
    case Impl::Kind::kUtf16Le:
    case Impl::Kind::kUtf16Be:
      utf::AppendUtf16AsUtf8(bytes, impl_->kind == Impl::Kind::kUtf16Be, out);
      return;
    case Impl::Kind::kIcuOnly:
      break;
  }
  IcuDecode(impl_->Clone().get(), bytes, out);
}

void CodePageConverter::Encode(std::string_view utf8, std::string& out) const {
  if (utf8.empty()) return;
  switch (impl_->kind) {
    case Impl::Kind::kTables:
      impl_->EncodeWithTables(utf8, out);
      return;
    case Impl::Kind::kUtf8:
      utf::AppendRepairedUtf8(utf8, out);
      return;
    case Impl::Kind::kUtf16Le:
    case Impl::Kind::kUtf16Be:
      AppendUtf8AsUtf16(utf8, impl_->kind == Impl::Kind::kUtf16Be, out);
      return;
    case Impl::Kind::kIcuOnly:
      break;
  }
  IcuEncode(impl_->Clone().get(), utf8, out);
}

std::span<const CodePageTable> SupportedCodePages() noexcept { return kCodePages; }

}  // namespace loomfold
