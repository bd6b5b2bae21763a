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

// What the helpers of one crew share with whoever joins them.
struct ThreadBudget::Crew::Work {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable all_returned;
  std::size_t running = 0;
  std::size_t hired = 0;              // from the budget
  std::vector<std::thread> own;       // started for this crew alone

  void Run() noexcept { work(); }
  // Starts threads of the crew's own until it has count in all; throws what
  // starting the first one threw when it has none at all.
  void StartOwn(std::size_t count);
  // The last thing a helper does with the crew: after it, the crew may go.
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

// The budget's threads wait here for a crew to join; each takes one entry.
struct ThreadBudget::State {
  std::shared_ptr<UnwaitedTasks> unwaited = std::make_shared<UnwaitedTasks>();
  mutable std::mutex mutex;
  std::condition_variable job_ready;
  std::vector<Crew::Work*> jobs;  // never more than the helpers: room kept
  std::vector<std::thread> threads;
  std::size_t hired = 0;          // threads in a crew, or about to be
  bool stop = false;

  void Serve() noexcept {
    std::unique_lock lock(mutex);
    for (;;) {
      job_ready.wait(lock, [this] { return stop || !jobs.empty(); });
      if (jobs.empty()) return;
      Crew::Work* const job = jobs.back();
      jobs.pop_back();
      lock.unlock();
      job->Run();
      lock.lock();
      // Idle again before the crew hears of it, so that a crew hired right
      // after this one finds the thread free.
      --hired;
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
    // Never destroyed: a crew may still be at work while the process exits.
    return new ThreadBudget(HelpersFor(processors));
  }();
  // A child made by fork has none of its parent's threads: it starts its
  // own when it hires.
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
  return helpers_ - state_->hired;
}

ThreadBudget::Crew ThreadBudget::Hire(std::size_t wanted, std::function<void()> work,
                                      std::size_t minimum) {
  Crew crew;
  crew.work_ = std::make_unique<Crew::Work>();
  Crew::Work& job = *crew.work_;
  job.work = std::move(work);
  minimum = std::min(minimum, wanted);
  {
    std::lock_guard lock(state_->mutex);
    std::size_t take = std::min(wanted, helpers_ - state_->hired);
    // A thread for every helper hired: those idle, and new ones up to the budget.
    while (state_->threads.size() < state_->hired + take) {
      try {
        state_->threads.emplace_back([state = state_.get()] { state->Serve(); });
      } catch (const std::system_error&) {
        take = state_->threads.size() - state_->hired;  // no more to be had now
      }
    }
    state_->hired += take;
    job.hired = take;
    job.running = take;
    for (std::size_t i = 0; i < take; ++i) state_->jobs.push_back(&job);  // room is kept
  }
  if (job.hired > 0) state_->job_ready.notify_all();
  // What the budget could not give, where the work needs it.
  job.StartOwn(minimum);
  return crew;
}

ThreadBudget::Crew ThreadBudget::StartLong(std::function<void()> work) {
  Crew crew;
  crew.work_ = std::make_unique<Crew::Work>();
  crew.work_->work = std::move(work);
  crew.work_->StartOwn(1);
  return crew;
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

void ThreadBudget::Crew::Work::StartOwn(std::size_t count) {
  while (hired + own.size() < count) {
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
      if (hired + own.size() == 0) throw;  // the crew joins what runs
      break;
    }
  }
}

ThreadBudget::Crew::Crew() noexcept = default;
ThreadBudget::Crew::Crew(Crew&&) noexcept = default;

ThreadBudget::Crew& ThreadBudget::Crew::operator=(Crew&& other) noexcept {
  if (this != &other) {
    Join();
    work_ = std::move(other.work_);
  }
  return *this;
}

ThreadBudget::Crew::~Crew() { Join(); }

std::size_t ThreadBudget::Crew::size() const noexcept {
  return work_ ? work_->hired + work_->own.size() : 0;
}

void ThreadBudget::Crew::Join() noexcept {
  if (!work_) return;
  {
    std::unique_lock lock(work_->mutex);
    work_->all_returned.wait(lock, [this] { return work_->running == 0; });
  }
  for (std::thread& thread : work_->own) thread.join();
  work_.reset();
}

bool ThreadBudget::Crew::JoinFor(std::chrono::milliseconds timeout) noexcept {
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
