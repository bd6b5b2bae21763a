#include "platform/internal/file_replace_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/internal/syscalls.h"

namespace loomfold::replace_steps {

std::string RandomTag() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string tag(8, '\0');
  for (char& c : tag) c = kAlphabet[pick(generator)];
  return tag;
}

bool DescriptorSink::Write(std::span<const char> piece) {
  if (const int err = WriteAll(fd_, piece, written_, &TerminationRequested); err != 0) {
    if (err != kWriteStopped) error_ = err;
    return false;
  }
  // The disk starts on what is written while the rest is still being
  // made, so that the fsync at the end waits only for the last stretch.
  if (written_ - handed_to_disk_ >= kWritebackStretch) {
    (void)sys::Ops().sync_file_range(fd_, static_cast<off_t>(handed_to_disk_),
                                     static_cast<off_t>(written_ - handed_to_disk_),
                                     SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
  }
  return true;
}

bool DescriptorSink::TakeBack(std::uint64_t size) {
  if (size > written_) return false;
  if (sys::Ops().ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      sys::Ops().lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  written_ = size;
  handed_to_disk_ = std::min(handed_to_disk_, size);
  return true;
}

// A sink refused a piece: a termination signal stopped the save, or a write failed.
[[noreturn]] void ThrowSinkFailure(int error) {
  if (TerminationRequested()) throw Stopped{};
  throw WriteError(error != 0 ? error : EIO);
}

// 0 once fd's data is on disk, else the errno.
int SyncError(int fd) {
  for (;;) {
    if (sys::Ops().fsync(fd) == 0) return 0;
    if (errno == EINTR) continue;
    // EINVAL: the file does not support synchronisation (a device, a pipe);
    // every byte has been handed over already.
    return errno == EINVAL ? 0 : errno;
  }
}

// Closes fd and returns 0 where the close confirmed the data, else the errno.
// On Linux the descriptor is gone even when close fails, so it is never
// closed twice.
int CloseError(int& fd) {
  const int result = sys::Ops().close(fd);
  fd = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

// Creates a new file beside the target, named "." stem "." tag suffix with a
// fresh tag. -1 with errno set when the folder refuses it.
int CreateBeside(int folder, std::string stem, const char* suffix, bool hidden, mode_t mode,
                 std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = (hidden ? "." : "") + stem + "." + RandomTag() + suffix;
    const int fd = sys::Ops().openat(folder, name.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    if (errno == ENAMETOOLONG && stem != kShortStem) {
      stem = kShortStem;
      continue;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  const int err = errno;
  name.clear();
  errno = err;
  return -1;
}

// Gives a file made with O_TMPFILE a name beside the target; one with a
// name already gets the new one in its place. 0, or the errno.
int NameUnnamedFile(SideFile& file, std::string stem, bool hidden, const char* suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (hidden ? "." : "") + stem + "." + RandomTag() + suffix;
    int result;
    if (!file.name.empty()) {
      // Linked, not renamed, so that a name taken meanwhile is never replaced.
      result = sys::Ops().linkat(file.folder, file.name.c_str(), file.folder, name.c_str(), 0);
      if (result == 0) {
        (void)sys::Ops().unlinkat(file.folder, file.name.c_str(), 0);
        file.name = name;
        return 0;
      }
    } else {
      // Linking by descriptor needs CAP_DAC_READ_SEARCH; through /proc it does not.
      result = sys::Ops().linkat(file.fd.fd, "", file.folder, name.c_str(), AT_EMPTY_PATH);
      if (result != 0 && (errno == ENOENT || errno == EPERM)) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.fd.fd);
        result =
            sys::Ops().linkat(AT_FDCWD, self.c_str(), file.folder, name.c_str(), AT_SYMLINK_FOLLOW);
      }
      if (result == 0) {
        file.name = name;
        return 0;
      }
    }
    if (errno == ENAMETOOLONG && stem != kShortStem) {
      stem = kShortStem;
      continue;
    }
    if (errno != EEXIST && errno != EINTR) return errno;
  }
  return EEXIST;
}

int CopyStart(int from, int to, std::uint64_t size, SaveProgress* progress, bool stoppable,
              const std::atomic<bool>* abandon) {
  constexpr std::uint64_t kStretch = 64 << 20;
  off_t in = 0;
  off_t out = 0;
  bool in_kernel = true;
  std::unique_ptr<char[]> buffer;
  while (static_cast<std::uint64_t>(in) < size) {
    if ((stoppable && TerminationRequested()) || (abandon != nullptr && *abandon))
      return kCopyStopped;
    const auto stretch =
        static_cast<std::size_t>(std::min(kStretch, size - static_cast<std::uint64_t>(in)));
    ssize_t n;
    if (in_kernel) {
      n = sys::Ops().copy_file_range(from, &in, to, &out, stretch, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
        in_kernel = false;
        continue;
      }
    } else {
      constexpr std::size_t kBuffer = 1 << 20;
      if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
      n = sys::Ops().pread(from, buffer.get(), std::min(stretch, kBuffer), in);
      for (ssize_t put = 0; n > 0 && put < n;) {
        const ssize_t m =
            sys::Ops().pwrite(to, buffer.get() + put, static_cast<std::size_t>(n - put), out + put);
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) return m < 0 ? errno : ENOSPC;
        put += m;
      }
      if (n > 0) {
        in += n;
        out += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // the file ended before its size: it was cut meanwhile
    // The disk starts on each stretch at once, so that the fsync that
    // follows the copy waits only for the last one.
    (void)sys::Ops().sync_file_range(to, out - n, n, SYNC_FILE_RANGE_WRITE);
    if (progress) progress->Bytes(static_cast<std::uint64_t>(in), size);
  }
  return 0;
}

}  // namespace loomfold::replace_steps
