// The skin on the program's own main window, on the offscreen platform: the
// frame goes around its client area once and its border stays fixed, held by
// the window's own policy.
#include "app/main_window.h"
#include "skin/skin_engine.h"
#include "tests/skin/skin_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

#include "skin/skin.h"
#include "skin/skin_style.h"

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

  // The text encoding's list is drawn by the skin: the edit's frame with the
  // scroll bar's arrow button, and the edit's text colour.
  void encodingListIsSkinned() {
    MainWindow window;
    QVERIFY(window.Skin());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = window.findChild<QComboBox*>(QStringLiteral("encodingList"));
    QVERIFY(list);
    QVERIFY(list->style() == static_cast<QStyle*>(window.Skin()->Style()));
    const loomfold::skin::Skin& skin = *window.Skin()->CurrentSkin();
    QCOMPARE(list->palette().color(QPalette::Text), skin.Color(loomfold::skin::SkinColor::kEditText));
    const QImage shot = list->grab().toImage();
    const QColor arrow = skin.Color(loomfold::skin::SkinColor::kScrollArrow);
    bool arrow_drawn = false;
    for (int y = 0; y < shot.height() && !arrow_drawn; ++y) {
      for (int x = shot.width() * 3 / 4; x < shot.width(); ++x) {
        if (shot.pixelColor(x, y) == arrow) {
          arrow_drawn = true;
          break;
        }
      }
    }
    QVERIFY(arrow_drawn);
  }

  // The merge's check boxes are drawn by the skin: the edit's frame, and
  // the mark in the edit's text colour once checked.
  void checkBoxesAreSkinned() {
    MainWindow window;
    QVERIFY(window.Skin());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const loomfold::skin::Skin& skin = *window.Skin()->CurrentSkin();
    const QColor mark = skin.Color(loomfold::skin::SkinColor::kEditText);
    for (const char* name : {"subfoldersBox", "fileNamesBox"}) {
      auto* box = window.findChild<QCheckBox*>(QString::fromLatin1(name));
      QVERIFY(box);
      QVERIFY(box->style() == static_cast<QStyle*>(window.Skin()->Style()));
      const auto marked = [&] {
        const QImage shot = box->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
          for (int x = 0; x < qMin(shot.width(), 18); ++x) count += shot.pixelColor(x, y) == mark;
        }
        return count;
      };
      const int unchecked = marked();
      box->setChecked(true);
      QVERIFY2(marked() > unchecked + 3, name);
      box->setChecked(false);
    }
  }

  void clientKeepsItsSize() {
    MainWindow window;
    QVERIFY(window.Skin());
    CheckClientKeepsItsSize(window, *window.Skin(), MainWindow::kClientSize);
  }
};

QTEST_MAIN(SkinMainWindowTest)
#include "skin_main_window_test.moc"
