// What the window's list of text encodings shows for each choice.
#pragma once

#include "platform/text_encoding.h"

#include <string>

namespace loomfold {

// What a list shows for the choice, in UTF-8, naming the code page in force:
// "系统代码页 (GBK, 936)", "UTF-8 (65001)", "自动识别 (UTF-8 或 GBK, 936)",
// "GB18030 (54936)". The open list and the tooltip show these.
[[nodiscard]] std::string TextEncodingCaption(TextEncodingChoice choice, unsigned system_code_page);

// The caption of the closed list, short enough for the window's column:
// "系统 (GBK)", "UTF-8", "自动识别", "GB18030"; the system's code page by a
// short name ("GBK", "Big5", "Shift_JIS", "UHC", "CP1252" ...).
[[nodiscard]] std::string TextEncodingShortCaption(TextEncodingChoice choice,
                                                   unsigned system_code_page);

}  // namespace loomfold
