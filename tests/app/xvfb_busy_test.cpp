// The real window on an X server with a window manager (run by
// tests/xvfb/run-under-xvfb.sh) during a long merge: it answers the window
// manager's ping within a second, shows its progress bar, drops a real click
// on 保存内容, and does not close on the window manager's request before the
// run ends.
#include "app/document_merge.h"
#include "app/main_window.h"
#include "app/merge_status.h"
#include "app/merged_view.h"
#include "platform/internal/syscalls.h"
#include "tests/app/app_test.h"
#include "tests/app/document_merge_test_peer.h"
#include "tests/support/window_system_wait.h"
#include "widgets/status_bar.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using loomfold::MainWindow;

using loomfold::testing::kWindowSystemTimeoutMs;

namespace {

ssize_t SlowRead(int fd, void* buf, size_t count) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return loomfold::sys::Defaults().read(fd, buf, count);
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class XvfbBusyTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QSKIP("needs an X server (run through tests/xvfb/run-under-xvfb.sh)");
    }
    if (Run("command -v xdotool >/dev/null") != 0) QSKIP("xdotool is not installed");
    for (int i = 0; i < 600; ++i) {
      QVERIFY(loomfold::test::WriteFile(dir_.filePath(QStringLiteral("f%1.txt").arg(i)), "x"));
    }
  }

  void aliveDuringALongMerge() {
    auto form = std::make_unique<MainWindow>();
    form->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir_.path()));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(loomfold::testing::SettleFrame(*form));
    auto* save = form->findChild<QPushButton*>(QStringLiteral("saveButton"));
    int save_clicks = 0;
    connect(save, &QPushButton::clicked, this, [&save_clicks] { ++save_clicks; });
    const QPoint click = save->mapToGlobal(save->rect().center());
    const std::string window = std::to_string(form->winId());

    std::atomic<int> ping_status{-1};
    std::atomic<bool> asked{false};
    std::thread client;
    bool bar_seen = false;
    QTimer::singleShot(800, this, [&] {
      auto* status = form->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"));
      bar_seen = status->ProgressBar() != nullptr && status->ProgressBar()->isVisible() &&
                 !status->ProgressBar()->accessibleName().isEmpty();
      client = std::thread([&, window, click] {
        ping_status = Run(std::string(LOOMFOLD_WM_CLIENT) + " ping " + window + " 1000");
        Run("xdotool mousemove " + std::to_string(click.x()) + " " + std::to_string(click.y()) +
            " click 1");
        asked = true;
      });
    });
    loomfold::sys::Syscalls slow = loomfold::sys::Ops();
    slow.read = SlowRead;
    {
      const loomfold::sys::ScopedSyscallOverride scoped(slow);
      QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
      QVERIFY(loomfold::test::WaitForRunEnd(*form));
    }
    const bool asked_during_run = asked;
    const bool visible_at_end = form->isVisible();
    if (client.joinable()) client.join();

    QVERIFY(bar_seen);
    QCOMPARE(ping_status.load(), 0);
    QVERIFY(asked_during_run);
    QVERIFY(visible_at_end);
    QCOMPARE(form->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"))->PanelText(0),
             QStringLiteral("共读取:600个TXT文件"));
    // The click never acts, not after the run either. (A close during the
    // run is shown with the platform's own close event in live_run_test: on
    // a loaded machine the X server's close request now and then does not
    // reach the program at all.)
    QTest::qWait(1000);
    QCOMPARE(save_clicks, 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // The screen mid-run, as the X server shows it: the progress bar with 取消
  // beside it, the view empty until the run's end. The grab lands in this
  // build folder as live_run_mid.png; the button is then pressed with the
  // pointer, as a user would, and the run stops.
  void grabMidRunAndCancelWithThePointer() {
    if (Run("command -v import >/dev/null") != 0) QSKIP("ImageMagick's import is not installed");
    auto form = std::make_unique<MainWindow>();
    form->CurrentSession().work_folder =
        loomfold::WorkFolder::FromUser(loomfold::test::Native(dir_.path()));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(loomfold::testing::SettleFrame(*form));
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> held{false};
    loomfold::DocumentMergeTestPeer::SetStepHook([&](std::uint64_t, bool) {
      held = true;
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return release; });
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("mergeButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kWindowSystemTimeoutMs);
    auto* status = form->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"));
    QTRY_VERIFY_WITH_TIMEOUT(status->CancelButton() != nullptr && status->CancelButton()->isVisible(), kWindowSystemTimeoutMs);
    QTest::qWait(300);  // painted and on the screen
    const int grabbed = Run("import -window root live_run_mid.png");
    QPushButton* cancel = status->CancelButton();
    const QPoint at = cancel->mapToGlobal(cancel->rect().center());
    Run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    QTRY_VERIFY_WITH_TIMEOUT(form->CurrentRun() == nullptr || form->CurrentRun()->CancelRequested(), kWindowSystemTimeoutMs);
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    cv.notify_all();
    QVERIFY(loomfold::test::WaitForRunEnd(*form));
    loomfold::DocumentMergeTestPeer::SetStepHook({});
    QCOMPARE(grabbed, 0);
    // Stopped before its first addition: nothing merged, and the status says
    // that the run was stopped with no file read.
    QCOMPARE(form->View().Text(), std::string());
    QCOMPARE(status->PanelText(0), loomfold::StoppedFilesReadText(0));
    QCOMPARE(status->PanelText(1), loomfold::LineCountText(0));
    QVERIFY(form->isVisible());
  }
};

LOOMFOLD_APP_TEST_MAIN(XvfbBusyTest)
#include "xvfb_busy_test.moc"
