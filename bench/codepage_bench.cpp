// Code-page conversion against ICU's own conversion to and from UTF-16.
// Throughput counts the code-page bytes, the same for both sides of a pair.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "platform/codepage.h"
#include "platform/unicode.h"

namespace {

using loomfold::CodePageConverter;
namespace bench = loomfold::bench;
namespace unicode = loomfold::unicode;

// Owns one ICU converter until the end of its scope. get() only lends it, so callers must not
// close it.
class Icu {
 public:
  explicit Icu(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &status);
    // Lets ICU use its one-way mappings too when it encodes.
    ucnv_setFallback(cnv_, true);
    // A character the code page lacks becomes "?" instead of ICU's own substitute. BM_EncodeAnsi
    // compares byte for byte, so this choice is part of the expected output.
    ucnv_setSubstChars(cnv_, "?", 1, &status);
  }
  ~Icu() { ucnv_close(cnv_); }
  UConverter* get() { return cnv_; }

 private:
  UConverter* cnv_;
};

std::u16string Utf8ToUtf16(const std::string& utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes (four bytes make two units at most); the
  // extra unit holds the terminating NUL.
  std::u16string units(utf8.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &n,
                utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  units.resize(static_cast<std::size_t>(n));
  return units;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  // Three bytes per unit is the worst case, since a surrogate pair takes four bytes for its two
  // units.
  std::string utf8(units.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  // A lone surrogate turns into U+FFFD instead of failing the whole conversion.
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &n,
                     reinterpret_cast<const UChar*>(units.data()),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  utf8.resize(static_cast<std::size_t>(n));
  return utf8;
}

// ICU's bytes for a text in the code page icu_name.
std::string IcuEncoded(const char* icu_name, const std::u16string& utf16) {
  Icu icu(icu_name);
  std::string bytes(utf16.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(icu.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                    reinterpret_cast<const UChar*>(utf16.data()),
                                    static_cast<int32_t>(utf16.size()), &status);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

constexpr std::size_t kDecodeSize = 10u << 20;
constexpr std::size_t kEncodeUtf8Size = 100u << 20;

const std::string& DecodeInput() {
  static const std::string gbk = bench::GbkText(kDecodeSize);
  return gbk;
}

// The decode input as ICU decodes it, in UTF-8.
const std::string& DecodeExpected() {
  static const std::string text = [] {
    Icu icu("windows-936-2000");
    const std::string& gbk = DecodeInput();
    // Each character takes at least as many GBK bytes as UTF-16 units, so the byte count is room
    // enough, with one more for the NUL.
    std::u16string units(gbk.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(icu.get(), reinterpret_cast<UChar*>(units.data()),
                                    static_cast<int32_t>(units.size()), gbk.data(),
                                    static_cast<int32_t>(gbk.size()), &status);
    units.resize(static_cast<std::size_t>(n));
    return Utf16ToUtf8(units);
  }();
  return text;
}

// A text in UTF-8, the same text in UTF-16, and its bytes in the code page
// as ICU encodes them.
struct EncodeInput {
  std::string utf8;
  std::u16string utf16;
  std::string encoded;
};

// 100 MB of the view's UTF-8 text, and its GBK bytes.
const EncodeInput& Gbk936EncodeData() {
  static const EncodeInput input = [] {
    EncodeInput in;
    Icu icu("windows-936-2000");
    const std::string gbk = bench::GbkText(kEncodeUtf8Size * 3 / 4);
    std::u16string units(gbk.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(icu.get(), reinterpret_cast<UChar*>(units.data()),
                              static_cast<int32_t>(units.size()), gbk.data(),
                              static_cast<int32_t>(gbk.size()), &status);
    units.resize(static_cast<std::size_t>(n));
    in.utf8 = Utf16ToUtf8(units);
    std::size_t cut = std::min(in.utf8.size(), kEncodeUtf8Size);
    while (cut > 0 && unicode::IsContinuation(static_cast<unsigned char>(in.utf8[cut]))) --cut;
    in.utf8.resize(cut);
    in.utf16 = Utf8ToUtf16(in.utf8);
    in.encoded = IcuEncoded("windows-936-2000", in.utf16);
    return in;
  }();
  return input;
}

// The characters outside ASCII that a code page's ICU table maps both ways,
// one byte or two each.
std::u16string RoundTripCharacters(const char* icu_name) {
  Icu icu(icu_name);
  std::u16string characters;
  const auto keep = [&](const char* bytes, int32_t length) {
    UChar units[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(icu.get());
    const int32_t n = ucnv_toUChars(icu.get(), units, 4, bytes, length, &status);
    if (U_FAILURE(status) || n != 1 || units[0] < 0x80 || U16_IS_SURROGATE(units[0])) return;
    char back[8];
    ucnv_reset(icu.get());
    const int32_t m = ucnv_fromUChars(icu.get(), back, 8, units, 1, &status);
    if (U_SUCCESS(status) && m == length && std::equal(bytes, bytes + length, back)) {
      characters += static_cast<char16_t>(units[0]);
    }
  };
  for (int first = 0x80; first < 0x100; ++first) {
    const char one = static_cast<char>(first);
    keep(&one, 1);
    for (int second = 0x40; second < 0xFF; ++second) {
      const char two[2] = {one, static_cast<char>(second)};
      keep(two, 2);
    }
  }
  return characters;
}

// About utf8_size bytes of UTF-8 in the shape of the GBK text: runs of 4 to 43
// of the code page's own characters, drawn at random, between ASCII (words,
// numbers, line ends); and its bytes in the code page as ICU encodes them.
EncodeInput PageEncodeData(const char* icu_name, std::size_t utf8_size) {
  const std::u16string characters = RoundTripCharacters(icu_name);
  std::mt19937 rng(20240707);
  EncodeInput in;
  std::size_t utf8_bytes = 0;
  while (utf8_bytes < utf8_size) {
    const auto run = static_cast<unsigned>(4 + rng() % 40);
    for (unsigned i = 0; i < run; ++i) {
      const char16_t c = characters[static_cast<std::size_t>(rng()) % characters.size()];
      in.utf16 += c;
      utf8_bytes += c < 0x800 ? 2 : 3;
    }
    static const char16_t* const kAscii[] = {u", ",       u".\r\n",    u" Loomfold 1.0 ",
                                             u" (text) ", u" \"OK\" ", u" 20240707 "};
    const std::u16string_view ascii = kAscii[rng() % std::size(kAscii)];
    in.utf16 += ascii;
    utf8_bytes += ascii.size();
  }
  in.utf8 = Utf16ToUtf8(in.utf16);
  in.encoded = IcuEncoded(icu_name, in.utf16);
  return in;
}

const char* IcuNameOf(unsigned code_page) {
  for (const loomfold::CodePageTable& page : loomfold::SupportedCodePages()) {
    if (page.code_page == code_page) return page.icu_name;
  }
  return nullptr;
}

// The encoding pair's text for a code page: for 936 the GBK text of the
// view, 100 MB; for the others 20 MB of their own characters.
const EncodeInput& EncodeData(unsigned code_page) {
  if (code_page == 936) return Gbk936EncodeData();
  static std::map<unsigned, EncodeInput> inputs;
  auto it = inputs.find(code_page);
  if (it == inputs.end()) {
    it = inputs.emplace(code_page, PageEncodeData(IcuNameOf(code_page), 20u << 20)).first;
  }
  return it->second;
}

// Decodes bytes with the converter, checked against ICU's result.
void MeasureDecode(benchmark::State& state, const CodePageConverter& converter,
                   const std::string& bytes, const std::string& expected) {
  std::string text;
  text.reserve(2 * bytes.size() + 64);  // as the baseline, write into memory already there
  for (auto _ : state) {
    text.clear();
    converter.Decode(bytes, text);
    benchmark::DoNotOptimize(text.data());
  }
  if (text != expected) state.SkipWithError("output differs from ICU");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// ICU's decoding of the same bytes to UTF-16.
void MeasureIcuDecode(benchmark::State& state, const char* icu_name, const std::string& bytes) {
  Icu icu(icu_name);
  std::u16string units(bytes.size() + 1, u'\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(icu.get());
    const int32_t n = ucnv_toUChars(icu.get(), reinterpret_cast<UChar*>(units.data()),
                                    static_cast<int32_t>(units.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    benchmark::DoNotOptimize(n);
    if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Encodes utf8 with the converter, checked against ICU's bytes.
void MeasureEncode(benchmark::State& state, const CodePageConverter& converter,
                   const std::string& utf8, const std::string& expected) {
  std::string bytes;
  bytes.reserve(utf8.size() + 64);  // as the baseline, write into memory already there
  for (auto _ : state) {
    bytes.clear();
    converter.Encode(utf8, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  if (bytes != expected) state.SkipWithError("output differs from ICU");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected.size()));
}

// ICU's encoding of the same text from UTF-16; throughput counts the
// encoding's byte_count bytes, as MeasureEncode does.
void MeasureIcuEncode(benchmark::State& state, const char* icu_name, const std::u16string& utf16,
                      std::size_t byte_count) {
  Icu icu(icu_name);
  std::string bytes(utf16.size() * 4 + 16, '\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(icu.get());
    const int32_t n = ucnv_fromUChars(icu.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                      reinterpret_cast<const UChar*>(utf16.data()),
                                      static_cast<int32_t>(utf16.size()), &status);
    benchmark::DoNotOptimize(n);
    if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte_count));
}

void BM_DecodeAnsi(benchmark::State& state) {
  MeasureDecode(state, CodePageConverter::For(static_cast<unsigned>(state.range(0))), DecodeInput(),
                DecodeExpected());
}
BENCHMARK(BM_DecodeAnsi)->Arg(936)->Unit(benchmark::kMillisecond);

// The same GBK bytes through the converter that decides for its input:
// found not to be UTF-8, then decoded in 936 (against BM_DecodeAnsi/936).
void BM_DecodeAutoGbk(benchmark::State& state) {
  MeasureDecode(state, CodePageConverter::Utf8Else(936), DecodeInput(), DecodeExpected());
}
BENCHMARK(BM_DecodeAutoGbk)->Name("BM_DecodeAuto/gbk")->Unit(benchmark::kMillisecond);

void BM_IcuAnsiBaseline(benchmark::State& state) {
  MeasureIcuDecode(state, "windows-936-2000", DecodeInput());
}
BENCHMARK(BM_IcuAnsiBaseline)->Arg(936)->Unit(benchmark::kMillisecond);

void EncodePages(benchmark::internal::Benchmark* benchmark) {
  for (const int code_page : {936, 932, 949, 1251, 1252}) benchmark->Arg(code_page);
}

// 936 is the pair that matters (GBK text, mostly ideographs); the others
// show the same loops on the other kinds of code page: Cyrillic and Latin
// letters of two bytes of UTF-8 that become one byte, and Japanese and
// Korean of two bytes.
void BM_EncodeAnsi(benchmark::State& state) {
  const auto code_page = static_cast<unsigned>(state.range(0));
  const EncodeInput& in = EncodeData(code_page);
  MeasureEncode(state, CodePageConverter::For(code_page), in.utf8, in.encoded);
  state.counters["utf8_mb"] = static_cast<double>(in.utf8.size()) / (1 << 20);
}
BENCHMARK(BM_EncodeAnsi)->Apply(EncodePages)->Unit(benchmark::kMillisecond);

void BM_IcuEncodeBaseline(benchmark::State& state) {
  const auto code_page = static_cast<unsigned>(state.range(0));
  const EncodeInput& in = EncodeData(code_page);
  MeasureIcuEncode(state, IcuNameOf(code_page), in.utf16, in.encoded.size());
}
BENCHMARK(BM_IcuEncodeBaseline)->Apply(EncodePages)->Unit(benchmark::kMillisecond);

// GB18030: the GBK text's characters with a four-byte one now and then
// ("𠀀" every 4 KiB of text, rare characters as a novel has them), as ICU's
// gb18030 encodes them.
struct Gb18030Input {
  std::string utf8;
  std::u16string utf16;
  std::string bytes;
};

const Gb18030Input& Gb18030Data() {
  static const Gb18030Input input = [] {
    Gb18030Input in;
    const std::string& text = DecodeExpected();
    in.utf8.reserve(text.size() + text.size() / 1000);
    for (std::size_t p = 0; p < text.size();) {
      std::size_t end = std::min(text.size(), p + 4096);
      while (end < text.size() && unicode::IsContinuation(static_cast<unsigned char>(text[end]))) {
        ++end;
      }
      in.utf8.append(text, p, end - p);
      in.utf8 += "𠀀";
      p = end;
    }
    in.utf16 = Utf8ToUtf16(in.utf8);
    in.bytes = IcuEncoded("gb18030", in.utf16);
    return in;
  }();
  return input;
}

void BM_DecodeGb18030(benchmark::State& state) {
  const Gb18030Input& in = Gb18030Data();
  MeasureDecode(state, CodePageConverter::For(54936), in.bytes, in.utf8);
}
BENCHMARK(BM_DecodeGb18030)->Name("BM_DecodeGb18030/cjk")->Unit(benchmark::kMillisecond);

void BM_IcuGb18030Baseline(benchmark::State& state) {
  MeasureIcuDecode(state, "gb18030", Gb18030Data().bytes);
}
BENCHMARK(BM_IcuGb18030Baseline)->Name("BM_IcuGb18030Baseline/cjk")->Unit(benchmark::kMillisecond);

void BM_EncodeGb18030(benchmark::State& state) {
  const Gb18030Input& in = Gb18030Data();
  MeasureEncode(state, CodePageConverter::For(54936), in.utf8, in.bytes);
}
BENCHMARK(BM_EncodeGb18030)->Name("BM_EncodeGb18030/cjk")->Unit(benchmark::kMillisecond);

void BM_IcuGb18030EncodeBaseline(benchmark::State& state) {
  const Gb18030Input& in = Gb18030Data();
  MeasureIcuEncode(state, "gb18030", in.utf16, in.bytes.size());
}
BENCHMARK(BM_IcuGb18030EncodeBaseline)
    ->Name("BM_IcuGb18030EncodeBaseline/cjk")
    ->Unit(benchmark::kMillisecond);

}  // namespace
