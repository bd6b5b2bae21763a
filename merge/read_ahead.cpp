#include "merge/read_ahead.h"

#include <stdexcept>
#include <utility>

#include "merge/internal/read_ahead_ring.h"
#include "merge/internal/read_ahead_workers.h"
#include "platform/codepage.h"

namespace loomfold {

ReadAhead::ReadAhead(std::vector<std::string> paths, std::vector<std::uint64_t> sizes,
                     const CodePageConverter& ansi, ReadAheadLimits limits,
                     std::optional<TextGrowth> growth, std::vector<std::string> headings)
    : paths_(std::move(paths)),
      sizes_(std::move(sizes)),
      headings_(std::move(headings)),
      estimate_({}, TextGrowth(ansi.code_page())) {
  if (sizes_.size() != paths_.size()) throw std::invalid_argument("one size for each file");
  if (!headings_.empty() && headings_.size() != paths_.size()) {
    throw std::invalid_argument("one heading for each file");
  }
  if (!paths_.empty()) {
    ring_ = std::make_unique<ReadAheadRing>(sizes_, limits);
    workers_ = std::make_unique<ReadAheadWorkers>(paths_, sizes_, *ring_, ansi, headings_);
    workers_->Start(std::min(std::max<std::size_t>(limits.max_threads, 1), paths_.size()));
    worker_count_ = workers_->size();
  }
  // The consumer's alone: made while the workers read.
  UseGrowth(growth.value_or(TextGrowth(ansi.code_page())));
  finished_ = paths_.empty();
}

ReadAhead::~ReadAhead() { StopWorkers(); }

void ReadAhead::StopWorkers() noexcept {
  if (!workers_) return;
  ring_->Stop();
  workers_->Join();
  // What later files left behind goes with the workers.
  ring_->Clear();
}

std::optional<TextPiece> ReadAhead::Next(std::chrono::milliseconds timeout) {
  if (finished_) return std::nullopt;
  if (taken_.empty()) {
    ReadAheadRing::Taken taken = ring_->TakeReady(timeout, taken_, estimate_);
    if (taken.failure) {
      finished_ = true;
      StopWorkers();
      std::rethrow_exception(taken.failure);
    }
    if (!taken.ready) return std::nullopt;
  }
  TextPiece piece = std::move(taken_.front());
  taken_.pop_front();
  finished_ = taken_.empty() && ring_->AllTaken();
  return piece;
}

void ReadAhead::Recycle(std::string text) {
  if (ring_) ring_->Recycle(std::move(text));
}

ReadAheadPeaks ReadAhead::Peaks() const { return ring_ ? ring_->Peaks() : ReadAheadPeaks{}; }

}  // namespace loomfold
