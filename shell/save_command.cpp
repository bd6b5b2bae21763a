#include "shell/save_command.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/thread_budget.h"

namespace loomfold {
namespace {

// Helpers that encode pieces ahead of the writer: encoding takes more time
// than writing the bytes or copying them, and past this many the writer is
// what holds the save up.
constexpr std::size_t kEncodeHelpers = 3;

// The pieces of a text encoded by helpers of the thread budget at most a few
// pieces ahead, and handed to emit in order on the calling thread, which
// encodes a piece itself whenever the one it waits for is not done. Emit
// may throw (a save the user stopped): the helpers stop and are joined, and
// the exception passes on.
class EncodedAhead {
 public:
  using Emit = CodePageConverter::PieceSink;

  EncodedAhead(std::string_view utf8, std::size_t piece_size, const CodePageConverter& converter)
      : utf8_(utf8), piece_size_(piece_size), converter_(converter) {}

  bool Run(const Emit& emit) {
    const std::size_t slot_count = kEncodeHelpers + 2;
    slots_.resize(slot_count);
    for (Slot& slot : slots_) slot.bytes.reserve(2 * piece_size_ + 64);
    // Stops and joins the helpers however Run ends.
    struct Stopper {
      EncodedAhead& pipeline;
      ~Stopper() { pipeline.StopHelpers(); }
    } stopper{*this};
    helpers_ = ThreadBudget::Program().StartHelpers(kEncodeHelpers, [this] { Help(); });

    for (std::uint64_t piece = 0;; ++piece) {
      Slot& slot = slots_[piece % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        while (!slot.ready) {
          if (!EncodeNext(lock)) piece_done_.wait(lock);
        }
      }
      if (slot.error) std::rethrow_exception(slot.error);
      const bool go_on = emit(slot.bytes, slot.end);
      const bool last = slot.end == utf8_.size();
      {
        std::lock_guard lock(mutex_);
        slot.ready = false;
        ++pieces_emitted_;
      }
      slot_free_.notify_all();
      if (!go_on) return false;
      if (last) return true;
    }
  }

 private:
  // A slot's bytes belong to the thread that took it until it is ready,
  // then to the writer until it is emitted.
  struct Slot {
    std::string bytes;
    std::size_t end = 0;
    bool ready = false;
    std::exception_ptr error;
  };

  // Takes the next piece, if one may be taken, encodes it and returns true.
  bool EncodeNext(std::unique_lock<std::mutex>& lock) {
    if (stop_ || next_begin_ == utf8_.size() || next_piece_ >= pieces_emitted_ + slots_.size()) {
      return false;
    }
    Slot& slot = slots_[next_piece_++ % slots_.size()];
    const std::size_t begin = next_begin_;
    const std::size_t end = CodePageConverter::PieceEnd(utf8_, begin, piece_size_);
    next_begin_ = end;
    lock.unlock();
    std::exception_ptr error;
    try {
      slot.bytes.clear();
      converter_.Encode(utf8_.substr(begin, end - begin), slot.bytes);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot.end = end;
    slot.error = error;
    slot.ready = true;
    piece_done_.notify_all();
    return true;
  }

  void Help() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
      slot_free_.wait(lock, [this] {
        return stop_ || next_begin_ == utf8_.size() || next_piece_ < pieces_emitted_ + slots_.size();
      });
      if (!EncodeNext(lock)) return;
    }
  }

  void StopHelpers() noexcept {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    slot_free_.notify_all();
    helpers_.Join();
  }

  const std::string_view utf8_;
  const std::size_t piece_size_;
  const CodePageConverter& converter_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable piece_done_;
  std::condition_variable slot_free_;
  std::size_t next_begin_ = 0;
  std::uint64_t next_piece_ = 0;
  std::uint64_t pieces_emitted_ = 0;
  bool stop_ = false;
  ThreadBudget::Threads helpers_;
};

// The text in the code page, encoded anew on every pass.
class EncodedText final : public ContentSource {
 public:
  EncodedText(std::string_view utf8, const CodePageConverter& converter) noexcept
      : utf8_(utf8), converter_(converter) {}

  bool WriteTo(ContentSink& sink) const override {
    const std::string_view preamble = converter_.Preamble();
    if (!sink.Write(preamble)) return false;
    const auto emit = [&](std::string_view bytes, std::size_t text_done) {
      if (!sink.Write(bytes)) return false;
      sink.Progress(text_done, utf8_.size());
      return true;
    };
    // A conversion that keeps state goes through the text in one order; so
    // does a text of one piece, which helpers would not speed up.
    if (!converter_.EncodesPiecesApart() || utf8_.size() <= kSavePieceBytes) {
      return converter_.EncodeInPieces(utf8_, kSavePieceBytes, emit);
    }
    return EncodedAhead(utf8_, kSavePieceBytes, converter_).Run(emit);
  }

 private:
  std::string_view utf8_;
  const CodePageConverter& converter_;
};

}  // namespace

void SaveToFile(const std::string& path, std::string_view utf8_text,
                const CodePageConverter& converter, const ProgressCallback& progress) {
  ReplaceFile(path, EncodedText(utf8_text, converter), progress);
}

}  // namespace loomfold
