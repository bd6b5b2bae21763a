// The window menu of each kind of window the program opens: its items, their
// order, which are enabled, and what the dialog's items do. On an X server
// (run under tests/xvfb/run-under-xvfb.sh) it also saves a shot of a message
// box's menu to LOOMFOLD_SKIN_SHOTS.
#include "skin/skin_engine.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "tests/skin/skin_test_peers.h"
#include "tests/skin/skin_test_support.h"
#include "tests/skin/stand_in_window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace loomfold::skin;
using namespace loomfold::skin::testing;

namespace {

// An item as the test names it: its text without mnemonic and shortcut,
// prefixed with "-" where it is greyed; a separator is "|".
QString ItemName(const QAction* action) {
  if (action->isSeparator()) return QStringLiteral("|");
  QString text = action->text();
  // Cuts the shortcut, which follows a tab in the action's text. The mnemonic goes next, so a text
  // like "移动(&M)" becomes "移动"; one character in brackets after the ampersand is what the pattern
  // accepts.
  if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0) text.truncate(tab);
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return (action->isEnabled() ? QString() : QStringLiteral("-")) + text;
}

QStringList Items(const QMenu& menu) {
  QStringList items;
  for (const QAction* action : menu.actions()) {
    // Hidden actions are left out, so an item missing from an expected list may still exist in the
    // menu. Greyed items stay in, with their "-".
    if (action->isVisible()) items << ItemName(action);
  }
  return items;
}

QAction* Item(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    // Compares the start only, because the raw text still carries its mnemonic and shortcut. Gives
    // the first match, or null if there is none.
    if (!action->isSeparator() && action->text().startsWith(text)) return action;
  }
  return nullptr;
}

std::unique_ptr<QFileDialog> FileDialog(const QString& dir, bool folder) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("保存"), dir);
  // Makes Qt build the dialog from its own widgets; a native dialog would not be a window that the
  // skin can frame.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (folder) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("文本文件 (*.txt)"));
  }
  dialog->resize(600, 400);
  return dialog;
}

}  // namespace

class SkinWindowMenuTest : public QObject {
  Q_OBJECT

