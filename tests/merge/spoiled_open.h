// A file of a run's list that turns bad just before the merge opens it: the
// list was made before, so the merge meets what another program left there.
// The failures are the file system's own, which stop root too.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/internal/syscalls.h"

namespace loomfold::testing {

enum class Spoil {
  kDirectory,         // a directory where the file was
  kUnderRegularFile,  // a link to a path under a regular file
  kRemoved,           // no file at all
};

inline const char* SpoilName(Spoil how) {
  switch (how) {
    case Spoil::kDirectory:
      return "a directory";
    case Spoil::kUnderRegularFile:
      return "a path under a regular file";
    case Spoil::kRemoved:
      return "a removed file";
  }
  return "";
}

// While alive, the first open of path finds it spoiled as how says;
// regular_file is the regular file the link of kUnderRegularFile goes under.
class ScopedSpoiledOpen {
 public:
  ScopedSpoiledOpen(std::string path, Spoil how, std::string regular_file)
      : scoped_(Replacement()) {
    Target().path = std::move(path);
    Target().how = how;
    Target().regular_file = std::move(regular_file);
    Target().done = false;
  }
  ~ScopedSpoiledOpen() { Target().path.clear(); }
  ScopedSpoiledOpen(const ScopedSpoiledOpen&) = delete;
  ScopedSpoiledOpen& operator=(const ScopedSpoiledOpen&) = delete;

  [[nodiscard]] bool Spoiled() const { return Target().done; }

 private:
  struct State {
    std::string path;
    Spoil how = Spoil::kRemoved;
    std::string regular_file;
    std::atomic<bool> done{false};
    std::mutex mutex;
  };
  static State& Target() {
    static State state;
    return state;
  }
  static int Open(const char* path, int flags, mode_t mode) {
    State& target = Target();
    // Every open of the path waits for the spoiling: the run may open a file
    // on two threads at once (a sample of it besides its load).
    std::unique_lock<std::mutex> lock;
    if (!target.path.empty() && path == target.path) lock = std::unique_lock(target.mutex);
    if (lock.owns_lock() && !target.done.exchange(true)) {
      std::filesystem::remove(target.path);
      switch (target.how) {
        case Spoil::kDirectory:
          std::filesystem::create_directory(target.path);
          break;
        case Spoil::kUnderRegularFile:
          std::filesystem::create_symlink(std::filesystem::path(target.regular_file) / "x",
                                          target.path);
          break;
        case Spoil::kRemoved:
          break;
      }
    }
    return sys::Defaults().open(path, flags, mode);
  }
  static sys::Syscalls Replacement() {
    sys::Syscalls syscalls = sys::Ops();
    syscalls.open = Open;
    return syscalls;
  }

  sys::ScopedSyscallOverride scoped_;
};

}  // namespace loomfold::testing
