// Qt's own command-line options, which QApplication takes out of argv
// before the program reads what is left. The program reads its command line
// before any QApplication exists (--help, --version and --merge need no
// display), so it must know which arguments are Qt's, and which of them
// take a value, to pass over them.
//
// The list is what Qt 6.4 takes, and tests/app/qt_options_test.cpp asks Qt
// itself, option by option: a Qt that stops taking one fails that test, and
// the entry goes. Qt 5's X11 options that Qt 6 no longer reads (-fn, -bg,
// -ncols, -sync, ...) are not here: they are unknown options.
#pragma once

#include <array>
#include <string_view>

namespace loomfold {

struct QtOption {
  std::string_view name;  // without dashes: Qt takes "-name" and "--name"
  bool takes_value;       // "-style fusion" or "-style=fusion"
  bool x11_only;          // taken by the xcb platform alone
};

inline constexpr std::array<QtOption, 22> kQtOptions = {{
    // QGuiApplication and QApplication, on every platform.
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qmljsdebugger", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowtitle", true, false},
    {"qwindowicon", true, false},
    {"session", true, false},
    {"style", true, false},
    {"stylesheet", true, false},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"testability", false, false},
    // The xcb platform.
    {"display", true, true},
    {"geometry", true, true},
    {"title", true, true},
    {"name", true, true},
    {"visual", true, true},
    {"icon", true, true},
    {"nograb", false, true},
    {"dograb", false, true},
}};

// The Qt option called name, or nullptr.
[[nodiscard]] constexpr const QtOption* FindQtOption(std::string_view name) noexcept {
  for (const QtOption& option : kQtOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace loomfold
