// What the read-ahead shares with its steps (the ring, the workers, the
// estimate) and with its callers: a piece of the merged text, how far the
// workers may run ahead, the most they held, and the bound on a file's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unicode.h"

namespace loomfold {

// A piece of the merged text as the merge appends it: part of a large
// file, or a group of whole small files. The pieces one after another are the
// files' FileText::TakeTextWithLineBreak() one after another.
struct TextPiece {
  std::string text;             // whole lines; each file's text ends with one more CR LF
  std::size_t line_count = 0;   // lines of text, without those extra ones
  std::size_t first_file = 0;   // the file the text starts in, in the list
  // Files whose text ends in this piece: 0 for the start or middle of a
  // large file, 1 for its end; a group of small files ends several at once.
  std::size_t files_ended = 0;
  std::size_t file_bytes = 0;   // bytes of the files this piece was made of
  // The large file's earlier pieces do not count: it turned out to give no
  // text (ill-formed UTF-8 after its mark, found after pieces of it had
  // gone). Only the last piece of a large file says so.
  bool replaces_file = false;
};

// How far the workers may run ahead of the consumer. A value of 0 counts as 1.
struct ReadAheadLimits {
  // Worker threads; fewer when the program's thread limit has fewer idle
  // or the list fewer files, but always one.
  std::size_t max_threads = 5;
  // Files being loaded or loaded and not yet taken. Wide, because it is what
  // lets small files ride out a late wake-up; the bytes bound large ones.
  std::size_t max_files = 16384;
  // Text bytes the pieces not yet taken may hold. A piece being made is
  // reserved TextBytesUpperBound of its bytes, a made one the size of its
  // text. The piece the consumer waits for is always made.
  std::uint64_t max_bytes = std::uint64_t{32} << 20;
  // Bytes of a file read for one piece; a piece grows past it only as far
  // as a line that long needs. A run that is stopped waits for no worker
  // longer than it takes to read and decode one piece.
  std::size_t piece_bytes = std::size_t{1} << 20;
};

// The most the workers held at once: files with text not yet taken, and
// the bytes of those texts.
struct ReadAheadPeaks {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// The most text a file of file_bytes bytes can give, whatever its encoding:
// 3 bytes per byte (a byte of an ANSI code page or an ill-formed byte can
// become a 3-byte UTF-8 character; a lone CR or LF becomes CR LF) plus the
// break after an unended last line and the merge's extra break.
[[nodiscard]] constexpr std::uint64_t TextBytesUpperBound(std::uint64_t file_bytes) {
  return unicode::Utf8BytesBound(file_bytes) + 4;
}

}  // namespace loomfold
