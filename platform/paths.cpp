#include "platform/paths.h"

#include <cerrno>
#include <vector>

#include "platform/internal/syscalls.h"

namespace loomfold {

std::string FolderOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

std::string AbsoluteFolder(std::string_view folder) {
  std::string path(folder);
  if (!path.starts_with('/')) {
    std::vector<char> current(4096);
    bool found = true;
    while (sys::Ops().getcwd(current.data(), current.size()) == nullptr) {
      if (errno != ERANGE) {
        found = false;
        break;
      }
      current.resize(current.size() * 2);
    }
    if (found) path = JoinPath(current.data(), path);
  }
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace loomfold
