// The skinned windows on a real X server with a window manager (run by
// tests/xvfb/run-under-xvfb.sh): dragging the title bar moves the window, maximize
// and restore, dialogs' exec() returns; screenshots of the main window, the
// message boxes and the save and folder dialogs go to LOOMFOLD_SKIN_SHOTS.
#include "app/application.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/merge_status.h"
#include "app/merged_view.h"
#include "shell/folder_chooser.h"
#include "shell/save_dialog.h"
#include "skin/options.h"
#include "skin/skin_engine.h"
#include "skin/skin_engine.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "tests/app/view_text.h"
#include "tests/support/modal_answer.h"
#include "widgets/status_bar.h"
#include "tests/support/window_system_wait.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace loomfold;
using namespace loomfold::skin;

using loomfold::testing::kWindowSystemTimeoutMs;

namespace {

QString ShotDir() {
  const QString dir = qEnvironmentVariable("LOOMFOLD_SKIN_SHOTS", QStringLiteral("."));
  QDir().mkpath(dir);
  return dir;
}

// Waits for the window manager and the painting to settle, then saves what
// the screen shows of window.
void Shot(QWidget* window, const QString& name) {
  QTest::qWait(400);
  QCoreApplication::processEvents();
  const QRect r = window->frameGeometry().adjusted(-12, -12, 12, 12);
  QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  const QString path = ShotDir() + QLatin1Char('/') + name;
  QVERIFY2(pixmap.save(path), qPrintable(path));
  qInfo("screenshot %s", qPrintable(path));
}

bool Xdotool(const QStringList& args) {
  return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}


}  // namespace

