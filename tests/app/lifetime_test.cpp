// The program's lifetime: start-up shows the window with its caption, and
// 退出 or the close box ends the event loop with exit code 0.
#include "app/main_window.h"
#include "merge/batch_merge.h"
#include "tests/app/app_test.h"

#include <QPushButton>

using loomfold::MainWindow;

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
    QTimer poll;
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, [&] {
      MainWindow* form = loomfold::test::RunningMainWindow();
      if (form == nullptr || !form->isVisible()) return;
      poll.stop();
      was_visible = true;
      form->CurrentSession().work_folder = "/tmp/";
      title_when_shown = form->windowTitle();
      if (by_button) {
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
      } else {
        form->close();
      }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);

    const int code = loomfold::RunMainWindow(*qApp);
    QCOMPARE(code, 0);
    QVERIFY(was_visible);
    QCOMPARE(title_when_shown, QStringLiteral("Loomfold1.0.20130402"));
    // The window, and the work folder it held, are gone.
    QVERIFY(loomfold::test::RunningMainWindow() == nullptr);
  }
};

LOOMFOLD_APP_TEST_MAIN(LifetimeTest)
#include "lifetime_test.moc"
