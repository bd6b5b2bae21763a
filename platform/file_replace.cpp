#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/errors.h"
#include "platform/internal/file_replace_steps.h"
#include "platform/internal/syscalls.h"
#include "platform/paths.h"
#include "platform/process_signals.h"
#include "platform/thread_budget.h"

namespace loomfold {

bool BufferSource::WriteTo(ContentSink& sink) const { return sink.Write(bytes_); }

namespace {

using namespace replace_steps;

constexpr int kMaxLinkHops = 40;
// Longer names get a fixed stem, so that the names of our files beside the
// target stay within NAME_MAX; the fixed stem serves too where the file
// system allows shorter names than usual.
constexpr std::size_t kMaxStemInTempName = 200;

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
    current = target.front() == '/' ? target : JoinPath(FolderOfPath(current), target);
  }
}

// The target of a save: the path the user gave (for messages), its folder
// open, its name there, and the old file where there is one.
struct Target {
  const std::string& path;
  int folder;
  std::string name;
  std::string stem;  // for the names of our files beside it
  bool exists;
  struct stat old;
};

// The old file's owner and group where the process may set them, then its
// permission bits (after the owner, since chown may clear bits).
void KeepOwnerAndMode(int fd, const struct stat& old) {
  if (sys::Ops().fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM)
    (void)sys::Ops().fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a group of ours, at least
  (void)sys::Ops().fchmod(fd, old.st_mode & 0777);
}

// Renaming over the target failed with err although the content is complete:
// the target is a mount point, or a sticky folder keeps us from replacing it.
bool TargetRefusesReplace(int err) { return err == EBUSY || err == EPERM || err == EACCES; }

// The file system offers no file without a name (O_TMPFILE); older kernels
// say EISDIR.
bool UnnamedFilesUnsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

