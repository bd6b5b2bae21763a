// Whole-file reading.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace loomfold {

// An owned byte buffer that is not zero-filled on allocation.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t size);
  const char* data() const noexcept { return data_.get(); }
  char* data() noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::span<const char> span() const noexcept { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Reads the whole regular file at path.
// Throws FileOpenError when it cannot be opened or is not a regular file (a FIFO,
// socket or device fails at once and never blocks), RangeError for 2^31 bytes
// or more (before reading), ReadError when the read fails or falls short of
// the size, std::bad_alloc without memory. The file is closed on every path.
[[nodiscard]] ByteBuffer ReadWholeFile(const std::string& path);

}  // namespace loomfold
