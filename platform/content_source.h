// A file's new content as a stream of pieces: the source that makes them,
// the sink that takes them, and the progress of the work. A save's content,
// the replacement of a file and its steps share these.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace loomfold {

// How far a long operation has got: done out of total, in units that the
// reporter names. Called on the thread that does the work.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Where a ContentSource delivers its bytes.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // Takes the next piece; false when it could not be stored, after which
  // the source stops.
  [[nodiscard]] virtual bool Write(std::span<const char> piece) = 0;
  // How far the source has got, in units of its own (a save: bytes of its
  // text), told after a piece now and then.
  virtual void Progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // Drops what was written after the first size bytes (no more than were
  // written), so that the next piece follows them: for a source that learns
  // late that some of what it gave does not belong. False when the sink
  // cannot (a pipe), after which the source stops.
  [[nodiscard]] virtual bool TakeBack(std::uint64_t /*size*/) { return false; }
};

// The new content of a file, produced in pieces, so that it need not be held
// in one buffer. WriteTo may be called more than once and must deliver the
// same bytes each time, unless Repeatable() says it cannot: then it is
// called once.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // Hands the whole content to sink in order, in pieces of any size. False as
  // soon as the sink refused a piece.
  [[nodiscard]] virtual bool WriteTo(ContentSink& sink) const = 0;
  // False for content read anew at each call from something that may change
  // meanwhile (files on disk, one of which may be the target itself).
  [[nodiscard]] virtual bool Repeatable() const noexcept { return true; }
};

}  // namespace loomfold
