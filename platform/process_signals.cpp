#include "platform/process_signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/internal/syscalls.h"

namespace loomfold {

namespace {

constexpr int kWriteSignals[] = {SIGXFSZ, SIGPIPE};
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kTerminationCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

extern "C" void DoNothingOnSignal(int) {}

// The first termination signal caught while held; 0 for none. Written by the
// handler, so it must be lock-free.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void CatchTermination(int signal) {
  int none = 0;
  g_caught.compare_exchange_strong(none, signal);
}

// Who holds termination back, and the actions the catcher replaced.
struct Holders {
  std::mutex mutex;
  int count = 0;
  struct sigaction previous[kTerminationCount] {};
  bool replaced[kTerminationCount]{};
};

Holders& TheHolders() {
  static Holders holders;
  return holders;
}

bool IsDefaultAction(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

void IgnoreWriteSignals() {
  struct sigaction action {};
  action.sa_handler = DoNothingOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kWriteSignals) (void)sys::Ops().sigaction(signal, &action, nullptr);
}

WriteSignalsHeld::WriteSignalsHeld() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kWriteSignals) sigaddset(&set, signal);
  held_ = sys::Ops().pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
}

WriteSignalsHeld::~WriteSignalsHeld() {
  if (!held_) return;
  // A signal that was blocked before is the caller's; only ours are taken.
  sigset_t pending;
  sigemptyset(&pending);
  if (sys::Ops().sigpending(&pending) == 0) {
    for (const int signal : kWriteSignals) {
      if (sigismember(&previous_, signal) || !sigismember(&pending, signal)) continue;
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      const struct timespec no_wait {};
      (void)sys::Ops().sigtimedwait(&one, nullptr, &no_wait);
    }
  }
  (void)sys::Ops().pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TerminationHeld::TerminationHeld() {
  Holders& holders = TheHolders();
  std::lock_guard lock(holders.mutex);
  if (holders.count++ > 0) return;
  g_caught.store(0);
  struct sigaction catcher {};
  catcher.sa_handler = CatchTermination;
  sigemptyset(&catcher.sa_mask);
  for (const int signal : kTerminationSignals) sigaddset(&catcher.sa_mask, signal);
  // Restarted calls: the work stops at its next step, other threads notice nothing.
  catcher.sa_flags = SA_RESTART;
  for (int i = 0; i < kTerminationCount; ++i) {
    holders.replaced[i] = false;
    struct sigaction current {};
    if (sys::Ops().sigaction(kTerminationSignals[i], nullptr, &current) != 0 ||
        !IsDefaultAction(current))
      continue;
    holders.replaced[i] =
        sys::Ops().sigaction(kTerminationSignals[i], &catcher, &holders.previous[i]) == 0;
  }
}

TerminationHeld::~TerminationHeld() {
  Holders& holders = TheHolders();
  int caught = 0;
  {
    std::lock_guard lock(holders.mutex);
    if (--holders.count > 0) return;
    for (int i = 0; i < kTerminationCount; ++i) {
      if (holders.replaced[i])
        (void)sys::Ops().sigaction(kTerminationSignals[i], &holders.previous[i], nullptr);
      holders.replaced[i] = false;
    }
    caught = g_caught.exchange(0);
  }
  if (caught == 0) return;
  // The action is the default again: the process ends of the signal now,
  // even where this thread had it blocked.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, caught);
  (void)sys::Ops().pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  (void)sys::Ops().raise(caught);
}

bool TerminationHeld::TerminationRequested() noexcept {
  return g_caught.load(std::memory_order_relaxed) != 0;
}

}  // namespace loomfold
