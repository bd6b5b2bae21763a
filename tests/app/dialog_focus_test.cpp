// The keyboard focus after a dialog, in the real window on a real display
// server: on X11 with a window manager (tests/xvfb/run-under-xvfb.sh) and as
// a Wayland client of Weston with a seat (tests/wayland/run-under-weston.sh
// --input), skin on and off. When the save dialog, the folder chooser, the
// error box or the merge's message closes, the button that opened it has the
// focus again, as it had when it was pressed, and keeps it.
#include "app/main_window.h"
#include "tests/app/app_test.h"
#include "tests/support/display_input.h"
#include "tests/support/window_system_wait.h"

#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using loomfold::MainWindow;
namespace input = loomfold::testing::display_input;

using loomfold::testing::kWindowSystemTimeoutMs;

namespace {

// Which widget has the keyboard focus, for a failure message.
QString Describe(const QWidget* widget) {
  if (widget == nullptr) return QStringLiteral("(none)");
  const QString name = widget->objectName();
  return QString::fromLatin1(widget->metaObject()->className()) +
         (name.isEmpty() ? QString() : QStringLiteral(" ") + name);
}

void Cancel(QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }

void PressFirstButton(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
}

// Types a path into the file dialog's name box and presses Return.
void Confirm(QWidget* modal, const QString& path) {
  auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) return Cancel(modal);
  edit->setText(path);
  QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace

class DialogFocusTest : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form_;
  QTemporaryDir dir_;

