// Well-formed and ill-formed UTF-8 byte sequences, in the sections of Markus
// Kuhn's UTF-8 decoder stress test, written from Unicode's table of
// well-formed byte sequences.
#pragma once

#include <string>
#include <vector>

namespace loomfold::testing {

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool well_formed;
};

inline std::vector<Utf8Case> Utf8StressCases() {
  std::vector<Utf8Case> cases = {
      // 1 Some correct UTF-8 text
      {"greek kosme", "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5", true},
      {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", true},
      // 2.1 First possible sequence of a certain length
      {"first 1 byte U+0000", std::string("\0", 1), true},
      {"first 2 bytes U+0080", "\xC2\x80", true},
      {"first 3 bytes U+0800", "\xE0\xA0\x80", true},
      {"first 4 bytes U+10000", "\xF0\x90\x80\x80", true},
      {"first 5 bytes (no such form)", "\xF8\x88\x80\x80\x80", false},
      {"first 6 bytes (no such form)", "\xFC\x84\x80\x80\x80\x80", false},
      // 2.2 Last possible sequence of a certain length
      {"last 1 byte U+007F", "\x7F", true},
      {"last 2 bytes U+07FF", "\xDF\xBF", true},
      {"last 3 bytes U+FFFF", "\xEF\xBF\xBF", true},
      {"4 bytes U+1FFFFF (above U+10FFFF)", "\xF7\xBF\xBF\xBF", false},
      {"5 bytes U+3FFFFFF", "\xFB\xBF\xBF\xBF\xBF", false},
      {"6 bytes U+7FFFFFFF", "\xFD\xBF\xBF\xBF\xBF\xBF", false},
      // 2.3 Other boundary conditions
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FFFD", "\xEF\xBF\xBD", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      // 3.1 Unexpected continuation bytes
      {"first continuation byte 80", "\x80", false},
      {"last continuation byte BF", "\xBF", false},
      {"2 continuation bytes", "\x80\xBF", false},
      {"3 continuation bytes", "\x80\xBF\x80", false},
      {"continuation after a complete sequence", "\xC2\x80\x80", false},
      // 3.2 Lonely start characters, each followed by a space
      {"lonely C0", "\xC0\x20", false},
      {"lonely C2", "\xC2\x20", false},
      {"lonely DF", "\xDF\x20", false},
      {"lonely E0", "\xE0\x20", false},
      {"lonely EF", "\xEF\x20", false},
      {"lonely F0", "\xF0\x20", false},
      {"lonely F4", "\xF4\x20", false},
      {"lonely F8", "\xF8\x20", false},
      {"lonely FC", "\xFC\x20", false},
      {"3-byte lead with one continuation then space", "\xE4\xB8\x20", false},
      // 3.3 Sequences with the last continuation byte missing (cut off)
      {"cut 2-byte U+0080", "\xC2", false},
      {"cut 3-byte U+0800", "\xE0\xA0", false},
      {"cut 3-byte U+FFFF", "\xEF\xBF", false},
      {"cut 4-byte U+10000", "\xF0\x90\x80", false},
      {"cut 4-byte U+10FFFF", "\xF4\x8F\xBF", false},
      {"cut 4-byte after one byte", "\xF0", false},
      // 3.4 Concatenation of incomplete sequences
      {"incomplete sequences concatenated", "\xC2\xE0\xA0\xEF\xBF\xF0\x90\x80\xF4\x8F\xBF", false},
      // 3.5 Impossible bytes
      {"FE", "\xFE", false},
      {"FF", "\xFF", false},
      {"FE FE FF FF", "\xFE\xFE\xFF\xFF", false},
      // 4.1 Overlong ASCII "/"
      {"overlong / 2 bytes", "\xC0\xAF", false},
      {"overlong / 3 bytes", "\xE0\x80\xAF", false},
      {"overlong / 4 bytes", "\xF0\x80\x80\xAF", false},
      {"overlong / 5 bytes", "\xF8\x80\x80\x80\xAF", false},
      {"overlong / 6 bytes", "\xFC\x80\x80\x80\x80\xAF", false},
      // 4.2 Maximum overlong sequences
      {"max overlong 2 bytes U+007F", "\xC1\xBF", false},
      {"max overlong 3 bytes U+07FF", "\xE0\x9F\xBF", false},
      {"max overlong 4 bytes U+FFFF", "\xF0\x8F\xBF\xBF", false},
      {"max overlong 5 bytes", "\xF8\x87\xBF\xBF\xBF", false},
      {"max overlong 6 bytes", "\xFC\x83\xBF\xBF\xBF\xBF", false},
      // 4.3 Overlong NUL
      {"overlong NUL 2 bytes", "\xC0\x80", false},
      {"overlong NUL 3 bytes", "\xE0\x80\x80", false},
      {"overlong NUL 4 bytes", "\xF0\x80\x80\x80", false},
      // 5.1 Single UTF-16 surrogates
      {"surrogate U+D800", "\xED\xA0\x80", false},
      {"surrogate U+DB7F", "\xED\xAD\xBF", false},
      {"surrogate U+DB80", "\xED\xAE\x80", false},
      {"surrogate U+DBFF", "\xED\xAF\xBF", false},
      {"surrogate U+DC00", "\xED\xB0\x80", false},
      {"surrogate U+DF80", "\xED\xBE\x80", false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", false},
      // 5.2 Paired UTF-16 surrogates
      {"pair U+D800 U+DC00", "\xED\xA0\x80\xED\xB0\x80", false},
      {"pair U+DBFF U+DFFF", "\xED\xAF\xBF\xED\xBF\xBF", false},
      // 5.3 Noncharacters are well-formed
      {"noncharacter U+FFFE", "\xEF\xBF\xBE", true},
      {"noncharacter U+FFFF", "\xEF\xBF\xBF", true},
      {"noncharacter U+FDD0", "\xEF\xB7\x90", true},
      {"noncharacter U+FDEF", "\xEF\xB7\xAF", true},
      {"noncharacter U+1FFFE", "\xF0\x9F\xBF\xBE", true},
      {"noncharacter U+10FFFE", "\xF4\x8F\xBF\xBE", true},
      {"byte order mark U+FEFF", "\xEF\xBB\xBF", true},
  };
  // 3.1.9 Every continuation byte on its own.
  for (int b = 0x80; b <= 0xBF; ++b) {
    cases.push_back(
        {"lone continuation " + std::to_string(b), std::string(1, static_cast<char>(b)), false});
  }
  // A fault far into the text, where the fast ASCII path runs.
  cases.push_back(
      {"cut-off sequence before 64 ASCII bytes", "\xE4\xB8" + std::string(64, 'x'), false});
  cases.push_back({"cut-off 4-byte sequence before 100 ASCII bytes",
                   "\xF0\x9F\x98" + std::string(100, 'x'), false});
  cases.push_back({"ill-formed byte after 70 ASCII bytes", std::string(70, 'x') + "\x80", false});
  cases.push_back(
      {"cut-off sequence after 64 ASCII bytes", std::string(64, 'x') + "\xE4\xB8", false});
  cases.push_back(
      {"surrogate after 33 ASCII bytes", std::string(33, 'x') + "\xED\xA0\x80" + "yy", false});
  cases.push_back(
      {"long ASCII then well-formed", std::string(200, 'x') + "\xF0\x9F\x98\x80", true});
  return cases;
}

}  // namespace loomfold::testing
