// One text file turned into lines: byte-order-mark detection, decoding and
// line splitting. Text is held as UTF-8. The bytes become characters in
// LoadFromBytes (merge/file_text.cpp), which picks the decoder.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace loomfold {

class CodePageConverter;

// The decoders a load can choose.
enum class TextEncoding {
  kNone,     // no load yet
  kUtf8,     // mark EF BB BF, strict: any ill-formed byte empties the text
  kUtf16LE,  // mark FF FE; an odd last byte is ignored
  kUtf16BE,  // mark FE FF; an odd last byte is ignored
  kAnsi,     // no mark: the process's ANSI code page, lenient
};

struct BufferEncoding {
  TextEncoding encoding;
  std::size_t preamble_size;  // bytes of the mark to skip
};

class FileText {
 public:
  // DefaultEncoding is the ANSI code page converter of the process.
  FileText();
  // A file text whose ANSI decoder is the given one (tests name their code page).
  explicit FileText(const CodePageConverter& default_encoding);

  // Tests the marks in the order UTF-8, UTF-16LE, UTF-16BE; no mark gives kAnsi.
  [[nodiscard]] static BufferEncoding GetBufferEncoding(std::span<const char> bytes);

  // Empties the lines; Encoding is kept.
  void Clear();

  // Replaces the lines with those of the file at path. Throws what
  // ReadWholeFile throws, and std::bad_alloc; on a throw the lines are kept.
  void LoadFromFile(const std::string& path);

  // As LoadFromFile, from bytes already in memory.
  void LoadFromBytes(std::span<const char> bytes);

  // The lines joined, each followed by LineBreak ("\r\n"); empty with no lines.
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }

  // Hands over Text() followed by one more LineBreak, the form in which the
  // batch merge appends a file, without copying it. No lines are left, as
  // after Clear.
  [[nodiscard]] std::string TakeTextWithLineBreak();

  [[nodiscard]] std::size_t Count() const noexcept { return line_count_; }
  // The lines, without their breaks (views into Text()).
  [[nodiscard]] std::vector<std::string_view> Lines() const;

  [[nodiscard]] TextEncoding Encoding() const noexcept { return encoding_; }
  [[nodiscard]] const CodePageConverter& DefaultEncoding() const noexcept {
    return *default_encoding_;
  }
  static constexpr std::string_view LineBreak = "\r\n";

 private:
  const CodePageConverter* default_encoding_;
  TextEncoding encoding_ = TextEncoding::kNone;
  std::string text_;
  std::size_t line_count_ = 0;
};

}  // namespace loomfold
