// Start-up and end of the program.
#pragma once

#include <QString>

class QApplication;
class QFont;
class QIcon;

namespace loomfold {

// "Loomfold": the caption of every message box.
[[nodiscard]] QString ApplicationTitle();

// The program's icon ("MAINICON") at 16, 32, 48 and 256 pixels.
[[nodiscard]] QIcon MainIcon();

// The window font: a CJK-capable sans font at the pixel size of Tahoma 8 pt
// at 96 dpi (11 px).
[[nodiscard]] QFont WindowFont();

// Readies a fresh application object: names (the application title is not
// appended to window captions), desktop file id, icon, and Qt's own Chinese
// translation, loaded whatever the locale.
void SetUpApplication(QApplication& app);

// Builds the main window, shows it and runs the event loop until it closes;
// then destroys it and empties WorkFolder. Returns the loop's exit code.
int RunMainWindow(QApplication& app);

// The whole program: application object, SetUpApplication, RunMainWindow.
int RunApplication(int& argc, char** argv);

}  // namespace loomfold
