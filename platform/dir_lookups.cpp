#include "platform/internal/dir_lookups.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <exception>

#include "platform/internal/syscalls.h"

namespace loomfold {

namespace {

LookedUp LookUp(int dir_fd, const char* name) noexcept {
  struct stat st;
  if (sys::Ops().fstatat(dir_fd, name, &st, 0) != 0) return {};
  return {S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
          S_ISDIR(st.st_mode)};
}

}  // namespace

void Lookups::Close() {
  if (filling_.count > 0) Seal();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::vector<LookedUp> Lookups::Finish() {
  {
    std::unique_lock lock(mutex_);
    TakeBundlesLocked(dir_fd_, lock);  // this thread helps with what is left
  }
  StopHelpers();
  std::vector<LookedUp> found;
  found.reserve(added_);
  for (const Bundle& bundle : bundles_)
    found.insert(found.end(), bundle.found.begin(), bundle.found.end());
  return found;
}

void Lookups::Seal() {
  filling_.found.resize(filling_.count);
  added_ += filling_.count;
  {
    std::lock_guard lock(mutex_);
    bundles_.push_back(std::move(filling_));
  }
  filling_ = Bundle{};
  filling_.names.reserve(kBundle * 16);
  // A second bundle is worth threads; the first may be all there is.
  if (bundles_.size() == 2) StartHelpers();
  ready_.notify_one();
}

void Lookups::StartHelpers() {
  try {
    helpers_ = ThreadBudget::Program().StartHelpers(kHelpers, [this] { Help(); });
  } catch (const std::exception&) {
    // Fewer helpers only make the listing slower; Finish does the rest.
  }
}

void Lookups::StopHelpers() noexcept {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  helpers_.Join();
}

void Lookups::Help() noexcept {
  // Every system call on a descriptor shared between threads counts a
  // reference to its open file, one cache line that all of them would
  // pass around: with the folder's own descriptor, four helpers look up
  // barely twice as fast as one. A descriptor of its own for the same
  // folder keeps each helper to itself.
  const int own_fd = sys::Ops().openat(dir_fd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  const int dir_fd = own_fd >= 0 ? own_fd : dir_fd_;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return next_ < bundles_.size() || closed_; });
      if (next_ >= bundles_.size()) break;
      TakeBundlesLocked(dir_fd, lock);
    }
  }
  if (own_fd >= 0) sys::Ops().close(own_fd);
}

// Looks up bundles until none is waiting. A bundle stays where it is in the
// deque while more are added behind it, so it is read without the lock.
void Lookups::TakeBundlesLocked(int dir_fd, std::unique_lock<std::mutex>& lock) noexcept {
  while (next_ < bundles_.size()) {
    Bundle& bundle = bundles_[next_++];
    lock.unlock();
    const char* name = bundle.names.c_str();
    for (LookedUp& found : bundle.found) {
      found = LookUp(dir_fd, name);
      name += std::strlen(name) + 1;
    }
    lock.lock();
  }
}

}  // namespace loomfold
