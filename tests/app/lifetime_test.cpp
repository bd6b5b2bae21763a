// The program's lifetime: start-up shows the window with its caption, and
// 退出 or the close box ends the event loop with exit code 0.
#include "app/main_window.h"
#include "merge/folder_merge.h"
#include "tests/app/app_test.h"

#include <Qsci/qsciscintilla.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

using loomfold::MainWindow;

namespace {

// Runs the program as start-up does and hands its window to act once it
// shows; act ends the program. A run that hangs ends with exit code 99.
int RunAndActOnceShown(const std::function<void(MainWindow&)>& act) {
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    MainWindow* form = loomfold::test::RunningMainWindow();
    if (form == nullptr || !form->isVisible()) return;
    poll.stop();
    act(*form);
  });
  poll.start();
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  return loomfold::RunMainWindow(*qApp);
}

// Ends the program by 退出 or by the close box.
void EndProgram(MainWindow& form, bool by_button) {
  if (by_button) {
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
  } else {
    form.close();
  }
}

}  // namespace

class LifetimeTest : public QObject {
  Q_OBJECT

 private slots:
  void exitCode_data() {
    QTest::addColumn<bool>("by_button");
    QTest::newRow("退出") << true;
    QTest::newRow("close box") << false;
  }
  void exitCode() {
    QFETCH(bool, by_button);
    QString title_when_shown;
    bool was_visible = false;
    const int code = RunAndActOnceShown([&](MainWindow& form) {
      was_visible = true;
      form.CurrentSession().work_folder = loomfold::WorkFolder::FromUser("/tmp/");
      title_when_shown = form.windowTitle();
      EndProgram(form, by_button);
    });
    QCOMPARE(code, 0);
    QVERIFY(was_visible);
    QCOMPARE(title_when_shown, QStringLiteral("Loomfold1.0.20130402"));
    // The window, and the work folder it held, are gone.
    QVERIFY(loomfold::test::RunningMainWindow() == nullptr);
  }

  // Closing with merged text that was never saved asks nothing: no box and
  // no dialog comes up, and the program ends with exit code 0.
  void closingWithUnsavedTextAsksNothing_data() { exitCode_data(); }
  void closingWithUnsavedTextAsksNothing() {
    QFETCH(bool, by_button);
    QTemporaryDir dir;
    QVERIFY(loomfold::test::WriteFile(dir.filePath(QStringLiteral("a.txt")), "a1\r\n"));
    // Every other window that shows is noted, and closed so that the test
    // ends instead of waiting for an answer.
    struct WindowWatch : QObject {
      QStringList shown;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || qobject_cast<MainWindow*>(w) != nullptr ||
            (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)) {
          return false;
        }
        shown << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->windowTitle();
        QTimer::singleShot(0, w, &QWidget::close);
        return false;
      }
    } watch;
    qApp->installEventFilter(&watch);
    std::string merged;
    const int code = RunAndActOnceShown([&](MainWindow& form) {
      form.CurrentSession().work_folder =
          loomfold::WorkFolder::FromUser(loomfold::test::Native(dir.path()));
      QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
      (void)loomfold::test::WaitForRunEnd(form);
      merged = form.findChild<QsciScintilla*>(QStringLiteral("mergedView"))->text().toStdString();
      EndProgram(form, by_button);
    });
    qApp->removeEventFilter(&watch);
    QCOMPARE(merged, std::string("a1\r\n\r\n"));
    QCOMPARE(watch.shown, QStringList());
    QCOMPARE(code, 0);
    QVERIFY(loomfold::test::RunningMainWindow() == nullptr);
  }
};

LOOMFOLD_APP_TEST_MAIN(LifetimeTest)
#include "lifetime_test.moc"
