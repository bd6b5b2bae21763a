// Catching a save in the middle, without relying on timing: the write that
// takes the files whose path holds a given part past a given byte is held on
// the worker until the test lets it go, or fails. Installed through the
// syscall seam for the life of the object, which must outlast the run.
// (Reads are no such handle on a merge: the merge's estimate reads samples of
// the same files, in an order of its own; live_run_test catches a merge at
// its view instead.)
#pragma once

#include "platform/internal/syscalls.h"

#include <QElapsedTimer>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace loomfold::test {

class IoGate {
 public:
  enum class Op { kWrite };
  // kHoldThenFail: held until released, then fails.
  enum class Then { kHold, kFail, kHoldThenFail };

  // The write of a file whose path contains path_part that takes the bytes
  // written to them past byte (0: the first write).
  IoGate(Op op, std::string path_part, std::uint64_t byte, Then then = Then::kHold)
      : op_(op), part_(std::move(path_part)), at_(byte), then_(then), scoped_(Table()) {
    Current() = this;
  }
  ~IoGate() {
    Release();
    Current() = nullptr;
  }
  IoGate(const IoGate&) = delete;
  IoGate& operator=(const IoGate&) = delete;

  // Whether the gate was reached within timeout_ms, running the events meanwhile.
  bool WaitReached(int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!reached_) {
      if (clock.elapsed() > timeout_ms) return false;
      QTest::qWait(1);
    }
    return true;
  }
  [[nodiscard]] bool Reached() const { return reached_; }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  static IoGate*& Current() {
    static IoGate* current = nullptr;
    return current;
  }

  static std::string PathOf(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  // Whether this call is the one caught: it then waits, or fails.
  bool Catch(Op op, int fd, std::size_t count) {
    if (op != op_ || reached_) return false;
    if (PathOf(fd).find(part_) == std::string::npos) return false;
    const std::uint64_t before = written_.fetch_add(count);
    if (before > at_ || before + count <= at_) return false;
    reached_ = true;
    if (then_ == Then::kFail) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return released_; });
    return then_ == Then::kHoldThenFail;
  }

  static ssize_t Write(int fd, const void* buf, size_t count) {
    if (IoGate* gate = Current(); gate != nullptr && gate->Catch(Op::kWrite, fd, count)) {
      errno = ENOSPC;
      return -1;
    }
    return sys::Defaults().write(fd, buf, count);
  }
  static sys::Syscalls Table() {
    sys::Syscalls table = sys::Ops();
    table.write = Write;
    return table;
  }

  const Op op_;
  const std::string part_;
  const std::uint64_t at_;
  const Then then_;
  // Counted on the workers; one gate is caught by one call only.
  std::atomic<bool> reached_{false};
  std::atomic<std::uint64_t> written_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  sys::ScopedSyscallOverride scoped_;
};

}  // namespace loomfold::test
