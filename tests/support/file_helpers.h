// Small helpers for tests of file services: whole-file reads and writes,
// folder listings, running a piece of code as an unprivileged user or in a
// child process, and limits that make writes fail: a small tmpfs, a file
// size limit.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace loomfold::testing {

inline void WriteBytes(const std::string& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
}

inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline struct stat LStat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat failed: " + path);
  return st;
}

inline struct stat Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed: " + path);
  return st;
}

inline constexpr uid_t kNobody = 65534;

// Runs body in a child process as user and group nobody (when we are root)
// and returns its exit status, or -1 when it did not exit normally.
inline int RunAsNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(99);
    int code = 98;
    try {
      code = body();
    } catch (...) {
      code = 97;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A tmpfs mounted at where (created if needed) for the life of the object,
// with mount options such as "size=64k"; needs the right to mount.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const std::string& where, const char* options) : where_(where) {
    ::mkdir(where.c_str(), 0755);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

// RLIMIT_FSIZE lowered to bytes for the life of the object. SIGXFSZ keeps
// its action: a write of ours beyond the limit must fail with EFBIG by
// itself, and any other write beyond it ends the process. Limits are best
// set in a child process (RunInChild).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
  bool ok() const { return ok_; }

 private:
  struct rlimit previous_ {};
  bool ok_ = false;
};

// How a child process ended: its exit status, or the signal that ended it.
struct ChildEnd {
  bool exited = false;
  int status = -1;  // exit status where exited, else the signal's number
  bool operator==(const ChildEnd&) const = default;
};

inline ChildEnd Exited(int status) { return {true, status}; }
inline ChildEnd KilledBy(int signal) { return {false, signal}; }

inline std::string Describe(const ChildEnd& end) {
  return end.exited ? "exit " + std::to_string(end.status)
                    : std::string("signal ") + ::strsignal(end.status);
}

inline ChildEnd WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFEXITED(status)) return Exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return KilledBy(WTERMSIG(status));
  return {};
}

// Runs body in a child process and returns how the child ended: body's
// result as its exit status (97 for an exception), or the signal.
inline ChildEnd RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int code = 97;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return WaitForChild(pid);
}

}  // namespace loomfold::testing
