#include "app/application.h"

#include "app/branding.h"
#include "app/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace loomfold {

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
}

int RunMainWindow(QApplication& app) {
  auto window = std::make_unique<MainWindow>();
  window->show();
  const int code = app.exec();
  window.reset();
  return code;
}

int RunApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  return RunMainWindow(app);
}

}  // namespace loomfold