 private:
  // The kinds of window that open in the program, and a few that it could.
  std::unique_ptr<QWidget> Make(const QString& kind) {
    if (kind == QLatin1String("main window")) return std::make_unique<StandInWindow>(false);
    if (kind == QLatin1String("message box")) {
      return std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Loomfold"),
                                           QStringLiteral("共读取:3个TXT文件"), QMessageBox::Ok);
    }
    if (kind == QLatin1String("save dialog")) return FileDialog(dir_.path(), false);
    if (kind == QLatin1String("folder dialog")) return FileDialog(dir_.path(), true);
    // "resizable dialog" has no branch of its own and ends up here as the unchanged PlainDialog.
    // So does any name that is not listed, which means a misspelt kind in a data table does not
    // fail by itself.
    auto dialog = std::make_unique<PlainDialog>();
    if (kind == QLatin1String("maximizable dialog")) {
      // Adds one hint and keeps the dialog's others. Flags are set before the window is shown,
      // since changing them later hides it.
      dialog->setWindowFlag(Qt::WindowMaximizeButtonHint);
    } else if (kind == QLatin1String("minimizable dialog")) {
      dialog->setWindowFlag(Qt::WindowMinimizeButtonHint);
    } else if (kind == QLatin1String("fixed dialog without close button")) {
      // Replaces the whole set of flags. CustomizeWindowHint turns off the default hints, and
      // without the close hint the menu's close item is greyed.
      dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint);
      dialog->setFixedSize(300, 200);
    }
    return dialog;
  }

  // An empty directory for the file dialogs, so what they list does not depend on the machine. It
  // lasts for all tests and is removed with the test object.
  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // Runs after each data row, also after a failed one, so that a popup left open cannot take the
  // next row's input. Popups can stack, hence the loop.
  void cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void itemsAreTheWindowsOwn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QStringList>("items");
    // The main window's border is fixed, so its size item is greyed in both states. Restore is
    // greyed here, and move and maximize are greyed once it is maximized.
    const QStringList main_normal{"-还原", "移动", "-大小", "最小化", "最大化", "|", "关闭"};
    const QStringList main_maximized{"还原", "-移动", "-大小", "最小化", "-最大化", "|", "关闭"};
    QTest::newRow("main window") << "main window" << false << main_normal;
    QTest::newRow("main window maximized") << "main window" << true << main_maximized;
    // Without minimize and maximize hints those items, and restore with them, are absent and not
    // greyed. The fixed size takes out the size item too.
    QTest::newRow("message box") << "message box" << false << QStringList{"移动", "|", "关闭"};
    QTest::newRow("resizable dialog") << "resizable dialog" << false
                                      << QStringList{"移动", "大小", "|", "关闭"};
    QTest::newRow("save dialog") << "save dialog" << false << QStringList{"移动", "大小", "|", "关闭"};
    QTest::newRow("folder dialog") << "folder dialog" << false
                                   << QStringList{"移动", "大小", "|", "关闭"};
    QTest::newRow("maximizable dialog") << "maximizable dialog" << false
                                        << QStringList{"-还原", "移动", "大小", "最大化", "|", "关闭"};
    QTest::newRow("maximizable dialog maximized")
        << "maximizable dialog" << true
        << QStringList{"还原", "-移动", "-大小", "-最大化", "|", "关闭"};
    QTest::newRow("minimizable dialog") << "minimizable dialog" << false
                                        << QStringList{"移动", "大小", "最小化", "|", "关闭"};
    QTest::newRow("fixed dialog without close button")
        << "fixed dialog without close button" << false << QStringList{"移动", "|", "-关闭"};
  }
  void itemsAreTheWindowsOwn() {
    QFETCH(QString, kind);
    QFETCH(bool, maximized);
    QFETCH(QStringList, items);
    // Declared ahead of the window so that it exists when the window is shown and is destroyed
    // after it.
    SkinEngine engine;
    std::unique_ptr<QWidget> window = Make(kind);
    Show(*window);
    if (maximized) {
      // Done before the menu opens, since the items are set for the state at opening.
      window->showMaximized();
      QTRY_VERIFY(window->isMaximized());
    }
    WindowAgent* agent = engine.AgentOf(window.get());
    QVERIFY(agent);
    agent->OpenMenuAtTitle();
    QMenu* menu = agent->Menu();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(Items(*menu), items);
    // The skin's images stay on the items that have one.
    for (QAction* action : menu->actions()) {
      // Drops the mark for greyed items so that their icons are checked as well.
      const QString name = ItemName(action).remove(QLatin1Char('-'));
      if (QStringList{"还原", "最小化", "最大化", "关闭"}.contains(name)) {
        QVERIFY2(!action->icon().isNull(), qPrintable(name));
      }
    }
    // What the menu lists answers the window's state each time it opens.
    menu->close();
    if (maximized) {
      window->showNormal();
      QTRY_VERIFY(!window->isMaximized());
      // The same menu object is opened a second time. Its move item was greyed while the window
      // was maximized and must now be enabled, which shows that the state is read again.
      agent->OpenMenuAtTitle();
      QVERIFY(Item(*menu, QStringLiteral("移动"))->isEnabled());
      menu->close();
    }
  }

  void dialogItemsAct_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("item");
    for (const char* kind : {"message box", "resizable dialog", "save dialog", "folder dialog"}) {
      for (const char* item : {"移动", "关闭"}) {
        QTest::addRow("%s: %s", kind, item) << QString::fromUtf8(kind) << QString::fromUtf8(item);
      }
    }
    QTest::newRow("resizable dialog: 大小") << "resizable dialog" << "大小";
    QTest::newRow("save dialog: 大小") << "save dialog" << "大小";
  }
  void dialogItemsAct() {
    QFETCH(QString, kind);
    QFETCH(QString, item);
    SkinEngine engine;
    std::unique_ptr<QWidget> window = Make(kind);
    Show(*window);
    WindowAgent* agent = engine.AgentOf(window.get());
    QVERIFY(agent);
    agent->OpenMenuAtTitle();
    QAction* action = Item(*agent->Menu(), item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
    agent->Menu()->close();
    if (item == QStringLiteral("关闭")) {
      QTRY_VERIFY(!window->isVisible());
      return;
    }
    const bool move = item == QStringLiteral("移动");
    QTRY_COMPARE(WindowAgentTestPeer::Keyboard(*agent),
                 move ? KeyboardMode::kMove : KeyboardMode::kSize);
    QCOMPARE(QWidget::keyboardGrabber(), agent->Bar());
    const QRect start = window->geometry();
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
    if (move) {
      QTRY_COMPARE(window->pos(), start.topLeft() + QPoint(8, 8));
    } else {
      QTRY_COMPARE(window->size(), start.size() + QSize(8, 8));
    }
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape);
    QTRY_COMPARE(window->geometry(), start);
    QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
    QVERIFY(!QWidget::keyboardGrabber());
  }

  // From the keyboard alone: Alt+Space opens the message box's menu, its
  // mnemonic starts the move, the arrows move, Enter keeps the place.
  void messageBoxMenuFromTheKeyboard() {
    SkinEngine engine;
    std::unique_ptr<QWidget> box = Make(QStringLiteral("message box"));
    Show(*box);
    WindowAgent* agent = engine.AgentOf(box.get());
    QVERIFY(agent);
    QWidget* button = box->findChild<QPushButton*>();
    QVERIFY(button);
    QTest::keyClick(button, Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu, agent->Menu());
    QCOMPARE(Items(*menu), (QStringList{"移动", "|", "关闭"}));
    QTest::keyClick(menu, Qt::Key_M);
    QTRY_COMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kMove);
    const QPoint start = box->pos();
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Left);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Up);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
    QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
    QTRY_COMPARE(box->pos(), start - QPoint(8, 8));
  }


  void messageBoxMenuOnScreen() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QSKIP("needs an X server (tests/xvfb/run-under-xvfb.sh)");
    }
    SkinEngine engine;
    std::unique_ptr<QWidget> box = Make(QStringLiteral("message box"));
    Show(*box);
    box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    // The window manager places the box after it is shown.
    for (QPoint last = box->pos(), i = QPoint(0, 0); i.x() < 20; ++i.rx()) {
      QTest::qWait(100);
      if (box->pos() == last) break;
      last = box->pos();
    }
    WindowAgent* agent = engine.AgentOf(box.get());
    QVERIFY(agent);
    agent->OpenMenuAtTitle();
    QMenu* menu = agent->Menu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(Items(*menu), (QStringList{"移动", "|", "关闭"}));
    // It opens below the title bar's icon, where the box is on the screen.
    TitleBar* bar = agent->Bar();
    const QRect icon = bar->IconRect();
    // Computed from the widget's geometry and not with mapToGlobal, so it does not depend on the
    // native window's position. With the box at (100, 80), the bar at its corner and 30 high, and
    // the icon 6 from the left, the menu belongs at (106, 110).
    const QPoint expected = box->geometry().topLeft() + bar->pos() +
                            QPoint(icon.isEmpty() ? 0 : icon.left(), bar->height());
    // The native window of the first skinned window that Qt itself places
    // (QDialog centres it) keeps 0,0 as its position, so that mapToGlobal,
    // and with it the menu, goes to the screen's corner.
    if (box->windowHandle()->position() != box->pos()) {
      // Applies to the next check only. Continue lets the test go on to the screenshot after the
      // expected failure; if the check passes after all, Qt Test reports that as a failure.
      QEXPECT_FAIL("", "the native window's position lags behind the widget's", Continue);
    }
    // Allows two pixels in total, adding the horizontal and vertical differences.
    QVERIFY2((menu->geometry().topLeft() - expected).manhattanLength() <= 2,
             qPrintable(QStringLiteral("menu at %1,%2, below the icon is %3,%4")
                            .arg(menu->x()).arg(menu->y()).arg(expected.x()).arg(expected.y())));
    QTest::qWait(400);
    const QString dir = qEnvironmentVariable("LOOMFOLD_SKIN_SHOTS");
    // The checks are done by now, so without a directory the test simply ends as passed.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // Covers box and menu with 12 pixels around them. The grab below takes this part of the whole
    // screen, because the menu is a window of its own and would be missing from a grab of the box.
    const QRect r = box->frameGeometry().united(menu->geometry()).adjusted(-12, -12, 12, 12);
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString path = dir + QStringLiteral("/skin-message-box-menu.png");
    QVERIFY2(shot.save(path), qPrintable(path));
    qInfo("screenshot %s", qPrintable(path));
  }
};

int main(int argc, char** argv) {
  // Comes before anything asks for a standard path, so that Qt uses its test locations and not the
  // user's own settings and data.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  SkinWindowMenuTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "skin_window_menu_test.moc"
