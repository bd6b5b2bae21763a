// What a thread needs to read files as the merge does: a decoder and the
// bytes read and not yet decoded. The read-ahead's workers and the
// estimate's samplers each use one.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "merge/file_text.h"

namespace loomfold {

struct FileWorkspace {
  explicit FileWorkspace(const CodePageConverter& ansi) : decoder(ansi) {}

  // Makes room for at least size bytes, keeping the first held ones.
  void Reserve(std::size_t size) {
    if (size <= capacity) return;
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    if (held > 0) std::memcpy(grown.get(), bytes.get(), held);
    bytes = std::move(grown);
    capacity = size;
  }
  // Lets a large file's room go.
  void Shrink(std::size_t keep) {
    if (capacity <= keep) return;
    bytes.reset();
    capacity = 0;
    held = 0;
  }

  // A decoder for pieces cut from a large file (read_ahead_split.h), apart
  // from decoder, which keeps the state of the file this worker reads.
  TextPieceDecoder& CutDecoderFor(const CodePageConverter& encoding) {
    if (cut_encoding != &encoding) {
      cut_decoder.emplace(encoding);
      cut_encoding = &encoding;
    }
    return *cut_decoder;
  }

  TextPieceDecoder decoder;
  std::optional<TextPieceDecoder> cut_decoder;
  const CodePageConverter* cut_encoding = nullptr;
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t held = 0;
  std::string text;
};

}  // namespace loomfold
