// Starting the window without a display: one clear line on standard error
// and exit status 1, where Qt would abort the program.
#pragma once

#include <optional>
#include <string>

namespace loomfold {

// The line to print when the window cannot start for want of a display:
// DISPLAY and WAYLAND_DISPLAY are unset, and neither "-platform NAME" in
// args nor QT_QPA_PLATFORM names a platform other than xcb (offscreen,
// minimal, vnc and the like need none; wayland finds its default socket).
// Otherwise nothing, and Qt tries.
[[nodiscard]] std::optional<std::string> MissingDisplayLine(int argc, char** argv);

// "loomfold: cannot connect to a display (...)" in the user's language,
// naming DISPLAY and WAYLAND_DISPLAY as they are set, without a line end.
[[nodiscard]] std::string NoDisplayLine();

// While it lives (around the construction of the QApplication), Qt's
// messages are held back; when Qt gives up on its platform (a display that
// is set but cannot be reached, a refused connection), the program prints
// NoDisplayLine() and exits 1 instead of aborting. Once the application
// stands, the held messages go out as they would have.
class PlatformStartGuard {
 public:
  PlatformStartGuard();
  ~PlatformStartGuard();
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

}  // namespace loomfold
