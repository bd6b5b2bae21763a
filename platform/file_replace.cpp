#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "platform/errors.h"
#include "platform/syscalls.h"

namespace loomfold {

bool BufferSource::WriteTo(ContentSink& sink) const { return sink.Write(bytes_); }

namespace {

constexpr int kMaxLinkHops = 40;
// Longer names get a fixed stem, so that the temporary name stays within NAME_MAX.
constexpr std::size_t kMaxStemInTempName = 200;

// The folder part of path including its final "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target of one symbolic link; false with errno set when it cannot be read.
bool ReadLink(const std::string& link, std::size_t size_hint, std::string& target) {
  std::string buffer(size_hint > 0 ? size_hint + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = sys::Ops().readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows the symbolic links that the last component of path names, so that
// the save replaces the file a link points to and the link stays a link. The
// result may name a file that does not exist yet. Errors are reported against
// the path the user gave.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (sys::Ops().lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      throw FileCreateError(path, errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    if (hops == kMaxLinkHops) throw FileCreateError(path, ELOOP);
    std::string target;
    if (!ReadLink(current, static_cast<std::size_t>(st.st_size), target))
      throw FileCreateError(path, errno);
    if (target.empty()) throw FileCreateError(path, ENOENT);
    current = target.front() == '/' ? target : FolderOf(current) + target;
  }
}

std::string RandomTag() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string tag(8, '\0');
  for (char& c : tag) c = kAlphabet[pick(generator)];
  return tag;
}

// One pass over the content, of the passes a save makes: the source's
// reports go on to the caller as a part of the whole range.
struct Pass {
  const ProgressCallback& progress;
  unsigned index = 0;
  unsigned count = 1;

  void Report(std::uint64_t done, std::uint64_t total) const {
    if (progress) progress(index * total + done, count * total);
  }
};

// Writes every piece it is given to fd, going on after short writes and
// interruptions, and counts what went out.
class DescriptorSink final : public ContentSink {
 public:
  DescriptorSink(int fd, const Pass& pass) noexcept : fd_(fd), pass_(pass) {}

  bool Write(std::span<const char> piece) override {
    const char* p = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      const ssize_t n = sys::Ops().write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;  // no progress: treat as a full device
      p += n;
      left -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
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

  void Progress(std::uint64_t done, std::uint64_t total) override { pass_.Report(done, total); }

  bool TakeBack(std::uint64_t size) override {
    if (size > written_) return false;
    if (sys::Ops().ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        sys::Ops().lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
      return false;
    written_ = size;
    handed_to_disk_ = std::min(handed_to_disk_, size);
    return true;
  }

  std::uint64_t written() const noexcept { return written_; }

 private:
  int fd_;
  const Pass& pass_;
  std::uint64_t written_ = 0;
  std::uint64_t handed_to_disk_ = 0;
  static constexpr std::uint64_t kWritebackStretch = 8 << 20;
};

// Stores nothing: only adds up the size of the pieces.
class CountingSink final : public ContentSink {
 public:
  explicit CountingSink(const Pass& pass) noexcept : pass_(pass) {}

  bool Write(std::span<const char> piece) override {
    size_ += piece.size();
    return true;
  }
  void Progress(std::uint64_t done, std::uint64_t total) override { pass_.Report(done, total); }
  bool TakeBack(std::uint64_t size) override {
    if (size > size_) return false;
    size_ = size;
    return true;
  }

  std::uint64_t size() const noexcept { return size_; }

 private:
  const Pass& pass_;
  std::uint64_t size_ = 0;
};

[[nodiscard]] bool WriteAll(int fd, const ContentSource& content, const Pass& pass) {
  DescriptorSink sink(fd, pass);
  return content.WriteTo(sink);
}

[[nodiscard]] bool Sync(int fd) {
  for (;;) {
    if (sys::Ops().fsync(fd) == 0) return true;
    if (errno == EINTR) continue;
    // EINVAL: the file does not support synchronisation (a device, a pipe);
    // every byte has been handed over already.
    return errno == EINVAL;
  }
}

// Closes fd and reports whether the close confirmed the data. On Linux the
// descriptor is gone even when close fails, so it is never closed twice.
[[nodiscard]] bool CloseChecked(int& fd) {
  const int result = sys::Ops().close(fd);
  fd = -1;
  return result == 0 || errno == EINTR;
}

// Closes a descriptor on every path out, without checking: used where the
// outcome is already a failure.
struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) sys::Ops().close(fd);
  }
};

