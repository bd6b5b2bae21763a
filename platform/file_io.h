// Reading a file whole or from start to end in pieces; writing all of a
// buffer to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// A regular file open for reading from its start to the size it had when it
// was opened. The constructor throws FileOpenError when the file cannot be
// opened or is not a regular file (a FIFO, socket or device fails at once and
// never blocks), RangeError for 2^31 bytes or more (before reading). The file
// is closed with the object.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Bytes not read yet.
  [[nodiscard]] std::size_t left() const noexcept { return size_ - done_; }

  // Reads the next min(count, left()) bytes into buffer and returns their
  // number. Throws ReadError when the read fails or the file ends before its size.
  std::size_t Read(char* buffer, std::size_t count);

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t done_ = 0;
};

// Reads the whole regular file at path.
// Throws FileOpenError when it cannot be opened or is not a regular file (a FIFO,
// socket or device fails at once and never blocks), RangeError for 2^31 bytes
// or more (before reading), ReadError when the read fails or falls short of
// the size, std::bad_alloc without memory. The file is closed on every path.
[[nodiscard]] ByteBuffer ReadWholeFile(const std::string& path);

// What WriteAll returns when stop asked it to give up.
inline constexpr int kWriteStopped = -1;

// Writes all of bytes to fd, again after an interrupted or short write.
// Returns 0 once every byte is written, else the errno of the write that
// failed (ENOSPC where a write made no progress), or kWriteStopped when stop
// (asked before each write) returned true. written grows by every byte that
// reached fd, whatever the outcome.
[[nodiscard]] int WriteAll(int fd, std::span<const char> bytes, std::uint64_t& written,
                           bool (*stop)() = nullptr);

// For a descriptor that has had written bytes written to it from where it
// stood: drops all but the first size of them (no more than written) and
// puts the descriptor after them. False where it cannot (a pipe, or a
// descriptor moved meanwhile).
[[nodiscard]] bool TakeBackWritten(int fd, std::uint64_t written, std::uint64_t size);

// Which file a name or a descriptor stands for: the same identity is the
// same file, under any of its names.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;  // a regular file, not a folder, device or FIFO
  [[nodiscard]] bool SameFile(const FileIdentity& other) const noexcept {
    return device == other.device && inode == other.inode;
  }
};

// The file at path, its symbolic links followed; nothing where there is none
// or it cannot be looked at.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const std::string& path);
// The file open as fd.
[[nodiscard]] std::optional<FileIdentity> IdentityOf(int fd);

}  // namespace loomfold
