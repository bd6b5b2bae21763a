// The user's choice of text encoding: how files without a byte-order mark are
// read and how the merged text is saved, and the names of the choices and
// code pages (the window's captions are the app's, text_encoding_captions.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace loomfold {

class CodePageConverter;

enum class TextEncodingChoice {
  // Files without a mark are in the system's code page, and so is the save.
  kSystemCodePage,
  // Files without a mark are UTF-8 (an ill-formed sequence becomes U+FFFD);
  // the save writes EF BB BF and UTF-8.
  kUtf8,
  // Decided for each file: one without a mark whose bytes are all
  // well-formed UTF-8 is UTF-8, any other is in the system's code page; the
  // save writes EF BB BF and UTF-8.
  kAuto,
  // Files without a mark are GB18030 (code page 54936), and so is the save,
  // without a mark: every character has its bytes there, none becomes "?".
  kGb18030,
};

// The four, in the order a list offers them.
[[nodiscard]] std::span<const TextEncodingChoice> TextEncodingChoices() noexcept;

// The choice's name on the command line and in the settings file:
// "system", "utf-8", "auto", "gb18030".
[[nodiscard]] std::string_view TextEncodingName(TextEncodingChoice choice) noexcept;

// The choice a name stands for; case is ignored, and "utf8" is "utf-8".
[[nodiscard]] std::optional<TextEncodingChoice> ParseTextEncodingName(std::string_view name);

// The converter the merge decodes files without a mark with, and the save
// encodes with, under choice on a system whose code page is system_code_page
// (one that CodePageConverter::For takes).
[[nodiscard]] const CodePageConverter& ConverterForChoice(TextEncodingChoice choice,
                                                          unsigned system_code_page);
// The same on this system (AnsiCodePage()).
[[nodiscard]] const CodePageConverter& ConverterForChoice(TextEncodingChoice choice);

// The usual name of a code page: "GBK" for 936, "Big5" for 950,
// "Windows-1252" for 1252, "UTF-8" for 65001, "GB18030" for 54936.
[[nodiscard]] std::string CodePageName(unsigned code_page);

}  // namespace loomfold
