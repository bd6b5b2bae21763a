// Case-insensitive wildcards, as a folder's listing matches its names.
#pragma once

#include <string_view>

namespace loomfold {

// Matches name against a pattern of literal characters, "*" (any run, empty
// included) and "?" (exactly one character), ignoring ASCII letter case.
// "*.txt" matches "a.txt", "NOTES.TXT", ".txt" and "a.b.txt", not "a.txt.bak".
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace loomfold
