// One text file turned into lines: byte-order-mark detection, decoding and
// line splitting. Text is held as UTF-8. The bytes become characters in
// TextPieceDecoder::Take (merge/file_text.cpp), which picks the decoder;
// FileText loads a whole file through it in one piece.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bom.h"

namespace loomfold {

class CodePageConverter;

// The byte-order mark a file starts with picks its decoder:
//   bom::Mark::kUtf8     strict: any ill-formed byte empties the text;
//   bom::Mark::kUtf16LE  an odd last byte is ignored;
//   bom::Mark::kUtf16BE  an odd last byte is ignored;
//   bom::Mark::kNone     the default encoding, lenient (CodePageConverter::
//                        Utf8Else decides between UTF-8 and its code page for
//                        the whole file).
// The marks are tested in the order UTF-8, UTF-16LE, UTF-16BE (bom::Detect).

// What TextPieceDecoder::Take did with the bytes it was given.
struct TakenPiece {
  std::size_t bytes = 0;  // taken from the front of the bytes given
  std::size_t lines = 0;  // lines of the text made of them
};

// The text of one file made piece by piece as its bytes are read, so that a
// large file need never be held whole. The texts of the pieces, one after
// another, are FileText's Text() of all the bytes at once, byte for byte, and
// their line counts add up to its Count(), wherever the reads happened to end.
class TextPieceDecoder {
 public:
  explicit TextPieceDecoder(const CodePageConverter& default_encoding);

  // Starts a new file.
  void Reset() noexcept;

  // bytes continue the file from where the last call stopped taking. Takes
  // the longest front part of them after which no later byte can change the
  // text: up to the end of the last line break that is complete (an LF, or a
  // CR with something other than LF after it), or all of them when at_end
  // says the file ends there. Sets text to that part's lines, each followed
  // by LineBreak. Takes nothing, or only the mark, when it needs more bytes
  // first; never when at_end.
  TakenPiece Take(std::span<const char> bytes, bool at_end, std::string& text);

  // For bytes in which Take found no complete line break: takes a front
  // part of the one line they continue, cut between characters and short of
  // the last one, so that a line of any length passes in pieces of bounded
  // size. Sets text to that part of the line, without a line break; it
  // counts no line (the piece that ends the line counts it), unless a NUL
  // ends the text there. Takes nothing where no cut is known (a code page
  // that ICU alone decodes); MustRestart as for Take.
  TakenPiece TakePartOfLine(std::span<const char> bytes, std::string& text);

  // The file turned out to be ill-formed UTF-8 after its mark: it gives no
  // text at all, so the texts of earlier pieces do not count. Later pieces
  // give none.
  [[nodiscard]] bool Voided() const noexcept { return voided_; }

  // The mark that picked the decoder; none until the first piece is taken.
  [[nodiscard]] std::optional<bom::Mark> FoundMark() const noexcept { return mark_; }

  // With a default encoding that decides for each file (CodePageConverter::
  // Utf8Else), a file without a mark is taken as UTF-8 as long as its bytes
  // are well-formed. When an ill-formed byte comes after earlier pieces were
  // taken as UTF-8, Take takes nothing and this says so: the caller starts
  // the file again from its first byte, without Reset, and the decoder then
  // decodes all of it with the fallback code page. The texts of the earlier
  // pieces do not count. Cleared by the next Take and by Reset.
  [[nodiscard]] bool MustRestart() const noexcept { return restart_; }

 private:
  // Taken as UTF-8 until an ill-formed byte after earlier pieces: the file
  // is to be read again from its start, in the fallback code page.
  TakenPiece StartAgainInCodePage() noexcept;

  const CodePageConverter* default_encoding_;
  std::optional<bom::Mark> mark_;
  std::size_t unit_ = 1;  // bytes of a code unit: 2 for UTF-16
  bool big_endian_ = false;
  bool ended_ = false;   // a NUL ended the text
  bool voided_ = false;
  // Without a mark and with a default encoding that decides for each file:
  // every byte so far was well-formed UTF-8.
  bool detecting_ = false;
  bool fall_back_ = false;  // the file is being read again in the fallback code page
  bool restart_ = false;
  bool taken_before_ = false;  // an earlier Take of this file took bytes
  bool mid_line_ = false;      // the last text taken ended inside a line
  const CodePageConverter* unmarked_ = nullptr;  // decodes the bytes of a file without a mark
  std::string decoded_;  // reused from piece to piece
};

class FileText {
 public:
  // DefaultEncoding is the ANSI code page converter of the process.
  FileText();
  // A file text whose ANSI decoder is the given one (tests name their code page).
  explicit FileText(const CodePageConverter& default_encoding);

  // Empties the lines; FoundMark is kept.
  void Clear();

  // Replaces the lines with those of the file at path. Throws what
  // ReadWholeFile throws, and std::bad_alloc; on a throw the lines are kept.
  void LoadFromFile(const std::string& path);

  // As LoadFromFile, from bytes already in memory.
  void LoadFromBytes(std::span<const char> bytes);

  // The lines joined, each followed by LineBreak ("\r\n"); empty with no lines.
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }

  // Hands over Text() followed by one more LineBreak, the form in which the
  // folder merge appends a file, without copying it. No lines are left, as
  // after Clear.
  [[nodiscard]] std::string TakeTextWithLineBreak();

  [[nodiscard]] std::size_t Count() const noexcept { return line_count_; }
  // The lines, without their breaks (views into Text()).
  [[nodiscard]] std::vector<std::string_view> Lines() const;

  // The mark of the last file loaded; none before the first load.
  [[nodiscard]] std::optional<bom::Mark> FoundMark() const noexcept { return mark_; }
  [[nodiscard]] const CodePageConverter& DefaultEncoding() const noexcept {
    return *default_encoding_;
  }
  static constexpr std::string_view LineBreak = "\r\n";

 private:
  const CodePageConverter* default_encoding_;
  std::optional<bom::Mark> mark_;
  std::string text_;
  std::size_t line_count_ = 0;
};

}  // namespace loomfold
