// What the two halves of the read-ahead share: read_ahead.cpp reads the
// files, read_ahead_plan.cpp plans the run and makes its estimate.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "merge/file_text.h"
#include "merge/read_ahead.h"

namespace loomfold {

// What a thread needs to read files: a decoder and the bytes read and not
// yet decoded.
struct ReadAhead::Workspace {
  explicit Workspace(const CodePageConverter& ansi) : decoder(ansi) {}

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

  TextPieceDecoder decoder;
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t held = 0;
  std::string text;
};

namespace read_ahead_detail {

// The folder all paths are in, with its trailing "/", or empty.
std::string CommonFolder(const std::vector<std::string>& paths);

}  // namespace read_ahead_detail
}  // namespace loomfold
