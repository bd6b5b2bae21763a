// The real window on an X server with a window manager (run by
// tests/xvfb/run-under-xvfb.sh): its caption as the window manager sees it,
// the centring by the frame, a border that dragging does not resize,
// maximize and restore, screenshots, and the exit code.
#include "app/main_window.h"
#include "merge/folder_merge.h"
#include "tests/app/app_test.h"
#include "widgets/desktop_centre.h"
#include "widgets/status_bar.h"
#include "tests/support/window_system_wait.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

using loomfold::MainWindow;

using loomfold::testing::kWindowSystemTimeoutMs;

namespace {

// Only the exact value "off" gives "skin-off"; an unset variable reads as empty and gives
// "skin-on". The result goes into the screenshot names, and centredByTheOuterSize() uses it to
// decide whether a window without an outer frame is acceptable.
QString SkinName() { return qgetenv("LOOMFOLD_TEST_SKIN") == "off" ? "skin-off" : "skin-on"; }

// Runs an X tool; its standard output, or a null string when it failed.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  // The wait is also false when the program cannot be started, so a tool that is not installed
  // gives the null string just as a non-zero exit does.
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

bool Grab(const QString& name) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 is the whole screen, so the shot includes what the window manager draws around the
  // window.
  const QPixmap shot = screen->grabWindow(0);
  const QString path = QDir::current().filePath(QStringLiteral("loomfold-%1-%2.png").arg(name, SkinName()));
  qInfo("screenshot: %s", qPrintable(path));
  return shot.save(path);
}


}  // namespace

class XvfbWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form_;
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QSKIP("needs an X server (run through tests/xvfb/run-under-xvfb.sh)");
    }
    // Something to look at in the screenshots.
    QVERIFY(loomfold::test::WriteFile(dir_.filePath(QStringLiteral("a.txt")),
                                      "\xEF\xBB\xBF" "第一行：合并的文本\r\nsecond line, tab\there\r\n"));
    QVERIFY(loomfold::test::WriteFile(dir_.filePath(QStringLiteral("b.txt")), "b1\r\nb2"));
  }
  void init() {
    form_ = std::make_unique<MainWindow>();
    form_->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir_.path()));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QVERIFY(loomfold::testing::SettleFrame(*form_));
  }
  void cleanup() { form_.reset(); }

  void captionAsTheWindowManagerSeesIt() {
    const QString id = QString::number(form_->winId());
    const QString name = RunTool(QStringLiteral("xprop"), {"-id", id, "_NET_WM_NAME"});
    if (name.isNull()) QSKIP("xprop (x11-utils) is not installed");
    QCOMPARE(name.trimmed(), QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Loomfold1.0.20130402\""));
    const QString cls = RunTool(QStringLiteral("xprop"), {"-id", id, "WM_CLASS"});
    QVERIFY2(cls.contains(QLatin1String("loomfold")) || cls.contains(QLatin1String("Loomfold")),
             qPrintable(cls));
  }

  void centredByTheOuterSize() {
    const QRect desktop = form_->screen()->virtualGeometry();
    const QRect frame = form_->frameGeometry();
    QVERIFY2(frame.size() != form_->size() || SkinName() == QLatin1String("skin-on"),
             "the window manager framed the window");
    QCOMPARE(frame.topLeft(), loomfold::DesktopCentre(desktop, frame.size()));
    // Taking off the contents margins lets one expected size serve with the skin on and off.
    QCOMPARE(form_->size().shrunkBy(form_->contentsMargins()), QSize(811, 555));
  }

  // Dragging the bottom-right corner of the frame leaves the size as it is.
  void borderDoesNotResize() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
      QSKIP("xdotool is not installed");
    }
    const QRect frame = form_->frameGeometry();
    const QSize before = form_->size();
    const QPoint corner = frame.bottomRight() - QPoint(1, 1);
    const QPoint to = corner + QPoint(150, 120);
    RunTool(QStringLiteral("xdotool"),
            {"mousemove", QString::number(corner.x()), QString::number(corner.y()), "mousedown", "1"});
    QTest::qWait(100);
    RunTool(QStringLiteral("xdotool"), {"mousemove", QString::number(corner.x() + 60),
                                        QString::number(corner.y() + 50)});
    QTest::qWait(100);
    RunTool(QStringLiteral("xdotool"),
            {"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    QCOMPARE(form_->size(), before);
    QVERIFY(!form_->isMaximized());
  }

  void maximizeAndRestore() {
    auto* merge = form_->findChild<QPushButton*>(QStringLiteral("mergeButton"));
    QTest::mouseClick(merge, Qt::LeftButton);
    QVERIFY(loomfold::test::WaitForRunEnd(*form_));
    QCOMPARE(form_->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"))->PanelText(0),
             QStringLiteral("共读取:2个TXT文件"));
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    QVERIFY(Grab(QStringLiteral("window")));

    const QRect normal = form_->geometry();
    auto* client = form_->centralWidget();
    auto* upgrade = form_->findChild<QWidget*>(QStringLiteral("upgradeButton"));
    auto* editor = form_->findChild<QWidget*>(QStringLiteral("mergedView"));
    const auto right_gap = [client](QWidget* w) {
      return client->width() - w->mapTo(client, QPoint(w->width(), 0)).x();
    };
    const int gap = right_gap(upgrade);

    form_->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMaximized(), kWindowSystemTimeoutMs);
    const QRect available = form_->screen()->availableGeometry();
    QTRY_VERIFY2_WITH_TIMEOUT(form_->frameGeometry().width() >= available.width() - 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(form_->frameGeometry().width()).arg(available.width())), kWindowSystemTimeoutMs);
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    QVERIFY(form_->frameGeometry().height() >= available.height() - 2);
    QCOMPARE(right_gap(upgrade), gap);
    QCOMPARE(editor->width(), 655 + client->width() - 811);
    QCOMPARE(editor->height(), 457 + client->height() - 536);
    QVERIFY(Grab(QStringLiteral("maximized")));

    form_->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMaximized(), kWindowSystemTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form_->geometry(), normal, kWindowSystemTimeoutMs);
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    QCOMPARE(form_->geometry(), normal);
    QCOMPARE(editor->size(), QSize(655, 457));
  }

  void minimize() {
    form_->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMinimized(), kWindowSystemTimeoutMs);
    form_->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMinimized(), kWindowSystemTimeoutMs);
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    QCOMPARE(form_->size().shrunkBy(form_->contentsMargins()), QSize(811, 555));
  }

  // 退出, and Alt+F4 through the window manager (or the skin), end the loop with 0.
  void exitCode_data() {
    QTest::addColumn<bool>("by_key");
    QTest::newRow("退出") << false;
    QTest::newRow("Alt+F4") << true;
  }
  void exitCode() {
    QFETCH(bool, by_key);
    // The window from init() has to go first, so that the poll can only find the one
    // RunMainWindow() makes.
    form_.reset();
    if (by_key && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
      QSKIP("xdotool is not installed");
    }
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&] {
      MainWindow* form = loomfold::test::RunningMainWindow();
      // The poll starts before the window exists, and a key press goes to whichever window has the
      // keyboard, so nothing is sent until the window is active.
      if (form == nullptr || !form->isActiveWindow()) return;
      if (by_key) {
        // The window manager may take a moment longer than Qt to give the
        // window the keyboard (more so under a sanitizer): press again each
        // second until the window is gone.
        poll.setInterval(1000);
        // Detached, because waiting for xdotool here would block the event loop that has to handle
        // the key.
        QProcess::startDetached(QStringLiteral("xdotool"), {"key", "alt+F4"});
      } else {
        // Stopped before the click, so that no later tick clicks a second time.
        poll.stop();
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
      }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    // If neither way closes the window within 20 s, the loop ends with 99 and the comparison with
    // 0 fails instead of the test hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    QCOMPARE(loomfold::RunMainWindow(*qApp), 0);
  }
};

LOOMFOLD_APP_TEST_MAIN(XvfbWindowTest)
#include "xvfb_window_test.moc"
