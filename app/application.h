// Start-up and end of the program.
#pragma once

class QApplication;

namespace loomfold {

// Readies a fresh application object: names (the application title is not
// appended to window captions), desktop file id, icon, and Qt's own Chinese
// translation, loaded whatever the locale.
void SetUpApplication(QApplication& app);

// Builds the main window, shows it and runs the event loop until it closes;
// then destroys it, and with it the chosen work folder. Returns the loop's
// exit code.
int RunMainWindow(QApplication& app);

// The whole program: application object, SetUpApplication, RunMainWindow.
int RunApplication(int& argc, char** argv);

}  // namespace loomfold
