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

std::string FolderPrefix(std::string_view folder) {
  std::string prefix;
  prefix.reserve(folder.size() + 1);
  prefix.append(folder);
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path = FolderPrefix(folder);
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

WorkFolder WorkFolder::FromUser(std::string_view path) {
  WorkFolder folder;
  folder.with_slash_ = AbsoluteFolder(path);
  if (!folder.with_slash_.empty()) folder.with_slash_ += '/';
  return folder;
}

std::string WorkFolder::path() const {
  if (with_slash_.empty()) return std::string();
  return with_slash_.substr(0, with_slash_.size() - 1);
}

}  // namespace loomfold
