#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/internal/syscalls.h"

namespace loomfold {

ByteBuffer::ByteBuffer(std::size_t size)
    : data_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

namespace {

// The errno that best names why a file that is not regular cannot be read as text.
int NotRegularFileError(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISSOCK(mode)) return ENXIO;  // what open() itself reports for a socket
  return EOPNOTSUPP;
}

// Linux transfers at most this much in one read.
constexpr std::size_t kMaxReadChunk = 0x7FFFF000;

}  // namespace

FileReader::FileReader(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; the fstat below rejects it.
  do {
    fd_ = sys::Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw FileOpenError(path, errno);
  try {
    struct stat st;
    if (sys::Ops().fstat(fd_, &st) != 0) throw FileOpenError(path, errno);
    if (!S_ISREG(st.st_mode)) throw FileOpenError(path, NotRegularFileError(st.st_mode));
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) >= (std::uint64_t{1} << 31)) {
      throw RangeError();
    }
    size_ = static_cast<std::size_t>(st.st_size);
  } catch (...) {
    sys::Ops().close(fd_);
    throw;
  }
}

FileReader::~FileReader() { sys::Ops().close(fd_); }

std::size_t FileReader::Read(char* buffer, std::size_t count) {
  const std::size_t wanted = std::min(count, left());
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = sys::Ops().read(fd_, buffer + got, std::min(wanted - got, kMaxReadChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadError(errno);
    }
    if (n == 0) throw ReadError(0);  // the file ended before its size
    got += static_cast<std::size_t>(n);
  }
  done_ += got;
  return got;
}

ByteBuffer ReadWholeFile(const std::string& path) {
  FileReader file(path);
  ByteBuffer buffer(file.size());
  file.Read(buffer.data(), buffer.size());
  return buffer;
}

int WriteAll(int fd, std::span<const char> bytes, std::uint64_t& written, bool (*stop)()) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (stop != nullptr && stop()) return kWriteStopped;
    const ssize_t n = sys::Ops().write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // no progress: treat as a full device
    p += n;
    left -= static_cast<std::size_t>(n);
    written += static_cast<std::uint64_t>(n);
  }
  return 0;
}

bool TakeBackWritten(int fd, std::uint64_t written, std::uint64_t size) {
  const off_t now = sys::Ops().lseek(fd, 0, SEEK_CUR);
  if (now < 0 || static_cast<std::uint64_t>(now) < written || size > written) return false;
  const off_t at = now - static_cast<off_t>(written - size);
  return sys::Ops().ftruncate(fd, at) == 0 && sys::Ops().lseek(fd, at, SEEK_SET) >= 0;
}

namespace {

FileIdentity IdentityFrom(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          S_ISREG(st.st_mode)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (sys::Ops().stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityFrom(st);
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (sys::Ops().fstat(fd, &st) != 0) return std::nullopt;
  return IdentityFrom(st);
}

}  // namespace loomfold
