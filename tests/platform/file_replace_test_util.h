// What the file replacement tests share: one call over a buffer, content in
// pieces, and the messages they expect.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/file_replace.h"

namespace loomfold::testing {

inline void Replace(const std::string& path, std::string_view bytes) {
  ReplaceFile(path, BufferSource(bytes));
}

// Content in pieces that tells how far it is after each, in its own units
// (here: pieces); with a hook, at one piece of one of its passes it first
// calls the hook.
class PiecedSource final : public ContentSource {
 public:
  PiecedSource(std::string bytes, std::size_t piece, int hook_pass = -1, std::size_t hook_piece = 0,
               std::function<void()> hook = {})
      : bytes_(std::move(bytes)),
        piece_(piece),
        hook_pass_(hook_pass),
        hook_piece_(hook_piece),
        hook_(std::move(hook)) {}

  bool WriteTo(ContentSink& sink) const override {
    const int pass = passes_++;
    const std::size_t pieces = (bytes_.size() + piece_ - 1) / piece_;
    for (std::size_t i = 0; i < pieces; ++i) {
      if (pass == hook_pass_ && i == hook_piece_ && hook_) hook_();
      const std::size_t at = i * piece_;
      if (!sink.Write(std::span(bytes_).subspan(at, std::min(piece_, bytes_.size() - at))))
        return false;
      sink.Progress(i + 1, pieces);
    }
    return true;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  int hook_pass_;
  std::size_t hook_piece_;
  std::function<void()> hook_;
  mutable int passes_ = 0;
};

inline std::string CreateMessage(const std::string& path, const char* system_text) {
  return "Cannot create file \"" + path + "\". " + system_text;
}

// Runs the save and returns the message of the WriteError it raised, or a
// note saying what happened instead.
inline std::string WriteErrorOf(const std::string& path, std::string_view bytes) {
  try {
    Replace(path, bytes);
  } catch (const WriteError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other error: ") + e.what();
  }
  return "no error";
}

}  // namespace loomfold::testing
