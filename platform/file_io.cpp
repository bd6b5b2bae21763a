#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/syscalls.h"

namespace loomfold {

ByteBuffer::ByteBuffer(std::size_t size)
    : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { sys::Ops().close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// The errno that best names why a file that is not regular cannot be read as text.
int NotRegularFileError(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISSOCK(mode)) return ENXIO;  // what open() itself reports for a socket
  return EOPNOTSUPP;
}

// Linux transfers at most this much in one read.
constexpr std::size_t kMaxReadChunk = 0x7FFFF000;

}  // namespace

ByteBuffer ReadWholeFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; the fstat below rejects it.
  int fd;
  do {
    fd = sys::Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileOpenError(path, errno);
  FileDescriptor file(fd);

  struct stat st;
  if (sys::Ops().fstat(file.get(), &st) != 0) throw FileOpenError(path, errno);
  if (!S_ISREG(st.st_mode)) throw FileOpenError(path, NotRegularFileError(st.st_mode));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) >= (std::uint64_t{1} << 31)) {
    throw RangeError();
  }

  const auto size = static_cast<std::size_t>(st.st_size);
  ByteBuffer buffer(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        sys::Ops().read(file.get(), buffer.data() + done, std::min(size - done, kMaxReadChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadError();
    }
    if (n == 0) throw ReadError();  // the file ended before its size
    done += static_cast<std::size_t>(n);
  }
  return buffer;
}

}  // namespace loomfold
