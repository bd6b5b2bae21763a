// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards, and small ways to fill it.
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

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/loomfold-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes bytes to the file name (any bytes but '/' and NUL) and returns its path.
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
