// What the file replacement tests share: one call over a buffer, and the
// messages they expect.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_replace.h"

namespace loomfold::testing {

inline void Replace(const std::string& path, std::string_view bytes) {
  ReplaceFile(path, BufferSource(bytes));
}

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
