// How long a test waits for the window system (the X server, the window
// manager, the compositor) to answer, in QTRY_*_WITH_TIMEOUT: generous, since
// CI may run a sanitizer build on two cores. A test waits for the answer
// itself, never for a fixed time; the deadline only ends a wait that failed.
#pragma once

namespace loomfold::testing {

inline constexpr int kWindowSystemTimeoutMs = 30000;

}  // namespace loomfold::testing
