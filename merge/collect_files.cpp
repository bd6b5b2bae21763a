#include "merge/collect_files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/thread_budget.h"

namespace loomfold {

namespace {

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool IsFile(std::string_view name, bool is_directory) { return !IsDotEntry(name) && !is_directory; }

}  // namespace

FolderFiles::FolderFiles(const std::string& folder, std::string_view mask, bool with_sizes,
                         const CollectOptions& options)
    : base_(FolderPrefix(folder)) {
  if (options.subfolders) {
    Walk(mask, with_sizes, options);
    return;
  }
  listing_ = FolderListing(base_, mask, {.file_sizes = with_sizes, .order = options.order});
  files_.reserve(listing_.size());
  sizes_.reserve(listing_.size());
  for (std::size_t i = 0; i < listing_.size(); ++i) {
    const ListedEntry entry = listing_[i];
    if (!IsFile(entry.name, entry.is_directory)) continue;
    files_.push_back(i);
    sizes_.push_back(entry.file_size);
  }
}

namespace {

// One folder of the walk: what its listing found, in the chosen order.
struct WalkedFolder {
  explicit WalkedFolder(std::string folder) : path(std::move(folder)) {}

  std::string path;                // with its trailing "/"
  int error = 0;                   // why it could not be read
  std::vector<std::string> files;  // names
  std::vector<std::uint64_t> sizes;
  std::vector<std::size_t> subfolders;  // where they are in the walk
};

// Lists the folders of a tree on helpers of the thread budget and on the
// calling thread, each folder's subfolders queued as it is read: one
// folder of a hundred files costs about as much as its hundred lookups, so
// a thousand of them one after another would take several times as long
// as one folder of them all, whose lookups run on helpers.
class TreeWalk {
 public:
  TreeWalk(std::string root, std::string_view mask, bool with_sizes, NameOrder order,
           std::function<void()> keep_alive)
      : mask_(mask),
        options_{.file_sizes = with_sizes, .order = order},
        keep_alive_(std::move(keep_alive)) {
    folders_.emplace_back(std::move(root));
    pending_.push_back(0);
  }

  // Every folder listed; the walk's folders, the root first.
  const std::deque<WalkedFolder>& Run() {
    ThreadBudget::Threads threads;
    try {
      threads = ThreadBudget::Program().StartHelpers(kHelpers, [this] { Work(false); });
    } catch (const std::exception&) {
      // Without helpers this thread walks alone.
    }
    Work(true);
    threads.Join();
    if (failure_) std::rethrow_exception(failure_);
    return folders_;
  }

 private:
  static constexpr std::size_t kHelpers = 4;
  static constexpr std::chrono::milliseconds kKeepAliveInterval{20};

  // The calling thread (calling) lists folders too, and keeps its caller
  // alive between them and while it waits for the helpers.
  void Work(bool calling) noexcept {
    using Clock = std::chrono::steady_clock;
    const bool keeps_alive = calling && keep_alive_;
    Clock::time_point last_alive = Clock::now();
    const auto keep_alive = [&](std::unique_lock<std::mutex>& lock) {
      if (!keeps_alive || Clock::now() - last_alive < kKeepAliveInterval) return;
      lock.unlock();
      std::exception_ptr stop;
      try {
        keep_alive_();
      } catch (...) {
        stop = std::current_exception();
      }
      last_alive = Clock::now();
      lock.lock();
      if (stop && !failure_) {
        failure_ = stop;
        ready_.notify_all();
      }
    };
    const auto ready = [this] { return !pending_.empty() || outstanding_ == 0 || failure_; };
    std::unique_lock lock(mutex_);
    for (;;) {
      if (keeps_alive) {
        while (!ready_.wait_for(lock, kKeepAliveInterval, ready)) keep_alive(lock);
      } else {
        ready_.wait(lock, ready);
      }
      if (pending_.empty() || failure_) break;
      const std::size_t index = pending_.back();
      pending_.pop_back();
      // Stable in the deque while others are added behind it.
      WalkedFolder& folder = folders_[index];
      lock.unlock();
      std::vector<std::string> subfolders;
      std::exception_ptr failure;
      try {
        List(folder, subfolders);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        failure_ = failure;
        ready_.notify_all();
        break;
      }
      try {
        for (std::string& path : subfolders) {
          folder.subfolders.push_back(folders_.size());
          folders_.emplace_back(std::move(path));
          pending_.push_back(folders_.size() - 1);
          ++outstanding_;
        }
      } catch (...) {
        failure_ = std::current_exception();
      }
      --outstanding_;
      ready_.notify_all();
      keep_alive(lock);
    }
  }