bool NoRoom(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// The folder's entries are made durable. What they protect has happened
// already, so a failure here is not reported (a folder opened only by path
// cannot be synced).
void SyncFolder(int folder) { (void)sys::Ops().fsync(folder); }

// Writes to a device or a FIFO, which must be written, not replaced. Nothing
// of it can be kept or taken back.
void WriteStream(const std::string& path, const std::string& file, const ContentSource& content,
                 const ProgressCallback& progress) {
  FdGuard guard;
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open.
  guard.fd = sys::Ops().open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (guard.fd < 0) throw FileCreateError(path, errno);
  const int flags = sys::Ops().fcntl(guard.fd, F_GETFL, 0);
  if (flags >= 0) sys::Ops().fcntl(guard.fd, F_SETFL, flags & ~O_NONBLOCK);
  SaveProgress passes(progress, 1);
  DescriptorSink sink(guard.fd, passes);
  if (!content.WriteTo(sink)) ThrowSinkFailure(sink.error());
  if (const int err = SyncError(guard.fd)) throw WriteError(err);
  if (const int err = CloseError(guard.fd)) throw WriteError(err);
}

// The old content goes back from the kept copy: the target as it was, byte
// for byte. Where that fails the copy stays, and the error is thrown.
void PutBack(int target, SideFile& copy, std::uint64_t old_size) {
  int err = 0;
  try {
    err = CopyStart(copy.fd.fd, target, old_size, nullptr, /*stoppable=*/false);
  } catch (...) {  // no memory for a buffer: the copy must stay all the more
    err = ENOMEM;
  }
  if (err == 0 && sys::Ops().ftruncate(target, static_cast<off_t>(old_size)) != 0) err = errno;
  if (err == 0) err = SyncError(target);
  if (err != 0) {
    copy.Release();
    throw WriteError(err);
  }
}

// Writes the new content over the file itself, where replacing it by a new
// file would be wrong: the file's other names (hard links) would keep the old
// text, or the target cannot be replaced (a mount point, a sticky folder).
//
// A copy of the old content is made beside the file and synced first; only
// then is the file rewritten, synced, and the copy removed. A crash at any
// moment thus leaves the old content complete in the file or in the copy,
// or the new content in the file. Any failure or stop after the first byte
// puts the old content back from the copy. Where the copy cannot be made
// (the folder takes no new file, no room for it), the save is refused before
// the file is touched.
//
// The new content comes from content (counted first in a pass that stores
// nothing), or else from new_file, a complete file of it.
void RewriteInPlace(const Target& t, const ContentSource* content, int new_file,
                    SaveProgress& progress, unsigned first_pass) {
  FdGuard target;
  target.fd = sys::Ops().openat(t.folder, t.name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0);
  if (target.fd < 0) throw FileCreateError(t.path, errno);
  struct stat now {};
  if (sys::Ops().fstat(target.fd, &now) != 0) throw FileCreateError(t.path, errno);
  const auto old_size = static_cast<std::uint64_t>(now.st_size);

  // What can be foreseen fails before anything is written: the file size
  // limit and the room for the copy and for the new length (reserved up
  // front where the file system can).
  struct rlimit limit {};
  const bool limited =
      sys::Ops().getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  if (limited && old_size > limit.rlim_cur) throw WriteError(EFBIG);
  // The copy has no name until it is complete and synced, so that a crash
  // leaves no partial copy that could pass for the old content. Where the
  // folder offers no file without a name, it has a hidden one meanwhile.
  SideFile copy{t.folder, {}, {}};
  copy.fd.fd = sys::Ops().openat(t.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy.fd.fd < 0) {
    if (!UnnamedFilesUnsupported(errno)) throw FileCreateError(t.path, errno);
    copy.fd.fd = CreateBeside(t.folder, t.stem, ".old.part", /*hidden=*/true, 0600, copy.name);
    if (copy.fd.fd < 0) throw FileCreateError(t.path, errno);
  }
  KeepOwnerAndMode(copy.fd.fd, t.old);
  if (old_size > 0 && sys::Ops().fallocate(copy.fd.fd, 0, 0, static_cast<off_t>(old_size)) != 0 &&
      NoRoom(errno))
    throw WriteError(errno);

  // The old content is copied (in the kernel, and it reports nothing) on a
  // helper thread while the new content is counted here; a failure of the
  // count leaves the helper to stop at its next stretch.
  std::atomic<bool> abandon{false};
  int copy_error = 0;
  const auto copy_old = [&] {
    copy_error = CopyStart(target.fd, copy.fd.fd, old_size, nullptr, /*stoppable=*/true, &abandon);
    if (copy_error == 0) copy_error = SyncError(copy.fd.fd);
  };
  ThreadBudget::Threads copier;
  struct Joiner {
    ThreadBudget::Threads& threads;
    std::atomic<bool>& abandon;
    ~Joiner() {
      if (threads.size() == 0) return;
      abandon = true;
      threads.Join();
    }
  } joiner{copier, abandon};
  if (content != nullptr) {
    try {
      copier = ThreadBudget::Program().StartLong(copy_old);
    } catch (const std::system_error&) {
      copy_old();  // no thread to be had: one after the other
    }
  } else {
    copy_old();
  }

  unsigned pass = first_pass;
  std::uint64_t new_size = 0;
  if (content != nullptr) {
    progress.StartPass(pass++);
    CountingSink counter(progress);
    if (!content->WriteTo(counter)) ThrowSinkFailure(0);
    new_size = counter.size();
  } else {
    struct stat st {};
    if (sys::Ops().fstat(new_file, &st) != 0) throw WriteError(errno);
    new_size = static_cast<std::uint64_t>(st.st_size);
  }
  copier.Join();
  if (copy_error == kCopyStopped) throw Stopped{};
  if (copy_error != 0) throw WriteError(copy_error);
  // Not hidden: should the process end before the copy is removed, the
  // user finds the old content beside the file.
  if (const int err = NameUnnamedFile(copy, t.stem, /*hidden=*/false, ".old")) throw WriteError(err);

  if (limited && new_size > limit.rlim_cur) throw WriteError(EFBIG);
  if (new_size > 0 &&
      sys::Ops().fallocate(target.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(new_size)) != 0 &&
      NoRoom(errno))
    throw WriteError(errno);
  SyncFolder(t.folder);  // the copy's name too is on disk before the file changes

  progress.StartPass(pass);
  int err = 0;
  try {
    if (content != nullptr) {
      DescriptorSink sink(target.fd, progress);
      if (!content->WriteTo(sink))
        err = TerminationRequested() ? kCopyStopped : sink.error() != 0 ? sink.error() : EIO;
      // Content that gave other bytes this time than when it was counted
      // would leave a file of the counted size with old bytes in it.
      else if (sink.written() != new_size)
        err = EIO;
    } else {
      err = CopyStart(new_file, target.fd, new_size, &progress, true);
    }
    if (err == 0 && sys::Ops().ftruncate(target.fd, static_cast<off_t>(new_size)) != 0) err = errno;
    if (err == 0) err = SyncError(target.fd);
  } catch (...) {
    PutBack(target.fd, copy, old_size);
    throw;
  }
  if (err != 0) {
    PutBack(target.fd, copy, old_size);
    if (err == kCopyStopped) throw Stopped{};
    throw WriteError(err);
  }
  if (const int close_err = CloseError(target.fd)) {
    target.fd = sys::Ops().openat(t.folder, t.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (target.fd < 0)
      copy.Release();
    else
      PutBack(target.fd, copy, old_size);
    throw WriteError(close_err);
  }
  // The new content is on disk: the copy has served.
  const std::string copy_name = copy.name;
  copy.Release();
  if (sys::Ops().unlinkat(t.folder, copy_name.c_str(), 0) != 0) throw WriteError(errno);
}

// A stopped save's temporary file: the user waits for nothing of it. The
// kernel frees the pages of a large file when its last descriptor closes,
// which takes a good part of a second per gigabyte, so that close goes to a
// thread of its own once the file has no name. Without a thread the file
// goes with temp as usual.
void DropAside(SideFile& temp, std::uint64_t written) noexcept {
  constexpr std::uint64_t kDropAsideBytes = std::uint64_t{64} << 20;
  if (written < kDropAsideBytes) return;
  if (!temp.name.empty()) {
    if (sys::Ops().unlinkat(temp.folder, temp.name.c_str(), 0) != 0) return;
    temp.Release();
  }
  try {
    ThreadBudget::Program().StartUnwaited([close = sys::Ops().close, fd = temp.fd.fd] { (void)close(fd); });
    temp.fd.fd = -1;
  } catch (...) {
  }
}

// Writes the new content to a temporary file in the target's folder, complete
// and on disk; where the file system offers it, the file has no name, so that
// a crash leaves nothing behind.
void WriteCompleteTemp(const Target& t, const ContentSource& content, SaveProgress& progress,
                       SideFile& temp) {
  // The owner and mode of an old file are set below; until then nobody else may read it.
  const mode_t mode = t.exists ? 0600 : 0666;
  temp.fd.fd = sys::Ops().openat(t.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (temp.fd.fd < 0) {
    if (!UnnamedFilesUnsupported(errno)) throw FileCreateError(t.path, errno);
    temp.fd.fd = CreateBeside(t.folder, t.stem, ".tmp", /*hidden=*/true, mode, temp.name);
    if (temp.fd.fd < 0) throw FileCreateError(t.path, errno);
  }
  if (t.exists) KeepOwnerAndMode(temp.fd.fd, t.old);

  DescriptorSink sink(temp.fd.fd, progress);
  try {
    if (!content.WriteTo(sink)) ThrowSinkFailure(sink.error());
  } catch (const Cancelled&) {
    DropAside(temp, sink.written());
    throw;
  }
  if (const int err = SyncError(temp.fd.fd)) throw WriteError(err);
  if (TerminationRequested()) throw Stopped{};
}

void ReplaceByRename(const Target& t, const ContentSource& content, SaveProgress& progress) {
  SideFile temp{t.folder, {}, {}};
  WriteCompleteTemp(t, content, progress, temp);
  if (temp.name.empty()) {
    if (const int err = NameUnnamedFile(temp, t.stem)) throw WriteError(err);
  }
  if (const int err = CloseError(temp.fd.fd)) throw WriteError(err);

  if (sys::Ops().renameat(t.folder, temp.name.c_str(), t.folder, t.name.c_str()) == 0) {
    temp.Release();
    SyncFolder(t.folder);
    return;
  }
  const int err = errno;
  if (!t.exists || !TargetRefusesReplace(err)) throw WriteError(err);
  // The target stays where it is (a mount point, a sticky folder): it is
  // rewritten from the complete temporary file, whose name goes first.
  FdGuard complete;
  complete.fd = sys::Ops().openat(t.folder, temp.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (complete.fd < 0) throw WriteError(errno);
  if (sys::Ops().unlinkat(t.folder, temp.name.c_str(), 0) != 0) throw WriteError(errno);
  temp.Release();
  progress.SetPasses(2);
  RewriteInPlace(t, nullptr, complete.fd, progress, /*first_pass=*/1);
}

// A file rewritten in place from content that must be taken once: the
// content goes complete to a temporary file first, and the file is
// rewritten from that, so that nothing of the target changes while the
// content is made (it may be one of the files that make it).
void RewriteInPlaceOnce(const Target& t, const ContentSource& content, SaveProgress& progress) {
  SideFile temp{t.folder, {}, {}};
  WriteCompleteTemp(t, content, progress, temp);
  FdGuard complete;
  std::swap(complete.fd, temp.fd.fd);
  if (!temp.name.empty()) {
    if (sys::Ops().unlinkat(t.folder, temp.name.c_str(), 0) != 0) throw WriteError(errno);
    temp.Release();
  }
  RewriteInPlace(t, nullptr, complete.fd, progress, /*first_pass=*/1);
}

// The folder part of a path, open: every later step works relative to it,
// so that a folder renamed meanwhile changes nothing. Opened for reading
// where possible, so that it can be synced.
int OpenFolder(const std::string& path, const std::string& folder) {
  const char* where = folder.empty() ? "." : folder.c_str();
  int fd = sys::Ops().openat(AT_FDCWD, where, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0 && errno == EACCES)
    fd = sys::Ops().openat(AT_FDCWD, where, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) throw FileCreateError(path, errno);
  return fd;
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

std::string SaveTargetOf(const std::string& path) {
  CheckPathIsAName(path);
  return ResolveLinks(path);
}

void ReplaceFile(const std::string& path, const ContentSource& content,
                 const ProgressCallback& progress) {
  CheckPathIsAName(path);
  // A write beyond the size limit or into a pipe without reader fails, and
  // does not end the process.
  const WriteSignalsHeld write_signals;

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
    if (!S_ISREG(old.st_mode)) {
      WriteStream(path, file, content, progress);
      return;
    }
  }

  // Declared before everything it protects, so that it ends last: a caught
  // SIGTERM, SIGHUP or SIGINT ends the process once all is cleaned up.
  const TerminationHeld termination;
  FdGuard folder;
  folder.fd = OpenFolder(path, FolderOfPath(file));
  const std::string name = NameOf(file);
  const std::string stem = name.size() <= kMaxStemInTempName ? name : std::string(kShortStem);
  const Target target{path, folder.fd, name, stem, exists, old};
  try {
    // Replacing would cut a hard link: the other names would keep the old
    // text and the file would no longer be the one they share.
    if (exists && old.st_nlink > 1) {
      SaveProgress passes(progress, 2);
      if (content.Repeatable())
        RewriteInPlace(target, &content, -1, passes, 0);
      else
        RewriteInPlaceOnce(target, content, passes);
    } else {
      SaveProgress passes(progress, 1);
      ReplaceByRename(target, content, passes);
    }
  } catch (const Stopped&) {
    // Where this was the last save, the process ends of the signal before
    // this reaches anyone.
    throw Cancelled();
  }
}

}  // namespace loomfold
