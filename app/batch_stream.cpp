#include "app/batch_stream.h"

#include <algorithm>
#include <utility>

#include "app/merge_status.h"
#include "shell/save_command.h"

namespace loomfold {

void PieceWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && !failed_ && !error_); });
    if (stop_) return;
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    // Encoded as the save encodes, a part of the piece at a time, each
    // part written while the next ones are encoded.
    bool written = false;
    std::uint64_t encoded = 0;
    std::exception_ptr error;
    try {
      written = converter_.EncodeInPieces(piece, kSavePieceBytes,
                                          [&](std::string_view bytes, std::size_t) {
                                            encoded += bytes.size();
                                            return sink_.Write(bytes);
                                          });
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    if (error) {
      error_ = error;
    } else if (!written) {
      failed_ = true;
    } else {
      ends_.push_back({ends_.back().text + piece.size(), ends_.back().bytes + encoded});
    }
    piece.clear();
    if (spare_.size() < kQueued) spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

void StreamingView::Failed() {
  failure_message_ = kMergeFailureMessage;
  if (!failure_) failure_ = std::current_exception();
}

}  // namespace loomfold
