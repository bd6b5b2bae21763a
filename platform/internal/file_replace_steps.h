// The steps of a file replacement (file_replace.cpp): progress over passes,
// the sinks that write or count, our files beside the target, copying
// between files. Internal to platform/.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "platform/content_source.h"
#include "platform/internal/syscalls.h"
#include "platform/process_signals.h"

namespace loomfold::replace_steps {

// The fixed stem of our files' names where the target's name is too long.
inline constexpr char kShortStem[] = "loomfold";

// Eight random letters and digits for a fresh name.
std::string RandomTag();

// Thrown inside a save that a termination signal stopped, once everything
// is as it was.
struct Stopped {};

inline bool TerminationRequested() noexcept { return TerminationHeld::TerminationRequested(); }

// The source's reports, and those of a pass over file bytes that a save
// makes instead of one over the source, as one range: pass i of n covers
// [i*total, (i+1)*total) in the source's units.
class SaveProgress {
 public:
  SaveProgress(const ProgressCallback& callback, unsigned passes) noexcept
      : callback_(callback), passes_(passes) {}

  void StartPass(unsigned index) noexcept { index_ = index; }
  // The range grows: a save found that it needs more passes.
  void SetPasses(unsigned passes) noexcept { passes_ = passes; }

  void Source(std::uint64_t done, std::uint64_t total) {
    unit_ = total;
    if (callback_) callback_(index_ * total + done, passes_ * total);
  }

  // done bytes of a pass over size bytes, where the source has told its total.
  void Bytes(std::uint64_t done, std::uint64_t size) {
    if (!callback_ || unit_ == 0 || size == 0) return;
    const auto scaled =
        std::min(unit_, static_cast<std::uint64_t>(static_cast<long double>(unit_) * done / size));
    callback_(index_ * unit_ + scaled, passes_ * unit_);
  }

 private:
  const ProgressCallback& callback_;
  unsigned passes_;
  unsigned index_ = 0;
  std::uint64_t unit_ = 0;
};

// Writes every piece it is given to fd, going on after short writes and
// interruptions, and counts what went out. Refuses the next piece once a
// termination signal has been caught.
class DescriptorSink final : public ContentSink {
 public:
  DescriptorSink(int fd, SaveProgress& progress) noexcept : fd_(fd), progress_(progress) {}

  bool Write(std::span<const char> piece) override;

  void Progress(std::uint64_t done, std::uint64_t total) override { progress_.Source(done, total); }

  bool TakeBack(std::uint64_t size) override;

  std::uint64_t written() const noexcept { return written_; }
  // Why the last write failed; 0 while none did.
  int error() const noexcept { return error_; }

 private:
  int fd_;
  SaveProgress& progress_;
  std::uint64_t written_ = 0;
  std::uint64_t handed_to_disk_ = 0;
  int error_ = 0;
  static constexpr std::uint64_t kWritebackStretch = 8 << 20;
};

// Stores nothing: only adds up the size of the pieces.
class CountingSink final : public ContentSink {
 public:
  explicit CountingSink(SaveProgress& progress) noexcept : progress_(progress) {}

  bool Write(std::span<const char> piece) override {
    if (TerminationRequested()) return false;
    size_ += piece.size();
    return true;
  }
  void Progress(std::uint64_t done, std::uint64_t total) override { progress_.Source(done, total); }
  bool TakeBack(std::uint64_t size) override {
    if (size > size_) return false;
    size_ = size;
    return true;
  }

  std::uint64_t size() const noexcept { return size_; }

 private:
  SaveProgress& progress_;
  std::uint64_t size_ = 0;
};

// Closes a descriptor on every path out, without checking: used where the
// outcome is already a failure, or the data is confirmed otherwise.
struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) sys::Ops().close(fd);
  }
};

// A file of ours beside the target, named in its folder; removed with the
// object unless released (kept, or already gone).
struct SideFile {
  int folder;
  FdGuard fd;
  std::string name;  // empty while the file has none
  ~SideFile() {
    if (!name.empty()) (void)sys::Ops().unlinkat(folder, name.c_str(), 0);
  }
  void Release() noexcept { name.clear(); }
};

// A sink refused a piece: a termination signal stopped the save, or a write failed.
[[noreturn]] void ThrowSinkFailure(int error);

// 0 once fd's data is on disk, else the errno.
int SyncError(int fd);

// Closes fd and returns 0 where the close confirmed the data, else the errno.
// On Linux the descriptor is gone even when close fails, so it is never
// closed twice.
int CloseError(int& fd);

// Creates a new file beside the target, named [.]stem.tag suffix with a
// fresh tag, hidden (a leading ".") or not. -1 with errno set when the
// folder refuses it.
int CreateBeside(int folder, std::string stem, const char* suffix, bool hidden, mode_t mode,
                 std::string& name);

// Gives a file made with O_TMPFILE a name beside the target, [.]stem.tag
// suffix with a fresh tag. A file that has a name already (made where the
// folder offers no O_TMPFILE) gets the new one in its place. 0, or the errno.
int NameUnnamedFile(SideFile& file, std::string stem, bool hidden = true,
                    const char* suffix = ".tmp");

inline constexpr int kCopyStopped = -1;

// Copies size bytes from the start of one file to the start of another, in
// the kernel where it can. 0, kCopyStopped where a termination signal
// (only if stoppable) or abandon, where given, stopped it, or the errno.
int CopyStart(int from, int to, std::uint64_t size, SaveProgress* progress, bool stoppable,
              const std::atomic<bool>* abandon = nullptr);

}  // namespace loomfold::replace_steps
