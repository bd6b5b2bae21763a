#include "app/application.h"

#include "app/batch_mode.h"
#include "app/branding.h"
#include "app/command_line.h"
#include "app/display_connection.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "widgets/editor_memory.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qsciscintillabase.h>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace loomfold {

namespace {

void ShowOutOfMemory(QObject* receiver) noexcept {
  try {
    auto* widget = qobject_cast<QWidget*>(receiver);
    ShowErrorBox(QStringLiteral("Out of memory"), widget != nullptr ? widget->window() : nullptr);
  } catch (...) {
    // Not even the box could be shown; the program goes on.
  }
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    std::size_t insert_bytes = 0;
    QPointer<QsciScintillaBase> editor = EditorTakingInput(receiver, *event, insert_bytes);
    if (editor != nullptr && insert_bytes > 0 && !EditorHasRoomFor(*editor, insert_bytes)) {
      // The key is dropped, the paste does not happen: the text stays as it was.
      event->accept();
      ShowOutOfMemory(receiver);
      return true;
    }
    const bool handled = QApplication::notify(receiver, event);
    if (editor != nullptr && TakeEditorAllocationFailure(*editor)) ShowOutOfMemory(editor);
    return handled;
  } catch (const std::bad_alloc&) {
    // Escaping into the event loop would end the program and lose the text.
    // The receiver may be gone by now; the box finds its owner itself.
    ShowOutOfMemory(nullptr);
    return true;
  }
}

void SetUpApplication(QApplication& app) {
  // Only the name is set: an explicit display name would be appended to
  // every window caption ("Loomfold1.0.20130402 — Loomfold"), and without
  // one Qt uses the name wherever it needs the application's title.
  QCoreApplication::setApplicationName(ApplicationTitle());
  QGuiApplication::setDesktopFileName(QStringLiteral(LOOMFOLD_APP_ID));
  QApplication::setWindowIcon(MainIcon());

  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;  // without the translation Qt's dialogs speak English
  }
  InstallViewAccessibility();
}

int RunMainWindow(QApplication& app) { return RunMainWindow(app, CommandLine{}); }

int RunMainWindow(QApplication& app, const CommandLine& command_line) {
  auto window = std::make_unique<MainWindow>();
  ApplyCommandLine(*window, command_line);
  window->show();
  const int code = app.exec();
  window.reset();
  return code;
}

int RunApplication(int& argc, char** argv) {
  const CommandLine command_line = ParseCommandLine(argc, argv);
  if (command_line.action != CommandLine::Action::kWindow) return RunWithoutWindow(command_line);
  if (const std::optional<std::string> line = MissingDisplayLine(argc, argv)) {
    const std::string shown = *line + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    return 1;
  }
  std::optional<PlatformStartGuard> guard(std::in_place);
  Application app(argc, argv);
  guard.reset();
  SetUpApplication(app);
  return RunMainWindow(app, command_line);
}

}  // namespace loomfold
