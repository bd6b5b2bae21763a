// Where the running program lies.
#pragma once

#include <string>

namespace loomfold {

// The absolute path of the running executable, as the kernel names it
// (/proc/self/exe). Throws std::system_error when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

}  // namespace loomfold
