// The two orders in which a folder's names are listed: the one NTFS keeps,
// and the natural one that compares runs of digits by their value.
#pragma once

#include <string_view>

namespace loomfold {

// How a listing orders its names.
enum class NameOrder {
  kName,     // NtfsNameLess
  kNatural,  // NaturalNameLess
};

// The order in which NTFS keeps a folder's names: UTF-16 code units compared
// one by one after upper-casing each unit. Names that are not valid UTF-8 sort
// by their bytes after the valid ones that compare equal.
[[nodiscard]] bool NtfsNameLess(std::string_view a, std::string_view b);

// NtfsNameLess with every run of digits (ASCII 0-9 and the full-width
// U+FF10-U+FF19, mixed freely) compared by its value, so that "第2章.txt"
// comes before "第10章.txt" and "9.txt" before "10.txt". Runs of any length
// compare without overflow: by their count of digits once leading zeros are
// dropped, then digit by digit. Against any other character a run sorts
// where an ASCII digit would. Names equal so (leading zeros, full-width
// against ASCII digits) fall back to NtfsNameLess. Other numerals (第十章)
// are characters like any other.
[[nodiscard]] bool NaturalNameLess(std::string_view a, std::string_view b);

}  // namespace loomfold
