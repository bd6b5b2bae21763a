// The skin on the program's own main window, on the offscreen platform: the
// frame goes around its client area once and its border stays fixed, held by
// the window's own policy.
#include "app/main_window.h"
#include "skin/skin_engine.h"
#include "tests/skin/skin_test_support.h"

#include <QStandardPaths>
#include <QTest>

using loomfold::MainWindow;
using namespace loomfold::skin::testing;

class SkinMainWindowTest : public QObject {
  Q_OBJECT

 public:
  // Qt's user settings (the file dialog's history) go to a test folder.
  static void initMain() { QStandardPaths::setTestModeEnabled(true); }

 private slots:
  void cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void borderIsFixed() {
    MainWindow window;
    QVERIFY(window.Skin());
    CheckBorderIsFixed(window, *window.Skin(), MainWindow::kClientSize);
  }

  void clientKeepsItsSize() {
    MainWindow window;
    QVERIFY(window.Skin());
    CheckClientKeepsItsSize(window, *window.Skin(), MainWindow::kClientSize);
  }
};

QTEST_MAIN(SkinMainWindowTest)
#include "skin_main_window_test.moc"