// Writes the whole content over the file itself: open without truncating,
// write from the start, cut to the new length. Used only where replacing the
// file by a new one would be wrong (see ReplaceFile). What can be foreseen
// fails before the first byte is written: a length beyond RLIMIT_FSIZE, and no
// room for the new length (space is reserved up front where the file system
// can), both against a count of the content in a pass that stores nothing.
// A write error after that leaves the file partly rewritten. passes_before:
// the passes over the content already made for this save.
void WriteInPlace(const std::string& path, const std::string& file, const ContentSource& content,
                  bool regular, const ProgressCallback& progress, unsigned passes_before = 0) {
  FdGuard guard;
  guard.fd = sys::Ops().open(file.c_str(),
                             O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? 0 : O_NONBLOCK), 0);
  if (guard.fd < 0) throw FileCreateError(path, errno);
  const unsigned passes = passes_before + (regular ? 2 : 1);
  if (regular) {
    const Pass counting{progress, passes_before, passes};
    CountingSink counter(counting);
    (void)content.WriteTo(counter);  // a counter takes every piece
    const std::uint64_t size = counter.size();
    struct rlimit limit {};
    if (sys::Ops().getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur)
      throw WriteError();
    if (size > 0 &&
        sys::Ops().fallocate(guard.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
      throw WriteError();
  } else {
    // O_NONBLOCK only kept a FIFO without a reader from hanging the open.
    const int flags = sys::Ops().fcntl(guard.fd, F_GETFL, 0);
    if (flags >= 0) sys::Ops().fcntl(guard.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  const Pass writing{progress, passes - 1, passes};
  DescriptorSink sink(guard.fd, writing);
  if (!content.WriteTo(sink)) throw WriteError();
  if (regular && sys::Ops().ftruncate(guard.fd, static_cast<off_t>(sink.written())) != 0)
    throw WriteError();
  if (!Sync(guard.fd) || !CloseChecked(guard.fd)) throw WriteError();
}

// The old file's owner and group where the process may set them, then its
// permission bits (after the owner, since chown may clear bits).
void KeepOwnerAndMode(int fd, const struct stat& old) {
  if (sys::Ops().fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM)
    (void)sys::Ops().fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a group of ours, at least
  (void)sys::Ops().fchmod(fd, old.st_mode & 0777);
}

// Creating a new file in the target's folder failed with err although the
// target itself may be written: the folder takes no new entries for us.
bool FolderRefusesNewFile(int err) {
  return err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT || err == ENAMETOOLONG;
}

// Renaming over the target failed with err although the content is complete:
// the target is a mount point, or a sticky folder keeps us from replacing it.
bool TargetRefusesReplace(int err) { return err == EBUSY || err == EPERM || err == EACCES; }

// After the rename, the folder entry itself is made durable. The save has
// happened by then, so a failure here is not reported.
void SyncFolder(const std::string& folder) {
  const int fd =
      sys::Ops().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  (void)sys::Ops().fsync(fd);
  (void)sys::Ops().close(fd);
}

// An empty path and one with a NUL byte name no file.
void CheckPathIsAName(const std::string& path) {
  if (path.empty()) throw FileCreateError(path, ENOENT);
  if (path.find('\0') != std::string::npos) {
    // No file name holds a NUL; the message shows it as U+FFFD, since a NUL
    // would end the message text.
    std::string shown;
    for (char c : path)
      shown += c == '\0' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
    throw FileCreateError(shown, EINVAL);
  }
}

}  // namespace

void ReplaceFile(const std::string& path, const ContentSource& content,
                 const ProgressCallback& progress) {
  CheckPathIsAName(path);

  const std::string file = ResolveLinks(path);
  struct stat old {};
  const bool exists = sys::Ops().stat(file.c_str(), &old) == 0;
  if (!exists) {
    if (errno != ENOENT) throw FileCreateError(path, errno);
    if (file.back() == '/') throw FileCreateError(path, EISDIR);  // as open(O_CREAT) says
  } else {
    if (S_ISDIR(old.st_mode)) throw FileCreateError(path, EISDIR);
    // A read-only file is refused even where the process could write it
    // anyway (root), as a read-only attribute refuses administrators too.
    if ((old.st_mode & 0222) == 0) throw FileCreateError(path, EACCES);
    // A file we may not write stays as it is, even where the folder would
    // let us replace it.
    if (sys::Ops().access(file.c_str(), W_OK) != 0) throw FileCreateError(path, errno);
    // Replacing would cut a hard link: the other names would keep the old
    // text and the file would no longer be the one they share. A device or a
    // FIFO must be written, not replaced by a regular file.
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) {
      WriteInPlace(path, file, content, S_ISREG(old.st_mode), progress);
      return;
    }
  }

  const std::string folder = FolderOf(file);
  const std::string name = NameOf(file);
  const std::string stem = name.size() <= kMaxStemInTempName ? name : std::string("loomfold");
  std::string temp;
  FdGuard guard;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "." + stem + "." + RandomTag() + ".tmp";
    // The owner and mode of an old file are set below; until then nobody else may read it.
    guard.fd = sys::Ops().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                               exists ? 0600 : 0666);
    if (guard.fd >= 0 || (errno != EEXIST && errno != EINTR)) break;
  }
  if (guard.fd < 0) {
    const int err = errno;
    // The file may be written but the folder takes no new file (no write
    // permission on it, for one): rewrite the file itself instead.
    if (exists && FolderRefusesNewFile(err)) {
      WriteInPlace(path, file, content, /*regular=*/true, progress);
      return;
    }
    throw FileCreateError(path, err);
  }

  // From here on the temporary file goes again on every failure.
  struct TempRemover {
    const std::string& path;
    bool armed = true;
    ~TempRemover() {
      if (armed) sys::Ops().unlink(path.c_str());
    }
  } remover{temp};

  if (exists) KeepOwnerAndMode(guard.fd, old);
  if (!WriteAll(guard.fd, content, Pass{progress}) || !Sync(guard.fd) || !CloseChecked(guard.fd))
    throw WriteError();
  if (sys::Ops().rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    if (exists && TargetRefusesReplace(err)) {
      sys::Ops().unlink(temp.c_str());
      remover.armed = false;
      WriteInPlace(path, file, content, /*regular=*/true, progress, /*passes_before=*/1);
      return;
    }
    throw WriteError();
  }
  remover.armed = false;
  SyncFolder(folder);
}

}  // namespace loomfold
