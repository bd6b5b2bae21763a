// Code-page bytes to characters and back by ICU itself, in chunks, and the
// substitution every non-Unicode converter uses.
#include "platform/internal/codepage_icu.h"

#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/unicode.h"

namespace loomfold::codepage {
namespace {

constexpr std::size_t kChunkUnits = 16 * 1024;

// ICU's own substitution skips a default-ignorable character that the code
// page lacks (U+FEFF, U+200B..U+200F, U+2060, the variation selectors, ...):
// a saved file would lose it without a trace. Here every character that has
// no mapping and no fallback is written as the code page's default character.
void SubstituteEveryCharacter(const void* /*context*/, UConverterFromUnicodeArgs* args,
                              const UChar* /*units*/, int32_t /*length*/, UChar32 /*c*/,
                              UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // a reset, close or clone
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

}  // namespace

void ThrowIcu(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
}

ConverterPtr OpenConverter(const char* icu_name, bool unicode) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(icu_name, &status));
  if (U_FAILURE(status)) ThrowIcu(status);
  ucnv_setFallback(cnv.get(), true);
  if (!unicode) {
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(cnv.get(), "?", 1, &status);
    if (U_FAILURE(status)) ThrowIcu(status);
    ucnv_setFromUCallBack(cnv.get(), SubstituteEveryCharacter, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) ThrowIcu(status);
  }
  return cnv;
}

ConverterPtr CloneConverter(const UConverter* prototype) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_clone(prototype, &status));
  if (U_FAILURE(status)) ThrowIcu(status);
  return cnv;
}

void AppendUtf16(const UChar* s, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (unicode::IsSurrogate(c)) {
      if (unicode::IsLeadSurrogate(c) && i + 1 < n && unicode::IsTrailSurrogate(s[i + 1])) {
        c = unicode::CombineSurrogates(c, s[i + 1]);
        ++i;
      } else {
        c = unicode::kReplacementCharacter;
      }
    }
    unicode::AppendUtf8(c, out);
  }
}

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

std::size_t PieceBoundary(std::string_view utf8, std::size_t begin, std::size_t end) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  if (!unicode::IsContinuation(s[end])) return end;
  for (std::size_t l = end; l > begin && end - l < 3;) {
    --l;
    if (unicode::IsContinuation(s[l])) continue;
    const std::size_t length = s[l] >= 0xF0 ? 4 : s[l] >= 0xE0 ? 3 : s[l] >= 0xC2 ? 2 : 1;
    return l + length > end && l > begin ? l : end;
  }
  return end;
}

void IcuEncode(UConverter* cnv, std::string_view utf8, std::string& out) {
  ucnv_reset(cnv);
  IcuEncodePiece(cnv, utf8, /*last=*/true, out);
}

void IcuEncodePiece(UConverter* cnv, std::string_view utf8, bool last, std::string& out) {
  UChar units[kChunkUnits];
  char bytes[4 * kChunkUnits];
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // Split only between sequences, so that each ill-formed one is replaced
    // as if the text were whole.
    std::size_t end = std::min(utf8.size(), pos + kChunkUnits);
    if (end < utf8.size()) end = PieceBoundary(utf8, pos, end);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(units, static_cast<int32_t>(kChunkUnits), &length, utf8.data() + pos,
                         static_cast<int32_t>(end - pos), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) ThrowIcu(status);
    pos = end;
    const bool flush = last && pos == utf8.size();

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

}  // namespace loomfold::codepage
