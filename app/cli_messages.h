// The language of what the program writes to a terminal itself (--help,
// command-line errors, the batch mode's messages): Chinese for a Chinese
// locale, English otherwise. The window's texts are always Chinese.
#pragma once

#include <string>
#include <string_view>

namespace loomfold {

// Whether the locale for messages is a Chinese one ("zh", "zh_CN.UTF-8",
// "zh_TW", ...): the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty decides, as for every program's messages. Read on each call.
[[nodiscard]] bool ChineseMessages();

// The text for the user's language: chinese under ChineseMessages(), else english.
[[nodiscard]] std::string Tr(std::string_view english, std::string_view chinese);

}  // namespace loomfold
