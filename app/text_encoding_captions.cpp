#include "app/text_encoding_captions.h"

namespace loomfold {
namespace {

std::string SystemCodePageText(unsigned code_page) {
  return CodePageName(code_page) + ", " + std::to_string(code_page);
}

}  // namespace

std::string TextEncodingCaption(TextEncodingChoice choice, unsigned system_code_page) {
  switch (choice) {
    case TextEncodingChoice::kUtf8:
      return "UTF-8 (65001)";
    case TextEncodingChoice::kAuto:
      return "自动识别 (UTF-8 或 " + SystemCodePageText(system_code_page) + ")";
    case TextEncodingChoice::kGb18030:
      return "GB18030 (54936)";
    case TextEncodingChoice::kSystemCodePage:
      break;
  }
  return "系统代码页 (" + SystemCodePageText(system_code_page) + ")";
}

std::string TextEncodingShortCaption(TextEncodingChoice choice, unsigned system_code_page) {
  switch (choice) {
    case TextEncodingChoice::kUtf8:
      return "UTF-8";
    case TextEncodingChoice::kAuto:
      return "自动识别";
    case TextEncodingChoice::kGb18030:
      return "GB18030";
    case TextEncodingChoice::kSystemCodePage:
      break;
  }
  std::string name = CodePageName(system_code_page);
  if (name.starts_with("Windows-")) name = "CP" + std::to_string(system_code_page);
  return "系统 (" + name + ")";
}

}  // namespace loomfold
