// Start-up and end of the program.
#pragma once

#include <QApplication>

namespace loomfold {

struct CommandLine;

// The program's application object. Running out of memory in an event
// handler does not end the program: the event is dropped, the error box
// says "Out of memory." and the program goes on. Input that would add text to
// an editor is refused beforehand when the editor could not grow to take it,
// since Scintilla's document does not survive a failed growth intact.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Readies a fresh application object: names (the application title is not
// appended to window captions), desktop file id, icon, Qt's own Chinese
// translation, loaded whatever the locale, and the editors' accessibility.
void SetUpApplication(QApplication& app);

// Builds the main window, shows it and runs the event loop until it closes;
// then destroys it, and with it the chosen work folder. Returns the loop's
// exit code.
int RunMainWindow(QApplication& app);
// The same, with what the command line asks of the window (ApplyCommandLine).
int RunMainWindow(QApplication& app, const CommandLine& command_line);

// The whole program: the command line read first (--help, --version, --merge
// and errors need no application object, RunWithoutWindow), else the
// application object, SetUpApplication, RunMainWindow.
int RunApplication(int& argc, char** argv);

}  // namespace loomfold
