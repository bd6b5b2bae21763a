#include "platform/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace loomfold::sys {

namespace {

int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t Write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int Fsync(int fd) { return ::fsync(fd); }
int Close(int fd) { return ::close(fd); }
int Rename(const char* from, const char* to) { return ::rename(from, to); }
int Unlink(const char* path) { return ::unlink(path); }

constexpr Syscalls kDefaults{Open, Read, Write, Fstat, Fsync, Close, Rename, Unlink};

}  // namespace

Syscalls& Ops() {
  static Syscalls ops = kDefaults;
  return ops;
}

const Syscalls& Defaults() { return kDefaults; }

}  // namespace loomfold::sys
