#include "app/application.h"

#include "app/main_window.h"
#include "merge/batch_merge.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

// Resources of a static library must be registered by name, outside any namespace.
static void InitAppResources() {
  static bool done = false;
  if (!done) {
    Q_INIT_RESOURCE(app);
    done = true;
  }
}

namespace loomfold {

QString ApplicationTitle() { return QStringLiteral("Loomfold"); }

QIcon MainIcon() {
  InitAppResources();
  QIcon icon;
  for (const int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/loomfold-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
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
}

int RunMainWindow(QApplication& app) {
  auto form = std::make_unique<MainWindow>();
  form->show();
  const int code = app.exec();
  form.reset();
  WorkFolder.clear();
  return code;
}

int RunApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  return RunMainWindow(app);
}

}  // namespace loomfold
