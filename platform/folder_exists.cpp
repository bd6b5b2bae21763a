#include "platform/folder_exists.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/internal/syscalls.h"

namespace loomfold {

bool FolderExists(const std::string& path) {
  // A name with a NUL byte cannot name anything on Linux.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (sys::Ops().lstat(path.c_str(), &st) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
      case ELOOP:
      case ENXIO:
      case ENODEV:
      case ENOMEDIUM:
      case EHOSTDOWN:
      case EHOSTUNREACH:
      case ENOTCONN:
      case ESTALE:
        return false;
      default:
        // Present but not examinable (EACCES, for one): keep it.
        return true;
    }
  }
  if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode);
  // A link counts only when its target can be opened for reading.
  // O_NONBLOCK keeps a FIFO at the end of the link from blocking the open.
  const int fd = sys::Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  const bool folder = sys::Ops().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  sys::Ops().close(fd);
  return folder;
}

}  // namespace loomfold
