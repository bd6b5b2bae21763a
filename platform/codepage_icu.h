// ICU's own conversions, for what the tables cannot answer and for the code
// pages that have no tables.
#pragma once

#include <unicode/ucnv.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace loomfold::codepage {

struct ConverterCloser {
  void operator()(UConverter* cnv) const noexcept { ucnv_close(cnv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Throws std::bad_alloc or std::runtime_error for a failed ICU call.
[[noreturn]] void ThrowIcu(UErrorCode status);

// Opens the ICU table icu_name with Windows' fallbacks; code pages other
// than the Unicode ones write "?" for every character they lack, a
// default-ignorable one too.
ConverterPtr OpenConverter(const char* icu_name, bool unicode);

// A converter of our own for one call: ICU converters keep state.
ConverterPtr CloneConverter(const UConverter* prototype);

// Appends UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
void AppendUtf16(const UChar* s, std::size_t n, std::string& out);

// ICU's conversion of a whole input; the converter is reset first.
void IcuDecode(UConverter* cnv, std::span<const char> bytes, std::string& out);
void IcuEncode(UConverter* cnv, std::string_view utf8, std::string& out);

}  // namespace loomfold::codepage
