// Encoding UTF-8 text into a code page ahead of the writer: pieces of the
// text are encoded by helpers of the program's thread budget, several at
// once, and handed to a sink in order. A text given whole (the window's
// save) and a text that comes in pieces (the batch mode's merge) go through
// the same pipeline, cut into the same pieces, so that they give the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"

namespace loomfold {

class CodePageConverter;

// How much of the text is encoded and written at a time, in bytes of
// UTF-8: what a save holds beyond the text itself is a few such pieces in
// the code page.
inline constexpr std::size_t kSavePieceBytes = std::size_t{1} << 20;

// Writes utf8 to sink encoded with converter, without a preamble: in pieces
// cut by CodePageConverter::PieceEnd, encoded ahead by helpers, handed to
// sink in order on the calling thread, each followed by
// sink.Progress(bytes of utf8 done, utf8.size()). The bytes are
// converter.Encode(utf8)'s. A converter that keeps state from one character
// to the next encodes on this thread alone, in order. False as soon as the
// sink refused a piece. What encoding (std::bad_alloc) or the sink throws
// (Cancelled from Progress) passes out once every helper has stopped.
[[nodiscard]] bool WriteEncoded(std::string_view utf8, const CodePageConverter& converter,
                                ContentSink& sink);

// A text that comes in pieces, encoded as WriteEncoded encodes it whole and
// handed to a sink in order, on a thread of its own, a few pieces behind
// what came: the caller goes on while earlier pieces are encoded and
// written. Nothing of it is held whole.
class EncodeStream {
 public:
  // bytes_before: what sink holds already (a preamble), which TakeBack keeps.
  EncodeStream(const CodePageConverter& converter, ContentSink& sink, std::uint64_t bytes_before);
  ~EncodeStream();
  EncodeStream(const EncodeStream&) = delete;
  EncodeStream& operator=(const EncodeStream&) = delete;

  // Adds a copy of utf8 after what came before (whole characters). False
  // once the sink refused a piece; rethrows what encoding or the sink threw.
  [[nodiscard]] bool Append(std::string_view utf8);

  // Drops what came after the first size bytes of the text, where an earlier
  // Append ended (or 0), and takes it back from the sink where the sink has
  // it already. False where no Append ended there, where the sink cannot
  // take it back, or when it refused a piece.
  [[nodiscard]] bool TakeBack(std::uint64_t size);

  // Hands everything that came to the sink and waits until the sink has it.
  // False when the sink refused a piece; rethrows as Append does.
  [[nodiscard]] bool Flush();

  class Pipeline;

 private:
  // Hands the front of pending_ (up to cut) to the pipeline.
  bool Submit(std::size_t cut);

  std::unique_ptr<Pipeline> pipeline_;
  std::string pending_;                 // text not yet handed on
  std::uint64_t pending_begin_ = 0;     // where pending_ starts in the text
  std::vector<std::uint64_t> pending_marks_;  // where Appends ended, in the text, past pending_begin_
};

}  // namespace loomfold