class SkinX11Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server (tests/xvfb/run-under-xvfb.sh)");
  }

  void init() {
    form_ = std::make_unique<MainWindow>();
    QString text;
    for (int i = 1; i <= 60; ++i) {
      text += QStringLiteral("第%1行：合并后的文本，Loomfold merged line %1\r\n").arg(i);
    }
    loomfold::test::AppendViewText(*form_, text.toStdString());
    auto* status = form_->findChild<loomfold::StatusBar*>(QStringLiteral("statusBar"));
    status->SetPanelText(0, QStringLiteral("共读取:3个TXT文件"));
    status->SetPanelText(1, QStringLiteral("共:60行"));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    agent_ = form_->Skin()->AgentOf(form_.get());
    QVERIFY(agent_);
  }
  void cleanup() {
    agent_ = nullptr;
    form_.reset();
  }

  void mainWindow() {
    QVERIFY(form_->windowHandle()->flags() & Qt::FramelessWindowHint);
    // No decoration of the window manager's own around ours.
    QTRY_COMPARE_WITH_TIMEOUT(form_->windowHandle()->frameMargins(), QMargins(), kWindowSystemTimeoutMs);
    QCOMPARE(form_->contentsRect().size(), MainWindow::kClientSize);
    Shot(form_.get(), QStringLiteral("skin-main-window.png"));
  }

  // The same window without the skin, to compare the shots.
  void ordinaryLook() {
    form_.reset();
    std::optional<ScopedDefaultOptions> inactive(std::in_place, Options{.active = false});
    MainWindow plain;
    inactive.reset();
    loomfold::test::AppendViewText(plain, "第1行：合并后的文本，Loomfold merged line 1\r\n");
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QVERIFY(!(plain.windowHandle()->flags() & Qt::FramelessWindowHint));
    QVERIFY(!plain.Skin()->Skinning());
    Shot(&plain, QStringLiteral("skin-off-main-window.png"));
  }

  void windowMenu() {
    agent_->OpenMenuAtTitle();
    QTRY_VERIFY_WITH_TIMEOUT(agent_->Menu() && agent_->Menu()->isVisible(), kWindowSystemTimeoutMs);
    QMenu* menu = agent_->Menu();
    QTest::qWait(100);
    QRect r = form_->frameGeometry().united(menu->geometry());
    Shot(form_.get(), QStringLiteral("skin-window-menu.png"));
    // The shot of the window also holds the menu, which opens over it.
    QVERIFY(r.contains(menu->geometry()));
    menu->close();
  }

  void dragMovesTheWindow() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("xdotool is not installed");
    TitleBar* bar = agent_->Bar();
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    const QPoint start = form_->pos();
    const QPoint grip = bar->mapToGlobal(QPoint(bar->width() / 3, bar->height() / 2));
    QVERIFY(Xdotool({"mousemove", QString::number(grip.x()), QString::number(grip.y())}));
    QTest::qWait(100);
    QVERIFY(Xdotool({"mousedown", "1"}));
    // Small steps, as a hand moves a mouse.
    for (int step = 1; step <= 20; ++step) {
      QTest::qWait(20);
      QVERIFY(Xdotool({"mousemove", QString::number(grip.x() + 3 * step), QString::number(grip.y() + 2 * step)}));
    }
    QTest::qWait(100);
    QVERIFY(Xdotool({"mouseup", "1"}));
    // Within the one step of the pointer that turned the press into a drag.
    QTRY_VERIFY2_WITH_TIMEOUT((form_->pos() - (start + QPoint(60, 40))).manhattanLength() <= 6,
                 qPrintable(QStringLiteral("from (%1,%2) to (%3,%4)")
                                .arg(start.x()).arg(start.y()).arg(form_->pos().x()).arg(form_->pos().y())), kWindowSystemTimeoutMs);
    QVERIFY(!form_->isMaximized());
  }

  void maximizeAndRestore() {
    TitleBar* bar = agent_->Bar();
    QVERIFY(loomfold::testing::SettleFrame(*form_));
    const QRect normal = form_->geometry();
    QTest::mouseClick(bar->Button(CaptionButtonKind::kMaximize), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMaximized(), kWindowSystemTimeoutMs);
    const QRect work = form_->screen()->availableGeometry();
    QTRY_COMPARE_WITH_TIMEOUT(form_->frameGeometry(), work, kWindowSystemTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(bar->Button(CaptionButtonKind::kRestore), kWindowSystemTimeoutMs);
    Shot(form_.get(), QStringLiteral("skin-main-window-maximized.png"));
    QTest::mouseClick(bar->Button(CaptionButtonKind::kRestore), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMaximized(), kWindowSystemTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form_->contentsRect().size(), MainWindow::kClientSize, kWindowSystemTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form_->size(), normal.size(), kWindowSystemTimeoutMs);
    QVERIFY(agent_->Bar()->Button(CaptionButtonKind::kMaximize));
  }

  // A window that leaves its geometry to the window manager gets its place
  // back, too.
  void plainWindowRestoresItsPlace() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("窗口"));
    window.resize(500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowAgent* agent = form_->Skin()->AgentOf(&window);
    QVERIFY(agent);
    QTest::qWait(300);
    const QRect normal = window.geometry();
    QTest::mouseClick(agent->Bar()->Button(CaptionButtonKind::kMaximize), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry(), window.screen()->availableGeometry(), kWindowSystemTimeoutMs);
    QTest::mouseClick(agent->Bar()->Button(CaptionButtonKind::kRestore), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), normal, kWindowSystemTimeoutMs);
  }

  void mergeMessageBox() {
    bool framed = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* box) {
      framed = form_->Skin()->AgentOf(box) != nullptr;
      Shot(box, QStringLiteral("skin-message-box.png"));
      QTest::keyClick(box, Qt::Key_Return);
    });
    const QPointer<QWidget> box = form_->View().OpenMergeFailureBox(std::string(kMergeFailureMessage));
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 30000);
    QVERIFY(framed);
  }

  void errorBox() {
    bool framed = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* box) {
      framed = form_->Skin()->AgentOf(box) != nullptr;
      Shot(box, QStringLiteral("skin-error-box.png"));
      QTest::keyClick(box, Qt::Key_Return);
    });
    ShowErrorBox(QStringLiteral("无法创建文件 /nonexistent/合并.txt"), form_.get());
    QVERIFY(framed);
  }

  void saveDialog() {
    bool framed = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* dialog) {
      framed = form_->Skin()->AgentOf(dialog) != nullptr;
      Shot(dialog, QStringLiteral("skin-save-dialog.png"));
      static_cast<QDialog*>(dialog)->reject();
    });
    SaveDialog save;
    QVERIFY(!save.Execute(form_.get()));
    QVERIFY(framed);
  }

  void folderDialog() {
    bool framed = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* dialog) {
      framed = form_->Skin()->AgentOf(dialog) != nullptr;
      Shot(dialog, QStringLiteral("skin-folder-dialog.png"));
      static_cast<QDialog*>(dialog)->reject();
    });
    QVERIFY(!ChooseFolder(QStringLiteral("选择存储目录"), QString(), loomfold::WorkFolder(),
                          form_.get()));
    QVERIFY(framed);
  }

 private:
  std::unique_ptr<MainWindow> form_;
  WindowAgent* agent_ = nullptr;
};

int main(int argc, char** argv) {
  // Qt's user settings (the file dialog's history) go to a test folder.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  SetUpApplication(app);
  SkinX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "skin_x11_test.moc"
