#include "platform/internal/syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
int Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
ssize_t Readlink(const char* path, char* buf, size_t size) { return ::readlink(path, buf, size); }
int Access(const char* path, int mode) { return ::access(path, mode); }
int Getrlimit(int resource, struct rlimit* limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int Fallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) {
  return ::sync_file_range(fd, offset, length, flags);
}
int Openat(int dir, const char* path, int flags, mode_t mode) {
  return ::openat(dir, path, flags, mode);
}
int Renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int Unlinkat(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }
int Linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
ssize_t Pread(int fd, void* buf, size_t count, off_t offset) {
  return ::pread(fd, buf, count, offset);
}
ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset) {
  return ::pwrite(fd, buf, count, offset);
}
ssize_t CopyFileRange(int in, off_t* in_offset, int out, off_t* out_offset, size_t length,
                      unsigned flags) {
  return ::copy_file_range(in, in_offset, out, out_offset, length, flags);
}
int Fstatat(int dir, const char* path, struct stat* st, int flags) {
  return ::fstatat(dir, path, st, flags);
}
DIR* Opendir(const char* path) { return ::opendir(path); }
dirent* Readdir(DIR* dir) { return ::readdir(dir); }
int Closedir(DIR* dir) { return ::closedir(dir); }
int Sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal, action, previous);
}
int PthreadSigmask(int how, const sigset_t* set, sigset_t* previous) {
  return ::pthread_sigmask(how, set, previous);
}
int Sigpending(sigset_t* set) { return ::sigpending(set); }
int Sigtimedwait(const sigset_t* set, siginfo_t* info, const struct timespec* timeout) {
  return ::sigtimedwait(set, info, timeout);
}
int Raise(int signal) { return ::raise(signal); }
off_t Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
char* Getcwd(char* buf, size_t size) { return ::getcwd(buf, size); }

constexpr Syscalls kDefaults{
    .open = Open,
    .read = Read,
    .write = Write,
    .fstat = Fstat,
    .fsync = Fsync,
    .close = Close,
    .rename = Rename,
    .unlink = Unlink,
    .stat = Stat,
    .lstat = Lstat,
    .readlink = Readlink,
    .access = Access,
    .getrlimit = Getrlimit,
    .fallocate = Fallocate,
    .ftruncate = Ftruncate,
    .fchown = Fchown,
    .fchmod = Fchmod,
    .fcntl = Fcntl,
    .sync_file_range = SyncFileRange,
    .openat = Openat,
    .renameat = Renameat,
    .unlinkat = Unlinkat,
    .linkat = Linkat,
    .pread = Pread,
    .pwrite = Pwrite,
    .copy_file_range = CopyFileRange,
    .fstatat = Fstatat,
    .opendir = Opendir,
    .readdir = Readdir,
    .closedir = Closedir,
    .sigaction = Sigaction,
    .pthread_sigmask = PthreadSigmask,
    .sigpending = Sigpending,
    .sigtimedwait = Sigtimedwait,
    .raise = Raise,
    .lseek = Lseek,
    .getcwd = Getcwd,
};

}  // namespace

Syscalls& Ops() {
  // Copied on the first call, so even code running during static initialisation finds a filled
  // table.
  static Syscalls ops = kDefaults;
  return ops;
}

// Stays the plain table even while Ops() is overridden.
const Syscalls& Defaults() { return kDefaults; }

}  // namespace loomfold::sys
