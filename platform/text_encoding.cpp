#include "platform/text_encoding.h"

#include <iterator>

#include "platform/codepage.h"
#include "platform/unicode.h"

namespace loomfold {
namespace {

// The choices in the list's order, and the name of each in the settings and
// on the command line, in the same order.
constexpr TextEncodingChoice kChoices[] = {TextEncodingChoice::kSystemCodePage,
                                           TextEncodingChoice::kUtf8, TextEncodingChoice::kAuto,
                                           TextEncodingChoice::kGb18030};
constexpr std::string_view kChoiceNames[] = {"system", "utf-8", "auto", "gb18030"};
static_assert(std::size(kChoiceNames) == std::size(kChoices));

}  // namespace

std::span<const TextEncodingChoice> TextEncodingChoices() noexcept { return kChoices; }

std::string_view TextEncodingName(TextEncodingChoice choice) noexcept {
  for (std::size_t i = 0; i < std::size(kChoices); ++i) {
    if (kChoices[i] == choice) return kChoiceNames[i];
  }
  return kChoiceNames[0];
}

std::optional<TextEncodingChoice> ParseTextEncodingName(std::string_view name) {
  if (unicode::EqualsIgnoringAsciiCase(name, "utf8")) return TextEncodingChoice::kUtf8;
  for (std::size_t i = 0; i < std::size(kChoices); ++i) {
    if (unicode::EqualsIgnoringAsciiCase(name, kChoiceNames[i])) return kChoices[i];
  }
  return std::nullopt;
}

const CodePageConverter& ConverterForChoice(TextEncodingChoice choice, unsigned system_code_page) {
  switch (choice) {
    case TextEncodingChoice::kUtf8:
      return CodePageConverter::For(65001);
    case TextEncodingChoice::kAuto:
      // A system whose code page is Unicode already has nothing to decide.
      if (system_code_page == 65001 || system_code_page == 1200 || system_code_page == 1201) {
        return CodePageConverter::For(65001);
      }
      return CodePageConverter::Utf8Else(system_code_page);
    case TextEncodingChoice::kGb18030:
      return CodePageConverter::For(54936);
    case TextEncodingChoice::kSystemCodePage:
      break;
  }
  return CodePageConverter::For(system_code_page);
}

const CodePageConverter& ConverterForChoice(TextEncodingChoice choice) {
  return ConverterForChoice(choice, AnsiCodePage());
}

std::string CodePageName(unsigned code_page) {
  switch (code_page) {
    case 874:
      return "Windows-874";
    case 932:
      return "Shift_JIS";
    case 936:
      return "GBK";
    case 949:
      return "UHC";
    case 950:
      return "Big5";
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 54936:
      return "GB18030";
    default:
      return "Windows-" + std::to_string(code_page);
  }
}

}  // namespace loomfold
