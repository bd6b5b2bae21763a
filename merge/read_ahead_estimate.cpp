#include "merge/read_ahead_estimate.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "merge/internal/read_ahead_workspace.h"
#include "merge/text_piece.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/thread_budget.h"

namespace loomfold {
namespace {

// The break after an unended last line and the merge's extra break.
constexpr std::uint64_t kBreaksPerFile = 4;

// Bytes read of a sampled file.
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;

// Samples each thread takes at least, and helpers at most: each sample is a
// file opened and read, which on slow storage adds up.
constexpr std::size_t kSamplesPerThread = 16;
constexpr std::size_t kSampleHelpers = 3;

// A little more than the figures say for what is still to come: the rest
// of a file is rarely quite like its start, nor one file like the next.
std::uint64_t WithMargin(std::uint64_t bytes) noexcept { return bytes + bytes / 64; }

std::uint64_t Scaled(std::uint64_t bytes, long double scale) noexcept {
  return static_cast<std::uint64_t>(static_cast<long double>(bytes) * scale + 0.5L);
}

// What the file's text likely comes to, from the decoded start of it, or
// from all of it when it is no larger than a sample; nothing when it cannot
// be read now (its load fails later, or finds what is there by then).
std::optional<std::uint64_t> SampledTextBytes(const std::string& path, std::uint64_t size,
                                              FileWorkspace& workspace) noexcept {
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

std::uint64_t TextGrowth::TypicalTextBytes(std::uint64_t file_bytes) const noexcept {
  const std::uint64_t growth = TypicalUtf8GrowthEighths(code_page_);
  return file_bytes / 8 * growth + file_bytes % 8 * growth / 8 + kBreaksPerFile;
}

std::uint64_t TextGrowth::TextBytes(std::uint64_t file_bytes) const noexcept {
  return Scaled(TypicalTextBytes(file_bytes),
                file_bytes >= kLargeFileBytes ? large_scale_ : small_scale_);
}

MergedTextEstimate::MergedTextEstimate(std::span<const std::uint64_t> sizes,
                                       const std::function<std::string(std::size_t)>& path_of,
                                       const CodePageConverter& ansi)
    : ansi_(ansi), growth_(ansi.code_page()) {
  std::size_t large_count = 0;
  for (const std::uint64_t size : sizes) {
    const bool large = size >= TextGrowth::kLargeFileBytes;
    (large ? large_ : small_).typical_bytes += growth_.TypicalTextBytes(size);
    large_count += large ? 1 : 0;
  }
  // Evenly spread over each kind, so that neither the first files nor one
  // corner of the list speak for all.
  const std::size_t counts[2] = {large_count, sizes.size() - large_count};
  std::size_t seen[2] = {0, 0};
  std::size_t next[2] = {0, 0};  // the next sample's rank within its kind
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int k = sizes[i] >= TextGrowth::kLargeFileBytes ? 0 : 1;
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

void MergedTextEstimate::Sample(const std::function<void()>& between) {
  Kind* const kinds[] = {&large_, &small_};
  std::vector<std::pair<const Kind*, std::size_t>> samples;
  for (const Kind* kind : kinds) {
    for (std::size_t i = 0; i < kind->sampled_paths.size(); ++i) samples.emplace_back(kind, i);
  }
  std::vector<std::optional<std::uint64_t>> found(samples.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const auto sample_one = [&](FileWorkspace& workspace) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::size_t i = next.fetch_add(1);
    if (i >= samples.size()) return false;
    const auto& [kind, k] = samples[i];
    found[i] = SampledTextBytes(kind->sampled_paths[k], kind->sampled_sizes[k], workspace);
    return true;
  };
  {
    const std::size_t helpers =
        std::min(kSampleHelpers, samples.size() / kSamplesPerThread > 0 ? samples.size() / kSamplesPerThread - 1 : 0);
    ThreadBudget::Threads threads;
    // However this thread leaves, the helpers stop after their sample.
    struct Stopper {
      std::atomic<bool>& stop;
      ThreadBudget::Threads& threads;
      ~Stopper() {
        stop = true;
        threads.Join();
      }
    } stopper{stop, threads};
    if (helpers > 0) {
      try {
        threads = ThreadBudget::Program().StartHelpers(helpers, [&] {
          try {
            FileWorkspace workspace(ansi_);
            while (sample_one(workspace)) {
            }
          } catch (...) {
            // Without room for a workspace the other threads take its samples.
          }
        });
      } catch (const std::exception&) {
        // Fewer threads only take longer.
      }
    }
    FileWorkspace workspace(ansi_);
    while (sample_one(workspace)) {
      if (between) between();
    }
  }

  // Each kind's typical figure, scaled as its samples came out against theirs.
  for (Kind* kind : kinds) {
    long double sampled = 0;
    long double typical = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].first != kind || !found[i]) continue;
      sampled += static_cast<long double>(*found[i]);
      typical += static_cast<long double>(growth_.TypicalTextBytes(kind->sampled_sizes[samples[i].second]));
    }
    kind->scale = typical == 0 ? 1.0L : sampled / typical;
  }
  growth_ = TextGrowth(ansi_.code_page(), large_.scale, small_.scale);
}

std::uint64_t MergedTextEstimate::Bytes() const noexcept {
  return WithMargin(Scaled(large_.typical_bytes, large_.scale) + Scaled(small_.typical_bytes, small_.scale));
}

RunningTextEstimate::RunningTextEstimate(std::span<const std::uint64_t> sizes,
                                         const TextGrowth& growth)
    : sizes_(sizes), all_taken_(sizes.empty()) {
  estimates_.reserve(sizes_.size());
  for (const std::uint64_t size : sizes_) {
    estimates_.push_back(growth.TextBytes(size));
    untouched_estimates_ += estimates_.back();
  }
}

void RunningTextEstimate::Took(const TextPiece& piece) noexcept {
  const std::size_t files = std::max<std::size_t>(piece.files_ended, 1);
  // What the estimate learns from: the files' texts against their estimates.
  std::uint64_t estimate = 0;
  for (std::size_t i = 0; i < files; ++i) estimate += estimates_[piece.first_file + i];
  if (current_file_bytes_ == 0 && current_text_bytes_ == 0) untouched_estimates_ -= estimate;
  // The one place where a file that gave no text after all is taken back.
  if (piece.replaces_file) {
    taken_text_bytes_ -= current_text_bytes_;
    current_text_bytes_ = 0;
    current_file_bytes_ = 0;
  }
  const std::uint64_t size = piece.text.size();
  taken_text_bytes_ += size;
  current_file_ = piece.first_file;
  current_text_bytes_ += size;
  current_file_bytes_ += piece.file_bytes;
  if (piece.files_ended > 0) {
    done_text_bytes_ += current_text_bytes_;
    done_estimates_ += estimate;
    current_file_bytes_ = 0;
    current_text_bytes_ = 0;
    all_taken_ = piece.first_file + piece.files_ended >= sizes_.size();
  }
}

std::uint64_t RunningTextEstimate::Bytes() const noexcept {
  if (sizes_.empty()) return 0;
  // The files to come scale as those taken came out against their
  // estimates. In long double, since bytes times bytes may pass 2^64.
  const long double scale = done_estimates_ == 0 ? 1.0L
                                                 : static_cast<long double>(done_text_bytes_) /
                                                       static_cast<long double>(done_estimates_);
  std::uint64_t coming = all_taken_ ? 0 : Scaled(untouched_estimates_, scale);
  if (current_file_bytes_ > 0 && !all_taken_) {
    // The rest of the file in the middle grows as its start did.
    const std::uint64_t size = sizes_[current_file_];
    const std::uint64_t rest = size > current_file_bytes_ ? size - current_file_bytes_ : 0;
    coming += static_cast<std::uint64_t>(static_cast<long double>(rest) *
                                         static_cast<long double>(current_text_bytes_) /
                                         static_cast<long double>(current_file_bytes_)) +
              kBreaksPerFile;
  }
  // The margin is for what is still to come only.
  return taken_text_bytes_ + WithMargin(coming);
}

}  // namespace loomfold
