// Which ANSI code page a locale name stands for, as Windows chooses it.
#include <cstdlib>
#include <string>

#include "platform/codepage.h"

namespace loomfold {

namespace {

// Only A to Z change, whatever the C locale is; other bytes pass through, so "JA" becomes "ja" and
// can match the lowercase keys of kLanguages.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

struct LanguageCodePage {
  std::string_view language;
  unsigned code_page;
};

// Windows' ANSI code page by language where the territory does not matter.
constexpr LanguageCodePage kLanguages[] = {
    {"ja", 932},   {"ko", 949},   {"th", 874},
    // Central European
    {"cs", 1250},  {"hu", 1250},  {"pl", 1250},  {"ro", 1250},  {"sk", 1250},  {"sl", 1250},
    {"hr", 1250},  {"sq", 1250},  {"bs", 1250},  {"sh", 1250},  {"tk", 1250},  {"hsb", 1250},
    {"dsb", 1250},
    // Cyrillic
    {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},  {"mk", 1251},  {"sr", 1251},
    {"kk", 1251},  {"ky", 1251},  {"tt", 1251},  {"mn", 1251},  {"ba", 1251},  {"tg", 1251},
    {"sah", 1251}, {"cv", 1251},
    // Greek, Turkish, Hebrew, Arabic script, Baltic, Vietnamese
    {"el", 1253},  {"tr", 1254},  {"az", 1254},  {"uz", 1254},  {"he", 1255},  {"iw", 1255},
    {"yi", 1255},  {"ar", 1256},  {"fa", 1256},  {"ur", 1256},  {"ug", 1256},  {"ps", 1256},
    {"ckb", 1256}, {"et", 1257},  {"lv", 1257},  {"lt", 1257},  {"vi", 1258},
};

}  // namespace

// Cuts the name into parts, settles the languages whose script or territory matters, then looks
// the rest up in kLanguages. The codeset plays no part: "ru_RU.UTF-8" gives 1251. An empty name,
// "C" or an unlisted language ends at 1252.
unsigned CodePageForLocale(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier]; a script such as "Latn" may
  // stand between language and territory.
  std::string_view name = locale_name;
  std::string_view modifier;
  // The modifier comes off before the codeset: cutting "sr_RS.UTF-8@latin" at the dot first would
  // lose "latin" and give 1251 instead of 1250.
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);

  std::string language;
  std::string script;
  std::string territory;
  {
    std::size_t start = 0;
    int part = 0;
    // With <=, an empty name still yields one empty piece; the last piece sets start to size() +
    // 1, which ends the loop.
    while (start <= name.size()) {
      std::size_t end = name.find_first_of("_-", start);
      if (end == std::string_view::npos) end = name.size();
      std::string_view piece = name.substr(start, end - start);
      if (part == 0) {
        language = Lower(piece);
      } else if (piece.size() == 4 && script.empty() && territory.empty()) {
        script = Lower(piece);
      } else if (territory.empty()) {
        // The first non-empty piece that is not taken as a script wins, and later ones are
        // ignored: "zh-Hant-HK" gives "hant" and "HK".
        territory = Upper(piece);
      }
      ++part;
      start = end + 1;
    }
  }
  const std::string mod = Lower(modifier);

  if (language == "zh") {
    // Script outranks territory: "zh_Hans_HK" gives 936, while "zh_HK" gives 950.
    if (script == "hant") return 950;
    if (script == "hans") return 936;
    if (territory == "TW" || territory == "HK" || territory == "MO") return 950;
    return 936;
  }
  // Serbian and Uzbek are written in two scripts; Windows picks by script.
  if (language == "sr" && (script == "latn" || mod == "latin")) return 1250;
  // This has to precede the table, which lists uz and az under 1254 for their Latin spelling.
  if (language == "uz" && (script == "cyrl" || mod == "cyrillic")) return 1251;
  if (language == "az" && (script == "cyrl" || mod == "cyrillic")) return 1251;
  for (const auto& entry : kLanguages) {
    if (entry.language == language) return entry.code_page;
  }
  return 1252;
}

// Worked out on the first call and kept, so later changes to the environment have no effect.
unsigned AnsiCodePage() {
  static const unsigned code_page = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      // An empty variable counts as unset, and the next one is tried.
      if (value != nullptr && *value != '\0') return CodePageForLocale(value);
    }
    return CodePageForLocale("C");
  }();
  return code_page;
}

}  // namespace loomfold
