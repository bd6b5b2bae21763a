// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace loomfold::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "loomfold-merge-XXXXXX").string();
    // mkdtemp() writes the unique name over the six X of the string it is given, so pattern must
    // be writable and holds the real path only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all() from throwing on a file system error, since an
    // exception out of a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Each folder has one owner: the destructor of a copy would remove it while the other object
  // still hands out paths into it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string full = *this / name;
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }
  std::string MakeFolder(std::string_view name) const {
    const std::string full = *this / name;
    std::filesystem::create_directories(full);
    return full;
  }
  // The target goes into the link as it stands: it need not exist, and a relative one is resolved
  // from the link's own folder.
  std::string Symlink(std::string_view target, std::string_view name) const {
    const std::string full = *this / name;
    std::filesystem::create_symlink(std::string(target), full);
    return full;
  }
  std::string Fifo(std::string_view name) const {
    const std::string full = *this / name;
    if (mkfifo(full.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    return full;
  }
  // A file of size bytes that holds no data blocks.
  std::string Sparse(std::string_view name, off_t size) const {
    const std::string full = Write(name, "");
    if (truncate(full.c_str(), size) != 0) throw std::runtime_error("truncate failed");
    return full;
  }

 private:
  std::string path_;
};

}  // namespace loomfold::testing