  // Waits until the display server has given the main window the keyboard
  // and lets it keep it a moment: Qt may take a window for active before a
  // compositor has decided.
  [[nodiscard]] bool HasTheKeyboard() {
    for (int tries = 0; tries < 3; ++tries) {
      if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form_->windowHandle(); },
                           kWindowSystemTimeoutMs)) {
        return false;
      }
      QTest::qWait(300);
      if (QGuiApplication::focusWindow() == form_->windowHandle()) return true;
    }
    return false;
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) {
      QSKIP("needs a display server (tests/xvfb/run-under-xvfb.sh or run-under-weston.sh --input)");
    }
    QVERIFY(dir_.isValid());
    // A text file that cannot be read: the merge ends with its message.
    QVERIFY(QFile::link(dir_.filePath(QStringLiteral("gone")), dir_.filePath(QStringLiteral("a.txt"))));
  }

  void init() {
    form_ = std::make_unique<MainWindow>();
    form_->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir_.path()));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    if (!HasTheKeyboard()) QSKIP("the window never got the keyboard (a compositor without a seat?)");
  }
  void cleanup() { form_.reset(); }

  // Where a widget of the main window is on the screen: X11 tells the
  // window's place; a Wayland client finds it with the pointer.
  [[nodiscard]] std::optional<QPoint> OnScreen(const QWidget* widget) {
    const QPoint centre = widget->rect().center();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return widget->mapToGlobal(centre);
    input::PointerWatch watch(form_->windowHandle());
    const std::optional<QPoint> corner = input::FindWindowCorner(watch, form_->screen()->geometry());
    if (!corner) return std::nullopt;
    return *corner + widget->mapTo(form_.get(), centre);
  }

  // Each dialog, opened by a click of Qt's own (mouse), by the display
  // server's pointer (pointer), or by its keyboard (Space on the focused
  // button); closed by Cancel or OK, by Escape or Return through the display
  // server, by a confirmed choice, or after a click on the main window that
  // the dialog blocks.
  void focusReturnsToTheOpeningButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("by");
    for (const char* by : {"mouse", "pointer", "keyboard"}) {
      QTest::addRow("save dialog, %s", by) << QStringLiteral("saveButton") << QStringLiteral("cancel") << by;
      QTest::addRow("folder chooser, %s", by) << QStringLiteral("chooseFolderButton") << QStringLiteral("cancel") << by;
      QTest::addRow("error box, %s", by) << QStringLiteral("saveButton") << QStringLiteral("save-fails") << by;
      QTest::addRow("merge message, %s", by) << QStringLiteral("mergeButton") << QStringLiteral("box") << by;
    }
    for (const char* by : {"mouse", "keyboard"}) {
      QTest::addRow("save dialog confirmed, %s", by) << QStringLiteral("saveButton") << QStringLiteral("save") << by;
      QTest::addRow("folder chooser confirmed, %s", by) << QStringLiteral("chooseFolderButton") << QStringLiteral("choose") << by;
    }
    QTest::newRow("save dialog, main window clicked meanwhile")
        << QStringLiteral("saveButton") << QStringLiteral("click-behind") << QStringLiteral("pointer");
    QTest::newRow("folder chooser, main window clicked meanwhile")
        << QStringLiteral("chooseFolderButton") << QStringLiteral("click-behind") << QStringLiteral("pointer");
  }
  void focusReturnsToTheOpeningButton() {
    QFETCH(QString, button);
    QFETCH(QString, road);
    QFETCH(QString, by);
    const bool real_input = by != QLatin1String("mouse");
    if (real_input && (input::InputDisplay().isEmpty() ||
                       QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())) {
      QSKIP("needs xdotool and the display's pointer and keyboard");
    }
    auto* opener = form_->findChild<QPushButton*>(button);
    QVERIFY(opener);
    std::optional<QPoint> at;
    std::optional<QPoint> behind;
    if (by == QLatin1String("pointer")) {
      at = OnScreen(opener);
      QVERIFY2(at, "the pointer found the window");
      // The status bar's left end, which no dialog covers.
      const QWidget* status = form_->findChild<QWidget*>(QStringLiteral("statusBar"));
      behind = *at + (status->mapTo(form_.get(), QPoint(8, status->height() / 2)) -
                      opener->mapTo(form_.get(), opener->rect().center()));
    }
    bool answering = false;  // the answer waits in an event loop of its own
    QString focus_in_dialog;
    int modals = 0;
    const loomfold::test::ModalAnswer answer([&](QWidget* modal) {
      if (answering || (real_input && !modal->isActiveWindow())) return false;  // the keys would miss it
      ++modals;
      if (focus_in_dialog.isNull()) focus_in_dialog = Describe(form_->focusWidget());
      const bool box = qobject_cast<QMessageBox*>(modal) != nullptr;
      if (!box && road == QLatin1String("save-fails")) {
        // The error box comes up once the dialog has closed.
        Confirm(modal, dir_.filePath(QStringLiteral("missing/x.txt")));
        return false;
      }
      if (road == QLatin1String("save")) {
        Confirm(modal, dir_.filePath(QStringLiteral("saved.txt")));
      } else if (road == QLatin1String("choose")) {
        Confirm(modal, dir_.path());
      } else if (road == QLatin1String("click-behind")) {
        answering = true;
        (void)input::PointerTo(*behind);
        (void)input::Click();
        QTest::qWait(500);
        answering = false;
        Cancel(modal);
      } else if (real_input) {
        (void)input::PressKey(box ? QStringLiteral("Return") : QStringLiteral("Escape"));
      } else if (box) {
        PressFirstButton(modal);
      } else {
        Cancel(modal);
      }
      return true;
    });
    if (by == QLatin1String("keyboard")) {
      opener->setFocus(Qt::TabFocusReason);
      QCOMPARE(QApplication::focusWidget(), opener);
      QVERIFY(input::PressKey(QStringLiteral("space")));
    } else if (by == QLatin1String("pointer")) {
      QVERIFY(input::PointerTo(*at));
      QVERIFY(input::Click());
    } else {
      QTest::mouseClick(opener, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(answer.Answered(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, kWindowSystemTimeoutMs);
    QCOMPARE(modals, road == QLatin1String("save-fails") ? 2 : 1);
    // What the user saw before: the pressed button had the focus.
    QCOMPARE(focus_in_dialog, Describe(opener));

    // The display server gives the window the keyboard back; then the
    // focus is where it was, and stays there.
    QVERIFY(HasTheKeyboard());
    QTRY_COMPARE_WITH_TIMEOUT(Describe(QApplication::focusWidget()), Describe(opener), kWindowSystemTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(Describe(QApplication::focusWidget()), Describe(opener));
    QVERIFY(opener->hasFocus());
  }
};

LOOMFOLD_APP_TEST_MAIN(DialogFocusTest)
#include "dialog_focus_test.moc"
