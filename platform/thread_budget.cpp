#include "platform/thread_budget.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace loomfold {

// What the helpers of one group share with whoever joins them.
struct ThreadBudget::Threads::Work {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable all_returned;
  std::size_t running = 0;
  std::size_t taken = 0;              // from the budget
  std::vector<std::thread> own;       // started for this group alone

  void Run() noexcept { work(); }
  // Starts threads of the group's own until it has count in all; throws what
  // starting the first one threw when it has none at all.
  void StartOwn(std::size_t count);
  // The last thing a helper does with the group: after it, the group may go.
  void Returned() noexcept {
    std::lock_guard lock(mutex);
    if (--running == 0) all_returned.notify_all();
  }
};

// The tasks that nobody waits for: each holds this until it has returned,
// so that it outlives the budget that waits for them.
struct UnwaitedTasks {
  std::mutex mutex;
  std::condition_variable all_returned;
  std::size_t running = 0;
};

// The budget's threads wait here for a group to join; each takes one entry.
struct ThreadBudget::State {
  std::shared_ptr<UnwaitedTasks> unwaited = std::make_shared<UnwaitedTasks>();
  mutable std::mutex mutex;
  std::condition_variable job_ready;
  std::vector<Threads::Work*> jobs;  // never more than the helpers: room kept
  std::vector<std::thread> threads;
  std::size_t taken = 0;          // threads in a group, or about to be
  bool stop = false;

  void Serve() noexcept {
    std::unique_lock lock(mutex);
    for (;;) {
      job_ready.wait(lock, [this] { return stop || !jobs.empty(); });
      if (jobs.empty()) return;
      Threads::Work* const job = jobs.back();
      jobs.pop_back();
      lock.unlock();
      job->Run();
      lock.lock();
      // Idle again before the group hears of it, so that a group taken right
      // after this one finds the thread free.
      --taken;
      lock.unlock();
      job->Returned();
      lock.lock();
    }
  }
};

std::size_t ThreadBudget::HelpersFor(std::size_t hardware_threads) noexcept {
  return std::clamp<std::size_t>(hardware_threads > 1 ? hardware_threads - 1 : 1, 1, kMostHelpers);
}

ThreadBudget& ThreadBudget::Program() {
  static ThreadBudget* const program = [] {
    // The processors this process may run on (taskset, a container's
    // share), not every one the machine has.
    cpu_set_t set;
    std::size_t processors = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = static_cast<std::size_t>(CPU_COUNT(&set));
    if (processors == 0) processors = std::thread::hardware_concurrency();
    // Never destroyed: a group may still be at work while the process exits.
    return new ThreadBudget(HelpersFor(processors));
  }();
  // A child made by fork has none of its parent's threads: it starts its
  // own when it takes.
  static const bool forget_in_child = [] {
    return pthread_atfork(nullptr, nullptr, [] { program->ForgetThreadsAfterFork(); }) == 0;
  }();
  (void)forget_in_child;
  return *program;
}

void ThreadBudget::ForgetThreadsAfterFork() noexcept {
  // The old threads are gone, and their lock may have been held when the
  // parent forked: the old state is left as it is, never to be touched.
  (void)state_.release();
  state_ = std::make_unique<State>();
  state_->jobs.reserve(helpers_);
  state_->threads.reserve(helpers_);
}

ThreadBudget::ThreadBudget(std::size_t helpers)
    : helpers_(std::max<std::size_t>(helpers, 1)), state_(std::make_unique<State>()) {
  state_->jobs.reserve(helpers_);
  state_->threads.reserve(helpers_);
}

ThreadBudget::~ThreadBudget() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->job_ready.notify_all();
  for (std::thread& thread : state_->threads) thread.join();
  UnwaitedTasks& unwaited = *state_->unwaited;
  std::unique_lock lock(unwaited.mutex);
  unwaited.all_returned.wait(lock, [&] { return unwaited.running == 0; });
}

std::size_t ThreadBudget::Idle() const {
  std::lock_guard lock(state_->mutex);
  return helpers_ - state_->taken;
}

ThreadBudget::Threads ThreadBudget::StartHelpers(std::size_t wanted, std::function<void()> work,
                                      std::size_t minimum) {
  Threads threads;
  threads.work_ = std::make_unique<Threads::Work>();
  Threads::Work& job = *threads.work_;
  job.work = std::move(work);
  minimum = std::min(minimum, wanted);
  {
    std::lock_guard lock(state_->mutex);
    std::size_t take = std::min(wanted, helpers_ - state_->taken);
    // A thread for every helper taken: those idle, and new ones up to the budget.
    while (state_->threads.size() < state_->taken + take) {
      try {
        state_->threads.emplace_back([state = state_.get()] { state->Serve(); });
      } catch (const std::system_error&) {
        take = state_->threads.size() - state_->taken;  // no more to be had now
      }
    }
    state_->taken += take;
    job.taken = take;
    job.running = take;
    for (std::size_t i = 0; i < take; ++i) state_->jobs.push_back(&job);  // room is kept
  }
  if (job.taken > 0) state_->job_ready.notify_all();
  // What the budget could not give, where the work needs it.
  job.StartOwn(minimum);
  return threads;
}

ThreadBudget::Threads ThreadBudget::StartLong(std::function<void()> work) {
  Threads threads;
  threads.work_ = std::make_unique<Threads::Work>();
  threads.work_->work = std::move(work);
  threads.work_->StartOwn(1);
  return threads;
}

void ThreadBudget::StartUnwaited(std::function<void()> work) {
  std::shared_ptr<UnwaitedTasks> tasks = state_->unwaited;
  {
    std::lock_guard lock(tasks->mutex);
    ++tasks->running;
  }
  try {
    std::thread([tasks, work = std::move(work)] {
      work();
      std::lock_guard lock(tasks->mutex);
      if (--tasks->running == 0) tasks->all_returned.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(tasks->mutex);
    --tasks->running;
    throw;
  }
}

void ThreadBudget::Threads::Work::StartOwn(std::size_t count) {
  while (taken + own.size() < count) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    try {
      own.emplace_back([this] {
        Run();
        Returned();
      });
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        --running;
      }
      if (taken + own.size() == 0) throw;  // the group joins what runs
      break;
    }
  }
}

ThreadBudget::Threads::Threads() noexcept = default;
ThreadBudget::Threads::Threads(Threads&&) noexcept = default;

ThreadBudget::Threads& ThreadBudget::Threads::operator=(Threads&& other) noexcept {
  if (this != &other) {
    Join();
    work_ = std::move(other.work_);
  }
  return *this;
}

ThreadBudget::Threads::~Threads() { Join(); }

std::size_t ThreadBudget::Threads::size() const noexcept {
  return work_ ? work_->taken + work_->own.size() : 0;
}

void ThreadBudget::Threads::Join() noexcept {
  if (!work_) return;
  {
    std::unique_lock lock(work_->mutex);
    work_->all_returned.wait(lock, [this] { return work_->running == 0; });
  }
  for (std::thread& thread : work_->own) thread.join();
  work_.reset();
}

bool ThreadBudget::Threads::JoinFor(std::chrono::milliseconds timeout) noexcept {
  if (!work_) return true;
  {
    std::unique_lock lock(work_->mutex);
    if (!work_->all_returned.wait_for(lock, timeout, [this] { return work_->running == 0; })) {
      return false;
    }
  }
  Join();
  return true;
}

}  // namespace loomfold
