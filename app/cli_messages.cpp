#include "app/cli_messages.h"

#include <cstdlib>

namespace loomfold {

bool ChineseMessages() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    return locale.starts_with("zh") &&
           (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
  }
  return false;
}

std::string Tr(std::string_view english, std::string_view chinese) {
  return std::string(ChineseMessages() ? chinese : english);
}

}  // namespace loomfold
