// The planning half of the read-ahead: the size of every file, a sample of
// the large ones, and the estimate of the merged text made from them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "merge/read_ahead.h"
#include "merge/read_ahead_workspace.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace loomfold {
namespace {

// The size a load will find, for planning only: the platform's file layer
// has no stat by path, and a failure here is reported by the load itself.
// The path is looked up from folder_fd when it is open and the path starts
// with its folder: one name to look up instead of every folder on the way.
std::uint64_t PlannedFileSize(const std::string& path, int folder_fd,
                              std::size_t folder_length) noexcept {
  struct stat st;
  const bool relative = folder_fd >= 0 && path.size() > folder_length;
  const int result = relative ? ::fstatat(folder_fd, path.c_str() + folder_length, &st, 0)
                              : ::stat(path.c_str(), &st);
  if (result != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// What text in a code page typically grows to in UTF-8, in eighths: letters
// outside ASCII take 2 bytes (Cyrillic, Greek, Hebrew, Arabic) or 3 (Thai);
// a double-byte character becomes 3 bytes; the Latin pages are mostly ASCII.
std::uint64_t TypicalGrowthEighths(unsigned code_page) noexcept {
  switch (code_page) {
    case 874:
      return 24;
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
      return 12;
    case 1251:
    case 1253:
    case 1255:
    case 1256:
      return 15;
    default:
      return 9;
  }
}

// The break after an unended last line and the merge's extra break.
constexpr std::uint64_t kBreaksPerFile = 4;

// Files from this size on have their start read while the run is planned,
// to learn what their bytes grow to; smaller ones would cost as much to
// sample as to load.
constexpr std::uint64_t kSampledFileBytes = std::uint64_t{1} << 20;
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;

// Sizes taken per batch while planning.
constexpr std::size_t kPlanBatch = 256;

std::uint64_t TypicalTextBytes(std::uint64_t file_bytes, unsigned code_page) noexcept {
  const std::uint64_t growth = TypicalGrowthEighths(code_page);
  return file_bytes / 8 * growth + file_bytes % 8 * growth / 8 + kBreaksPerFile;
}

// What the file's text likely comes to, from the decoded start of it, or
// from all of it when it is no larger than a sample; nothing when it cannot
// be read now (its load fails later, or finds what is there by then).
template <typename Workspace>
std::optional<std::uint64_t> SampledTextBytes(const std::string& path, std::uint64_t size,
                                              Workspace& workspace) noexcept {
  std::optional<std::uint64_t> estimate;
  try {
    FileReader file(path);
    workspace.Reserve(kSampleBytes);
    workspace.held = file.Read(workspace.bytes.get(), kSampleBytes);
    workspace.decoder.Reset();
    const bool whole = file.left() == 0;
    const TakenPiece taken =
        workspace.decoder.Take({workspace.bytes.get(), workspace.held}, whole, workspace.text);
    if (workspace.decoder.Voided()) {
      estimate = kBreaksPerFile;
    } else if (whole) {
      estimate = workspace.text.size() + FileText::LineBreak.size();  // the merge's own break
    } else if (taken.bytes > 0) {
      const long double growth =
          static_cast<long double>(workspace.text.size()) / static_cast<long double>(taken.bytes);
      estimate = static_cast<std::uint64_t>(static_cast<long double>(size) * growth) + kBreaksPerFile;
    }
  } catch (...) {
  }
  workspace.held = 0;
  return estimate;
}

}  // namespace

namespace read_ahead_detail {

std::string CommonFolder(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  const std::size_t slash = paths.front().rfind('/');
  if (slash == std::string::npos) return {};
  const std::string_view folder(paths.front().data(), slash + 1);
  for (const std::string& path : paths) {
    if (!path.starts_with(folder) || path.find('/', folder.size()) != std::string::npos) return {};
  }
  return std::string(folder);
}

}  // namespace read_ahead_detail

void ReadAhead::Plan(Workspace& workspace) noexcept {
  const unsigned code_page = ansi_.code_page();
  for (;;) {
    std::size_t first;
    {
      std::lock_guard lock(mutex_);
      if (next_to_plan_ >= paths_.size()) return;
      first = next_to_plan_;
      next_to_plan_ = std::min(paths_.size(), next_to_plan_ + kPlanBatch);
      ++planning_;
    }
    const std::size_t last = std::min(paths_.size(), first + kPlanBatch);
    for (std::size_t i = first; i < last; ++i) {
      const std::uint64_t size =
          sizes_known_ ? sizes_[i] : PlannedFileSize(paths_[i], folder_fd_, folder_length_);
      sizes_[i] = size;
      estimates_[i] = TypicalTextBytes(size, code_page);
      if (size < kSampledFileBytes) continue;
      // The start of a large file tells what its bytes grow to; a file that
      // cannot be read here keeps the typical figure.
      if (const auto sampled = SampledTextBytes(paths_[i], size, workspace)) estimates_[i] = *sampled;
    }
    std::lock_guard lock(mutex_);
    if (--planning_ == 0 && next_to_plan_ >= paths_.size()) planned_.notify_all();
  }
}

std::uint64_t ReadAhead::TextBytesEstimate() const noexcept {
  if (paths_.empty()) return 0;
  // The files to come scale as those taken came out against their
  // estimates. In long double, since bytes times bytes may pass 2^64.
  const long double scale = done_estimates_ == 0 ? 1.0L
                                                 : static_cast<long double>(done_text_bytes_) /
                                                       static_cast<long double>(done_estimates_);
  auto scaled = [scale](std::uint64_t bytes) {
    return static_cast<std::uint64_t>(static_cast<long double>(bytes) * scale + 0.5L);
  };
  std::uint64_t coming = scaled(untouched_estimates_);
  if (current_file_bytes_ > 0 && !finished_) {
    // The rest of the file in the middle grows as its start did.
    const std::uint64_t size = sizes_[next_to_take_];
    const std::uint64_t rest = size > current_file_bytes_ ? size - current_file_bytes_ : 0;
    coming += static_cast<std::uint64_t>(static_cast<long double>(rest) *
                                         static_cast<long double>(current_text_bytes_) /
                                         static_cast<long double>(current_file_bytes_)) +
              kBreaksPerFile;
  }
  // A little more than the figures say for what is still to come: the rest
  // of a file is rarely quite like its start, nor one file like the next.
  return taken_text_bytes_ + coming + coming / 64;
}

MergedTextEstimate::MergedTextEstimate(std::span<const std::uint64_t> sizes,
                                       const std::function<std::string(std::size_t)>& path_of,
                                       const CodePageConverter& ansi)
    : ansi_(ansi) {
  const unsigned code_page = ansi.code_page();
  std::size_t large_count = 0;
  for (const std::uint64_t size : sizes) {
    Kind& kind = size >= kSampledFileBytes ? large_ : small_;
    kind.typical_bytes += TypicalTextBytes(size, code_page);
    large_count += size >= kSampledFileBytes ? 1 : 0;
  }
  // Evenly spread over each kind, so that neither the first files nor one
  // corner of the list speak for all.
  const std::size_t counts[2] = {large_count, sizes.size() - large_count};
  std::size_t seen[2] = {0, 0};
  std::size_t next[2] = {0, 0};  // the next sample's rank within its kind
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int k = sizes[i] >= kSampledFileBytes ? 0 : 1;
    const std::size_t samples = std::min(counts[k], kSamplesPerKind);
    // The n-th sample is the file of rank n * count / samples.
    if (next[k] < samples && seen[k] == next[k] * counts[k] / samples) {
      Kind& kind = k == 0 ? large_ : small_;
      kind.sampled_paths.push_back(path_of(i));
      kind.sampled_sizes.push_back(sizes[i]);
      ++next[k];
    }
    ++seen[k];
  }
}

std::uint64_t MergedTextEstimate::Bytes() const {
  // Each sample is a file opened and read, which on slow storage adds up:
  // a few threads read them.
  const Kind* const kinds[] = {&large_, &small_};
  std::vector<std::pair<const Kind*, std::size_t>> samples;
  for (const Kind* kind : kinds) {
    for (std::size_t i = 0; i < kind->sampled_paths.size(); ++i) samples.emplace_back(kind, i);
  }
  std::vector<std::optional<std::uint64_t>> found(samples.size());
  std::atomic<std::size_t> next{0};
  const auto sample = [&] {
    ReadAhead::Workspace workspace(ansi_);
    for (std::size_t i; (i = next.fetch_add(1)) < samples.size();) {
      const auto& [kind, k] = samples[i];
      found[i] = SampledTextBytes(kind->sampled_paths[k], kind->sampled_sizes[k], workspace);
    }
  };
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kSamplesPerThread = 16;
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < std::min(kThreads, samples.size() / kSamplesPerThread)) {
      helpers.emplace_back(sample);
    }
  } catch (const std::system_error&) {
    // Fewer threads only take longer.
  }
  sample();
  for (std::thread& helper : helpers) helper.join();

  // Each kind's typical figure, scaled as its samples came out against theirs.
  const unsigned code_page = ansi_.code_page();
  std::uint64_t bytes = 0;
  for (const Kind* kind : kinds) {
    long double sampled = 0;
    long double typical = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].first != kind || !found[i]) continue;
      sampled += static_cast<long double>(*found[i]);
      typical += static_cast<long double>(TypicalTextBytes(kind->sampled_sizes[samples[i].second], code_page));
    }
    bytes += typical == 0 ? kind->typical_bytes
                          : static_cast<std::uint64_t>(
                                static_cast<long double>(kind->typical_bytes) * sampled / typical + 0.5L);
  }
  // As TextBytesEstimate: a little more for what the samples could not tell.
  return bytes + bytes / 64;
}

}  // namespace loomfold
