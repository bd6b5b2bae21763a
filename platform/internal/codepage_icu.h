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

// One piece of a longer input to ICU's encoding, cut where
// PieceBoundary allows: the converter carries its state from the piece
// before, and is flushed after the last one.
void IcuEncodePiece(UConverter* cnv, std::string_view utf8, bool last, std::string& out);

// A position after begin and at or before end (end < utf8.size(), end - begin
// at least 4) where no UTF-8 sequence, and no maximal ill-formed subpart, of
// utf8 is cut in two: end itself, or the start of the sequence that end cuts.
std::size_t PieceBoundary(std::string_view utf8, std::size_t begin, std::size_t end);

}  // namespace loomfold::codepage
