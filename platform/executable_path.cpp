#include "platform/executable_path.h"

#include <cerrno>
#include <system_error>

#include "platform/internal/syscalls.h"

namespace loomfold {

std::string ExecutablePath() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = sys::Ops().readlink(kSelf, path.data(), path.size());
    if (n < 0) throw std::system_error(errno, std::generic_category(), kSelf);
    // readlink cuts silently, so 256 bytes in 256 may be incomplete, while 255 are whole.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);  // possibly cut off: try again with more room
  }
}

}  // namespace loomfold
