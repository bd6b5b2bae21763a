// Signals that would end the process mid-write, each tried in a child
// process so that a fault ends only the child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/process_signals.h"
#include "tests/support/file_helpers.h"

namespace loomfold {
namespace {

using testing::ChildEnd;
using testing::Describe;
using testing::Exited;
using testing::KilledBy;
using testing::RunInChild;
using testing::TempDir;

// One write past a file size limit of 1000 bytes: 0 where it failed with EFBIG.
int WriteBeyondTheLimit(const std::string& file) {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 1000;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 20;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 21;
  const std::string bytes(4000, 'x');
  const ssize_t first = ::write(fd, bytes.data(), bytes.size());  // up to the limit
  const ssize_t second = ::write(fd, bytes.data(), bytes.size());
  const int err = errno;
  ::close(fd);
  return first == 1000 && second < 0 && err == EFBIG ? 0 : 22;
}

// One write into a pipe whose reader has gone: 0 where it failed with EPIPE.
int WriteIntoABrokenPipe() {
  int fds[2];
  if (::pipe(fds) != 0) return 30;
  ::close(fds[0]);
  const ssize_t n = ::write(fds[1], "x", 1);
  const int err = errno;
  ::close(fds[1]);
  return n < 0 && err == EPIPE ? 0 : 31;
}

ChildEnd ShellKillsItself(const char* signal_name) {
  return RunInChild([&] {
    const std::string command = std::string("kill -") + signal_name + " $$; exit 0";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 40;
  });
}

// Without IgnoreWriteSignals, these writes end the process; with it, they
// fail and the process goes on. A program it starts gets both signals at
// their default action again.
TEST(IgnoreWriteSignals, WritesFailInsteadOfEndingTheProcess) {
  TempDir dir;
  const std::string file = dir / "limited";
  EXPECT_EQ(RunInChild([&] { return WriteBeyondTheLimit(file); }), KilledBy(SIGXFSZ));
  EXPECT_EQ(RunInChild([] { return WriteIntoABrokenPipe(); }), KilledBy(SIGPIPE));
  const ChildEnd end = RunInChild([&] {
    IgnoreWriteSignals();
    if (const int code = WriteBeyondTheLimit(file)) return code;
    if (const int code = WriteIntoABrokenPipe()) return code;
    if (ShellKillsItself("PIPE") != KilledBy(SIGPIPE)) return 1;
    if (ShellKillsItself("XFSZ") != KilledBy(SIGXFSZ)) return 2;
    return 0;
  });
  EXPECT_EQ(end, Exited(0)) << Describe(end);
}

bool IsPending(int signal) {
  sigset_t pending;
  sigemptyset(&pending);
  return ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

bool IsBlocked(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  return ::pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0 && sigismember(&mask, signal) == 1;
}

// Held, the writes fail in a process that ignores nothing; afterwards the
// thread's mask is as before, nothing of ours is pending, and a signal the
// caller had blocked and pending stays pending.
TEST(WriteSignalsHeld, WritesFailAndNothingStaysPending) {
  TempDir dir;
  const std::string file = dir / "limited";
  const ChildEnd end = RunInChild([&] {
    {
      const WriteSignalsHeld held;
      if (const int code = WriteBeyondTheLimit(file)) return code;
      if (const int code = WriteIntoABrokenPipe()) return code;
    }
    if (IsBlocked(SIGXFSZ) || IsBlocked(SIGPIPE) || IsPending(SIGXFSZ) || IsPending(SIGPIPE))
      return 1;
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    ::raise(SIGPIPE);
    {
      const WriteSignalsHeld held;
      if (const int code = WriteIntoABrokenPipe()) return code;
    }
    if (!IsBlocked(SIGPIPE) || !IsPending(SIGPIPE) || IsBlocked(SIGXFSZ)) return 2;
    return 0;
  });
  EXPECT_EQ(end, Exited(0)) << Describe(end);
}

sighandler_t ActionOf(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

extern "C" void OwnHandler(int) {}

// While held, a default action is replaced and the others are left alone;
// afterwards every action is as before. Two holders on two threads: the
// signals stay caught until the second one ends.
TEST(TerminationHeld, CatchesOnlyDefaultActionsWhileHeld) {
  const ChildEnd end = RunInChild([] {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, OwnHandler);
    {
      const TerminationHeld held;
      if (ActionOf(SIGTERM) == SIG_DFL || ActionOf(SIGHUP) != SIG_IGN ||
          ActionOf(SIGINT) != OwnHandler)
        return 1;
      std::thread other([] { const TerminationHeld also; });
      other.join();
      if (ActionOf(SIGTERM) == SIG_DFL) return 2;
      std::thread second([] {
        const TerminationHeld also;
        const TerminationHeld nested;
      });
      second.join();
      if (ActionOf(SIGTERM) == SIG_DFL) return 3;
    }
    if (ActionOf(SIGTERM) != SIG_DFL || ActionOf(SIGHUP) != SIG_IGN ||
        ActionOf(SIGINT) != OwnHandler)
      return 4;
    return 0;
  });
  EXPECT_EQ(end, Exited(0)) << Describe(end);
}

// A signal that reaches any thread while held is noted, not acted on; when
// the last holder ends, the process ends of it. Where no holder lives, the
// default action is immediate.
TEST(TerminationHeld, ACaughtSignalEndsTheProcessWhenReleased) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    for (const bool from_another_thread : {false, true}) {
      const ChildEnd end = RunInChild([&] {
        {
          const TerminationHeld held;
          if (TerminationHeld::TerminationRequested()) return 1;
          if (from_another_thread) {
            // The thread that holds it blocks the signal: it reaches the other one.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
            std::thread([&] {
              ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
              ::kill(::getpid(), signal);
            }).join();
          } else {
            ::kill(::getpid(), signal);
          }
          if (!TerminationHeld::TerminationRequested()) return 2;
        }
        return 3;  // still alive
      });
      EXPECT_EQ(end, KilledBy(signal)) << Describe(end);
    }
    EXPECT_EQ(RunInChild([&] {
                ::kill(::getpid(), signal);
                return 0;
              }),
              KilledBy(signal));
  }
}

}  // namespace
}  // namespace loomfold
