// Replacing a file's content safely: the new content goes to a temporary file
// in the target's folder and replaces the target by rename only once it is
// complete and on disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace loomfold {

// Where a ContentSource delivers its bytes.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // Takes the next piece; false when it could not be stored, after which
  // the source stops.
  [[nodiscard]] virtual bool Write(std::span<const char> piece) = 0;
};

// The new content of a file, produced in pieces, so that it need not be held
// in one buffer.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // How many bytes WriteTo delivers in all. Asked only where the space must
  // be checked before the first byte (rewriting a file in place).
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Hands the whole content to sink in order, in pieces of any size. False as
  // soon as the sink refused a piece.
  [[nodiscard]] virtual bool WriteTo(ContentSink& sink) const = 0;
};

// Content that is already in memory; bytes must outlive the source.
class BufferSource final : public ContentSource {
 public:
  explicit BufferSource(std::string_view bytes) noexcept : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool WriteTo(ContentSink& sink) const override;

 private:
  std::string_view bytes_;
};

// Writes content to path, replacing any old file only once the new content is
// safely on disk. Throws FileCreateError when the file cannot be created (an
// existing file without any write permission bit is refused, for root too),
// WriteError ("Stream write error") when the bytes cannot all be written; in
// both cases an existing file keeps its old content. Errors of the source
// pass through, and the temporary file goes with them.
//
// The old file's permission bits, and its owner and group where the process
// may set them, carry over; a symbolic link is written through and stays a
// link. A file with more than one hard link, a writable file in a folder
// that takes no new file, and a file that cannot be replaced (a mount point)
// are rewritten in place instead, after the size limit and the free space
// have been checked against content.Size(): a write error there can still
// leave the file partly rewritten.
void ReplaceFile(const std::string& path, const ContentSource& content);

}  // namespace loomfold
