// The program's one set of helper threads, and the one place where its
// threads are started. Every piece of work that wants threads besides its
// own (the listing's size lookups, the estimate's samples, the merge's
// readers, the save's encoders) takes them here, so that how many threads
// the program runs is decided in one place; a task that lasts (a command's
// worker, a warm-up) is started here too.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace loomfold {

class ThreadBudget {
 public:
  // Helpers never number more than this: past it, the work shares a
  // folder, a disk or one lock more than it gains.
  static constexpr std::size_t kMostHelpers = 8;

  // The helpers for a machine that gives the process hardware_threads:
  // one for each but the calling thread's, and at least one, so that even
  // a single processor overlaps reading with the rest.
  [[nodiscard]] static std::size_t HelpersFor(std::size_t hardware_threads) noexcept;

  // The program's budget: HelpersFor the processors this process may run
  // on. Made at first use; never destroyed.
  [[nodiscard]] static ThreadBudget& Program();

  // A budget of its own, for tests: helpers at most, started as needed.
  explicit ThreadBudget(std::size_t helpers);
  // Every group taken from here must be gone.
  ~ThreadBudget();
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  [[nodiscard]] std::size_t helpers() const noexcept { return helpers_; }
  // Helpers not taken right now.
  [[nodiscard]] std::size_t Idle() const;

  struct State;

  // Helpers taken for one piece of work: each runs the work once, at the
  // same time as the others. Destroying the group (or Join) waits until
  // every one of them has returned.
  class Threads {
   public:
    Threads() noexcept;
    Threads(Threads&&) noexcept;
    Threads& operator=(Threads&&) noexcept;
    ~Threads();

    [[nodiscard]] std::size_t size() const noexcept;
    void Join() noexcept;
    // Join, if every helper returns within timeout; false when one is still at work.
    [[nodiscard]] bool JoinFor(std::chrono::milliseconds timeout) noexcept;

   private:
    friend class ThreadBudget;
    struct Work;
    std::unique_ptr<Work> work_;
  };

  // Up to wanted helpers, as many as are idle, each running work once. work
  // must not throw. With minimum > 0, that many run even when the budget's
  // are all taken elsewhere, on threads started for this group alone: work
  // that cannot go on without a helper asks for one. Throws
  // std::system_error when not even the minimum could be started, and
  // std::bad_alloc.
  [[nodiscard]] Threads StartHelpers(std::size_t wanted, std::function<void()> work, std::size_t minimum = 0);

  // One thread for a single task that lasts, such as a command's worker:
  // started for it alone, beside the helpers, so that it takes none of them
  // from the work that it may itself take them for. work must not throw.
  // The group's Join waits for it. Throws std::system_error when no thread
  // could be started, and std::bad_alloc.
  [[nodiscard]] Threads StartLong(std::function<void()> work);

  // One thread for a short task that nobody waits for, such as closing a
  // large file: started for it alone, and never joined by its caller. The
  // budget's destructor waits for those still running; the program's
  // budget is never destroyed, so they end with the process at the latest.
  // work must not throw and must not use what its caller may destroy.
  // Throws std::system_error when no thread could be started, and
  // std::bad_alloc.
  void StartUnwaited(std::function<void()> work);

 private:
  void ForgetThreadsAfterFork() noexcept;

  const std::size_t helpers_;
  std::unique_ptr<State> state_;
};

}  // namespace loomfold
