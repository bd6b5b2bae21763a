#include "platform/thread_budget.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace loomfold {
namespace {

using namespace std::chrono_literals;

TEST(ThreadBudget, HelpersForTheMachine) {
  const struct {
    std::size_t hardware_threads;
    std::size_t helpers;
  } cases[] = {
      {0, 1},  // unknown
      {1, 1},  // one processor still overlaps reading with the rest
      {2, 1}, {4, 3}, {9, 8},
      {64, ThreadBudget::kMostHelpers},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThreadBudget::HelpersFor(c.hardware_threads), c.helpers) << c.hardware_threads;
  }
  EXPECT_GE(ThreadBudget::Program().helpers(), 1u);
  EXPECT_LE(ThreadBudget::Program().helpers(), ThreadBudget::kMostHelpers);
}

// A gate the helpers wait at, so that a test decides when they return.
class Gate {
 public:
  void Wait() { open_.wait(false); }
  void Open() {
    open_ = true;
    open_.notify_all();
  }

 private:
  std::atomic<bool> open_{false};
};

// A task that lasts runs beside the helpers: they all stay for the work
// that it takes them for.
TEST(ThreadBudget, LongTaskTakesNoHelper) {
  ThreadBudget budget(2);
  Gate gate;
  std::atomic<bool> helped{false};
  ThreadBudget::Threads task = budget.StartLong([&] {
    gate.Wait();
    budget.StartHelpers(2, [&] { helped = true; }).Join();
  });
  EXPECT_EQ(task.size(), 1u);
  EXPECT_EQ(budget.Idle(), 2u);
  EXPECT_FALSE(task.JoinFor(10ms));
  gate.Open();
  task.Join();
  EXPECT_TRUE(helped);
}

// A task that nobody waits for runs at once, takes no helper, and the
// budget does not go before it has returned.
TEST(ThreadBudget, UnwaitedTaskIsWaitedForByTheBudget) {
  Gate gate;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  {
    ThreadBudget budget(1);
    budget.StartUnwaited([&] {
      started = true;
      started.notify_all();
      gate.Wait();
      finished = true;
    });
    started.wait(false);
    EXPECT_EQ(budget.Idle(), 1u);
    gate.Open();
  }
  EXPECT_TRUE(finished);
}

TEST(ThreadBudget, CrewsShareTheBudgetAndGiveItBack) {
  ThreadBudget budget(3);
  Gate gate;
  std::atomic<int> running{0};
  const auto work = [&] {
    ++running;
    gate.Wait();
  };
  ThreadBudget::Threads first = budget.StartHelpers(2, work);
  EXPECT_EQ(first.size(), 2u);
  ThreadBudget::Threads second = budget.StartHelpers(5, work);
  EXPECT_EQ(second.size(), 1u);  // what was left
  EXPECT_EQ(budget.Idle(), 0u);
  ThreadBudget::Threads none = budget.StartHelpers(2, work);
  EXPECT_EQ(none.size(), 0u);
  // Work that needs a helper gets one past the budget.
  ThreadBudget::Threads needed = budget.StartHelpers(2, work, /*minimum=*/1);
  EXPECT_EQ(needed.size(), 1u);
  while (running < 4) std::this_thread::yield();

  EXPECT_FALSE(first.JoinFor(10ms));
  gate.Open();
  EXPECT_TRUE(first.JoinFor(10s));
  second.Join();
  needed.Join();
  EXPECT_EQ(budget.Idle(), 3u);
  EXPECT_EQ(running, 4);
}

TEST(ThreadBudget, HelpersAreKeptForTheNextCrew) {
  ThreadBudget budget(2);
  std::set<std::thread::id> seen;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread::id> ids(2);
    std::atomic<std::size_t> next{0};
    budget.StartHelpers(2, [&] { ids[next++] = std::this_thread::get_id(); }).Join();
    seen.insert(ids.begin(), ids.begin() + static_cast<long>(next.load()));
  }
  // No thread is started per group: the same two serve every round.
  EXPECT_LE(seen.size(), 2u);
  EXPECT_EQ(budget.Idle(), 2u);
}

// A child made by fork (a test's or a benchmark's) has none of the parent's
// helper threads; its groups of helpers still run, on threads of its own.
TEST(ThreadBudget, ChildOfForkHiresItsOwnHelpers) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread after a fork of many";
#elif defined(__SANITIZE_ADDRESS__)
  // Its allocator may be locked by a thread of the parent at the fork.
  GTEST_SKIP() << "AddressSanitizer's allocator is not safe across a fork of many threads";
#endif
  ThreadBudget& budget = ThreadBudget::Program();
  budget.StartHelpers(budget.helpers(), [] {}).Join();  // the parent's threads exist
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);  // a group that never returns ends the child
    std::atomic<std::size_t> ran{0};
    ThreadBudget::Threads threads = ThreadBudget::Program().StartHelpers(2, [&] { ++ran; });
    const std::size_t taken = threads.size();
    threads.Join();
    ::_exit(ran == taken && taken > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace loomfold
