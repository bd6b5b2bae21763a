#include "app/batch_progress.h"

#include <string>

#include "app/cli_messages.h"

namespace loomfold {

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void ProgressLine::Show(std::size_t done, std::size_t total) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  std::string line = Tr("\rmerged ", "\r合并进度 ");
  line += std::to_string(done) + "/" + std::to_string(total) + "\x1b[K";
  Print(stream_, line);
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  Print(stream_, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace loomfold
