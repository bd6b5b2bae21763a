// The one seam through which Loomfold's file code reaches the kernel: every
// call on files, folders and their listings, and the signal calls of a save.
// Outside it stay the queries of the process itself (sched_getaffinity and
// pthread_atfork in platform/thread_budget.cpp, the environment in
// platform/codepage_locale.cpp) and the threads' own locks and waits.
//
// Production code calls sys::Ops(); a test may replace single entries (for
// example make the third write fail with ENOSPC) and restore them afterwards
// with ScopedSyscallOverride. Not thread-safe: tests swap entries while no
// file operation runs.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace loomfold::sys {

struct Syscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fstat)(int fd, struct stat* st);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  ssize_t (*readlink)(const char* path, char* buf, size_t size);
  int (*access)(const char* path, int mode);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  // fcntl with an int argument (F_GETFL, F_SETFL).
  int (*fcntl)(int fd, int command, int argument);
  int (*sync_file_range)(int fd, off_t offset, off_t length, unsigned flags);

  // Calls relative to an open folder, so that a folder moved meanwhile changes nothing.
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  ssize_t (*copy_file_range)(int in, off_t* in_offset, int out, off_t* out_offset, size_t length,
                             unsigned flags);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);

  // Reading a folder's entries.
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);

  // Signals: the process's actions and the calling thread's mask.
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
  int (*pthread_sigmask)(int how, const sigset_t* set, sigset_t* previous);
  int (*sigpending)(sigset_t* set);
  int (*sigtimedwait)(const sigset_t* set, siginfo_t* info, const struct timespec* timeout);
  int (*raise)(int signal);
  off_t (*lseek)(int fd, off_t offset, int whence);
  // The process's current folder, for making a relative path absolute.
  char* (*getcwd)(char* buf, size_t size);
};

// The table in force; entries are the plain libc calls unless a test replaced them.
Syscalls& Ops();

// The plain libc table.
const Syscalls& Defaults();

// Replaces the table for the life of the object, then restores the previous one.
class ScopedSyscallOverride {
 public:
  explicit ScopedSyscallOverride(const Syscalls& replacement) : saved_(Ops()) {
    Ops() = replacement;
  }
  ~ScopedSyscallOverride() { Ops() = saved_; }
  ScopedSyscallOverride(const ScopedSyscallOverride&) = delete;
  ScopedSyscallOverride& operator=(const ScopedSyscallOverride&) = delete;

 private:
  Syscalls saved_;
};

}  // namespace loomfold::sys
