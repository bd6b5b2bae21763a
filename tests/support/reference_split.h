// The plain line splitting the fast paths are held against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace loomfold::testing {

// The lines as the plain algorithm finds them: scan to CR, LF or NUL; step
// over a CR, then over an LF; stop at NUL or the end.
inline std::vector<std::string> ReferenceSplit(const std::string& decoded) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < decoded.size() && decoded[i] != '\0') {
    const std::size_t start = i;
    while (i < decoded.size() && decoded[i] != '\r' && decoded[i] != '\n' && decoded[i] != '\0')
      ++i;
    lines.push_back(decoded.substr(start, i - start));
    if (i < decoded.size() && decoded[i] == '\r') ++i;
    if (i < decoded.size() && decoded[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace loomfold::testing
