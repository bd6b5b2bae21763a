// Windows code pages on Linux: the process's ANSI code page and converters
// between code-page bytes and UTF-8, backed by ICU's windows-NNN tables.
// Code-page bytes become characters in CodePageConverter::Decode; the files:
// codepage_locale.cpp (locale to code page), codepage.cpp (this API),
// codepage_tables.cpp (the fast tables), codepage_kernels_*.h (their
// vector loops), codepage_icu.cpp (ICU's conversion).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace loomfold {

// The ANSI code page Windows would choose for a locale name such as
// "zh_CN.UTF-8", "de_DE@euro", "C" or "" (language and territory decide;
// the codeset suffix does not). Unknown names give 1252.
[[nodiscard]] unsigned CodePageForLocale(std::string_view locale_name);

// The process's ANSI code page: CodePageForLocale of LC_ALL, else LC_CTYPE,
// else LANG, decided once at first use (thread-safe) and never changed.
[[nodiscard]] unsigned AnsiCodePage();

// A supported code page and the ICU table that converts it.
struct CodePageTable {
  unsigned code_page;
  const char* icu_name;
};

// Every code page CodePageConverter::For takes, with its ICU table.
[[nodiscard]] std::span<const CodePageTable> SupportedCodePages() noexcept;

// What text in a code page typically grows to in UTF-8, in eighths of its
// bytes: letters outside ASCII take 2 bytes (Cyrillic, Greek, Hebrew,
// Arabic) or 3 (Thai); a double-byte character becomes 3 bytes; the Latin
// pages are mostly ASCII. A first guess at a merged text's size, before
// any of it is read.
[[nodiscard]] unsigned TypicalUtf8GrowthEighths(unsigned code_page) noexcept;

// A converter for one code page. Instances are process-wide, created on
// first use, immutable and safe to use from any thread.
class CodePageConverter {
 public:
  // The converter for a supported code page (874, 932, 936, 949, 950,
  // 1250-1258, 65001, 1200, 1201, and 54936 for GB18030, which ICU's
  // "gb18030" converts: its one- and two-byte characters by table, the
  // four-byte ones by ICU). Throws std::invalid_argument otherwise.
  static const CodePageConverter& For(unsigned code_page);
  // The converter of AnsiCodePage().
  static const CodePageConverter& Ansi();
  // The converter of a choice made anew for each input: bytes that are
  // well-formed UTF-8 throughout are decoded as UTF-8, any others with the
  // code page fallback (one that For takes, but not 65001, 1200 or 1201:
  // std::invalid_argument). It encodes as For(65001) does, preamble
  // included, and its code_page() is 65001.
  static const CodePageConverter& Utf8Else(unsigned fallback);

  // For a converter made by Utf8Else, the one that decodes input that is not
  // well-formed UTF-8; nullptr for every other.
  const CodePageConverter* fallback() const noexcept { return fallback_; }

  unsigned code_page() const noexcept { return code_page_; }

  // Appends the text of bytes, decoded leniently as Windows does, to out as
  // UTF-8. Never fails; U+0000 is kept; an unpaired surrogate (from 1200 or
  // 1201) and each maximal ill-formed subpart (65001) become U+FFFD. A
  // converter made by Utf8Else decides for all of bytes at once.
  void Decode(std::span<const char> bytes, std::string& out) const;

  // Where bytes of this code page, which begin at the start of a character,
  // may be cut so that decoding the front part and then the rest gives the
  // same text as decoding them together, for a text taken in pieces: the
  // longest such front part that leaves at least one byte behind. 0 where
  // none is known, and always for a converter made by Utf8Else, which
  // decides for all of its bytes at once.
  [[nodiscard]] std::size_t DecodeCut(std::span<const char> bytes) const noexcept;

  // Appends utf8 encoded in this code page to out, without a preamble (a
  // text of several megabytes in pieces, as EncodeInPieces does). ICU's
  // fallback mappings are used; a character the code page lacks becomes "?",
  // a default-ignorable one (U+FEFF, U+200B, ...) too: none is dropped.
  // Never fails. Ill-formed UTF-8 input is encoded as U+FFFD would be.
  void Encode(std::string_view utf8, std::string& out) const;

  // Takes the bytes of one piece of an encoding in pieces (a buffer that the
  // next piece reuses) and how many bytes of the text are done with it;
  // false stops the encoding.
  using PieceSink = std::function<bool(std::string_view bytes, std::size_t text_done)>;

  // Encode of a text too long to encode in one buffer: in pieces of at most
  // piece_size bytes of utf8 (4 at least), each cut between characters by
  // PieceEnd and handed to emit, in order and on the calling thread, as
  // soon as it is encoded. The pieces' bytes together are Encode(utf8) byte
  // for byte; a conversion that keeps state carries it from one piece to
  // the next. One piece is held at a time; no thread is started. False as
  // soon as emit returned false; an error of the conversion (std::bad_alloc)
  // or of emit passes through.
  bool EncodeInPieces(std::string_view utf8, std::size_t piece_size, const PieceSink& emit) const;

  // Whether the pieces of a text, cut by PieceEnd, may each be encoded on
  // its own with Encode, in any order or at the same time, their bytes
  // together still those of EncodeInPieces: every conversion but one that
  // keeps state from one character to the next.
  [[nodiscard]] bool EncodesPiecesApart() const noexcept;

  // Where the piece of utf8 that starts at begin ends, as EncodeInPieces
  // cuts it: at most piece_size bytes (4 at least) on, between characters.
  [[nodiscard]] static std::size_t PieceEnd(std::string_view utf8, std::size_t begin,
                                            std::size_t piece_size) noexcept;

  // The byte-order mark a saved file starts with: EF BB BF for 65001,
  // FF FE for 1200, FE FF for 1201, empty otherwise.
  std::string_view Preamble() const noexcept;

  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  ~CodePageConverter();

 private:
  explicit CodePageConverter(unsigned code_page, const CodePageConverter* fallback = nullptr);
  struct Impl;
  unsigned code_page_;
  const CodePageConverter* fallback_;
  Impl* impl_;
};

}  // namespace loomfold