  void List(WalkedFolder& folder, std::vector<std::string>& subfolders) const {
    FolderListing listing(folder.path, "*", options_);
    folder.error = listing.error();
    for (DirEntry& entry : listing.TakeSorted()) {
      if (IsDotEntry(entry.name)) continue;
      if (entry.is_directory) {
        if (!entry.is_link) subfolders.push_back(folder.path + entry.name + '/');
        continue;
      }
      if (!WildcardMatch(mask_, entry.name)) continue;
      folder.files.push_back(std::move(entry.name));
      folder.sizes.push_back(entry.file_size);
    }
  }

  const std::string mask_;
  const ListOptions options_;
  const std::function<void()> keep_alive_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WalkedFolder> folders_;
  std::vector<std::size_t> pending_;
  std::size_t outstanding_ = 1;  // folders queued or being listed
  std::exception_ptr failure_;
};

}  // namespace

// Depth first, each folder's files before its subfolders'; the first
// folder in that order that could not be read, the chosen one aside, fails.
void FolderFiles::Walk(std::string_view mask, bool with_sizes, const CollectOptions& options) {
  walked_ = true;
  TreeWalk walk(base_, mask, with_sizes, options.order, options.keep_alive);
  const std::deque<WalkedFolder>& folders = walk.Run();
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const WalkedFolder& folder = folders[stack.back()];
    stack.pop_back();
    if (folder.error != 0 && &folder != &folders.front()) {
      throw FolderOpenError(std::string_view(folder.path).substr(0, folder.path.size() - 1),
                            folder.error);
    }
    for (std::size_t i = 0; i < folder.files.size(); ++i) {
      paths_.push_back(folder.path + folder.files[i]);
      sizes_.push_back(folder.sizes[i]);
    }
    stack.insert(stack.end(), folder.subfolders.rbegin(), folder.subfolders.rend());
  }
}

std::string FolderFiles::PathOf(std::string_view name) const {
  std::string path;
  path.reserve(base_.size() + name.size());
  path.append(base_).append(name);
  return path;
}

std::string FolderFiles::PathAt(std::size_t index) const {
  if (walked_) return paths_[index];
  return PathOf(listing_[files_[index]].name);
}

bool FolderFiles::LeftOut(std::string_view name) const {
  for (const std::string& path : left_out_) {
    if (path.size() == base_.size() + name.size() && path.starts_with(base_) &&
        path.ends_with(name))
      return true;
  }
  return false;
}

void FolderFiles::LeaveOut(std::vector<std::string> paths) {
  left_out_ = std::move(paths);
  if (left_out_.empty()) return;
  if (walked_) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (std::find(left_out_.begin(), left_out_.end(), paths_[i]) != left_out_.end()) continue;
      paths_[kept] = std::move(paths_[i]);
      sizes_[kept] = sizes_[i];
      ++kept;
    }
    paths_.resize(kept);
    sizes_.resize(kept);
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (LeftOut(listing_[files_[i]].name)) continue;
    files_[kept] = files_[i];
    sizes_[kept] = sizes_[i];
    ++kept;
  }
  files_.resize(kept);
  sizes_.resize(kept);
}

void FolderFiles::TakeSorted(std::vector<std::string>& list, std::vector<std::uint64_t>* sizes) {
  if (walked_) {
    list.reserve(list.size() + paths_.size());
    for (std::string& path : paths_) list.push_back(std::move(path));
    if (sizes != nullptr) sizes->insert(sizes->end(), sizes_.begin(), sizes_.end());
    paths_.clear();
    sizes_.clear();
    return;
  }
  const std::vector<DirEntry> entries = listing_.TakeSorted();
  files_.clear();
  sizes_.clear();
  list.reserve(list.size() + entries.size());
  if (sizes != nullptr) sizes->reserve(sizes->size() + entries.size());
  for (const DirEntry& entry : entries) {
    if (!IsFile(entry.name, entry.is_directory) || LeftOut(entry.name)) continue;
    list.push_back(PathOf(entry.name));
    if (sizes != nullptr) sizes->push_back(entry.file_size);
  }
}

void CollectFiles(const std::string& folder, std::vector<std::string>& list, std::string_view mask,
                  std::vector<std::uint64_t>* sizes, const CollectOptions& options) {
  FolderFiles(folder, mask, sizes != nullptr, options).TakeSorted(list, sizes);
}

}  // namespace loomfold
