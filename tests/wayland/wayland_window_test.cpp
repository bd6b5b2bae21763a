// The real main window as a client of a Wayland compositor (run by
// tests/wayland/run-under-weston.sh, skin on and off): what reaches the
// compositor, read from the client's protocol log, and what it sends back.
// The title and the app id, the frame (ours under the skin, Qt's or the
// compositor's without), maximize and restore through the title bar,
// message boxes and dialogs framed and transient for the main window, no
// stream of geometry requests after the show, a title-bar drag left to the
// compositor (and, with a pointer, carried out by it), the window menu at
// the icon, and grabs of the framed windows in this build folder.
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/merge_status.h"
#include "app/merged_view.h"
#include "skin/skin_engine.h"
#include "skin/title_bar.h"
#include "shell/folder_chooser.h"
#include "shell/save_dialog.h"
#include "skin/window_agent.h"
#include "tests/app/app_test.h"
#include "tests/support/display_input.h"
#include "tests/support/window_system_wait.h"

#include <QDialog>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>

using loomfold::MainWindow;
using loomfold::skin::CaptionButtonKind;
using loomfold::skin::TitleBar;
using loomfold::skin::WindowAgent;
using namespace loomfold::testing::display_input;

using loomfold::testing::kWindowSystemTimeoutMs;

namespace {

constexpr auto kCaption = "Loomfold1.0.20130402";

bool SkinOn() { return qgetenv("LOOMFOLD_TEST_SKIN") != "off"; }
QString SkinName() { return SkinOn() ? QStringLiteral("skin-on") : QStringLiteral("skin-off"); }

// The client's side of the conversation with the compositor, as libwayland
// writes it under WAYLAND_DEBUG: one line per request ("->") or event.
class ProtocolLog {
 public:
  static QString Path() { return qEnvironmentVariable("LOOMFOLD_WAYLAND_LOG"); }

  // From here on.
  void Mark() { mark_ = QFileInfo(Path()).size(); }

  [[nodiscard]] QString Text(bool since_mark = true) const {
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    if (since_mark) file.seek(mark_);
    return QString::fromUtf8(file.readAll());
  }
  // The first match since the mark.
  [[nodiscard]] QRegularExpressionMatch Find(const QString& pattern) const {
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(Text());
  }
  [[nodiscard]] int Count(const QString& pattern) const {
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = re.globalMatch(Text()); it.hasNext(); it.next()) ++n;
    return n;
  }
  [[nodiscard]] bool Offers(const QString& global) const {
    return QRegularExpression(QStringLiteral(R"(global\(\d+, "%1")").arg(global)).match(Text(false)).hasMatch();
  }

 private:
  qint64 mark_ = 0;
};

QString Escaped(const QString& text) { return QRegularExpression::escape(text); }

bool SaveGrab(QWidget* window, const QString& name) {
  const QString path =
      QDir::current().filePath(QStringLiteral("wayland-%1-%2.png").arg(name, SkinName()));
  qInfo("grab: %s", qPrintable(path));
  return window->grab().save(path);
}

}  // namespace

class WaylandWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form_;
  ProtocolLog log_;
  // The main window's xdg_toplevel and xdg_surface, as the log names them.
  QString toplevel_;
  QString surface_;

  [[nodiscard]] WindowAgent* Agent() const {
    return form_->Skin()->AgentOf(form_.get());
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
      QSKIP("needs a Wayland compositor (run through tests/wayland/run-under-weston.sh)");
    }
    if (ProtocolLog::Path().isEmpty() || !QFileInfo::exists(ProtocolLog::Path())) {
      QSKIP("needs the protocol log of tests/wayland/run-under-weston.sh");
    }
  }

  void init() {
    log_.Mark();
    form_ = std::make_unique<MainWindow>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The toplevel that got our caption, and the xdg_surface it was made from.
    QTRY_VERIFY_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_toplevel@(\d+)\.set_title\("%1"\))").arg(kCaption)).hasMatch(), kWindowSystemTimeoutMs);
    toplevel_ = log_.Find(QStringLiteral(R"(-> xdg_toplevel@(\d+)\.set_title\("%1"\))").arg(kCaption)).captured(1);
    surface_ = log_.Find(QStringLiteral(R"(-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@%1\))").arg(toplevel_)).captured(1);
    QVERIFY(!surface_.isEmpty());
    QCOMPARE(form_->Skin()->Skinning(), SkinOn());
  }
  void cleanup() {
    form_.reset();
    toplevel_.clear();
    surface_.clear();
  }

  void captionAndAppId() {
    QCOMPARE(form_->windowTitle(), QString::fromLatin1(kCaption));
    // The app id is the desktop file's name, so that the compositor finds
    // the menu entry and its icon.
    const QString app_id = QStringLiteral(LOOMFOLD_APP_ID);
    QCOMPARE(QFileInfo(QStringLiteral(LOOMFOLD_DESKTOP_FILE)).fileName(), app_id + QStringLiteral(".desktop"));
    QVERIFY2(log_.Find(QStringLiteral(R"(-> xdg_toplevel@%1\.set_app_id\("%2"\))").arg(toplevel_, Escaped(app_id))).hasMatch(),
             qPrintable(log_.Text().left(4000)));
    // Only one title, the whole caption, from the first request on.
    QCOMPARE(log_.Count(QStringLiteral(R"(-> xdg_toplevel@%1\.set_title\()").arg(toplevel_)), 1);
  }

  // Under the skin only our frame: the window is frameless to Qt, which then
  // draws no decoration of its own. Without the skin the window has a frame
  // of the platform's: the compositor's, or Qt's where the compositor
  // offers none.
  void oneFrame() {
    QWindow* handle = form_->windowHandle();
    const bool server_side = log_.Offers(QStringLiteral("zxdg_decoration_manager_v1"));
    if (SkinOn()) {
      QVERIFY(handle->flags() & Qt::FramelessWindowHint);
      QVERIFY(Agent() && Agent()->Bar() && Agent()->Bar()->isVisible());
      QCOMPARE(handle->frameMargins(), QMargins());
      QCOMPARE(form_->contentsRect().size(), MainWindow::kClientSize);
      // The surface is the window with our frame, nothing around it.
      const QSize outer = form_->size();
      QTRY_VERIFY_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\(0, 0, %2, %3\))")
                                .arg(surface_).arg(outer.width()).arg(outer.height())).hasMatch(), kWindowSystemTimeoutMs);
    } else {
      QVERIFY(!(handle->flags() & Qt::FramelessWindowHint));
      QCOMPARE(form_->size(), MainWindow::kClientSize);
      if (!server_side) {
        // Qt's own decoration around the client area.
        QVERIFY2(handle->frameMargins().top() > 0, "Qt's decoration frames the window");
      }
    }
    QTest::qWait(300);
    QVERIFY(SaveGrab(form_.get(), QStringLiteral("main-window")));
  }

  // A Wayland client cannot place its window: the compositor does. The
  // window asks nothing more after the show than its first geometry.
  void noGeometryStreamAfterTheShow() {
    QTest::qWait(3000);
    const int geometry = log_.Count(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\()").arg(surface_));
    const int commits = log_.Count(QStringLiteral(R"(-> wl_surface@\d+\.commit\(\))"));
    qInfo("in three seconds: %d geometry requests, %d commits", geometry, commits);
    QVERIFY2(geometry <= 4, qPrintable(QStringLiteral("%1 geometry requests").arg(geometry)));
    QVERIFY2(commits <= 30, qPrintable(QStringLiteral("%1 commits").arg(commits)));
    // Asking for a place, as a centring would, costs at most the one
    // request and starts nothing; the compositor keeps the window where it is.
    log_.Mark();
    form_->windowHandle()->setFramePosition(QPoint(100, 80));
    QTest::qWait(500);
    QVERIFY(log_.Count(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\()").arg(surface_)) <= 1);
  }

  // Our maximize and restore buttons ask the compositor, which answers with
  // a configure of the whole output and then of the window's own size.
  void maximizeAndRestore() {
    const QSize normal = form_->size();
    const QSize outer = form_->frameGeometry().size();
    const QSize output = form_->screen()->geometry().size();
    log_.Mark();
    TitleBar* bar = Agent() ? Agent()->Bar() : nullptr;
    if (bar) {
      QTest::mouseClick(bar->Button(CaptionButtonKind::kMaximize), Qt::LeftButton);
    } else {
      form_->showMaximized();  // the decoration's button takes the same road
    }
    QTRY_VERIFY_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_toplevel@%1\.set_maximized\(\))").arg(toplevel_)).hasMatch(), kWindowSystemTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(^\[\s*[\d.]+\] xdg_toplevel@%1\.configure\(%2, %3, array\[[1-9]\d*\]\))")
                              .arg(toplevel_).arg(output.width()).arg(output.height())).hasMatch(),
                 qPrintable(log_.Text().right(3000)), kWindowSystemTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMaximized(), kWindowSystemTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form_->frameGeometry().size(), output, kWindowSystemTimeoutMs);
    if (bar) QTRY_VERIFY_WITH_TIMEOUT(bar->Button(CaptionButtonKind::kRestore), kWindowSystemTimeoutMs);
    QTest::qWait(200);
    QVERIFY(SaveGrab(form_.get(), QStringLiteral("main-window-maximized")));

    log_.Mark();
    if (bar) {
      QTest::mouseClick(bar->Button(CaptionButtonKind::kRestore), Qt::LeftButton);
    } else {
      form_->showNormal();
    }
    QTRY_VERIFY_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_toplevel@%1\.unset_maximized\(\))").arg(toplevel_)).hasMatch(), kWindowSystemTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isMaximized(), kWindowSystemTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(form_->size(), normal, kWindowSystemTimeoutMs);
    QCOMPARE(form_->contentsRect().size(), MainWindow::kClientSize);
    if (bar) QVERIFY(bar->Button(CaptionButtonKind::kMaximize));
    QTRY_VERIFY_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\(0, 0, %2, %3\))")
                              .arg(surface_).arg(outer.width()).arg(outer.height())).hasMatch(), kWindowSystemTimeoutMs);
  }

  // The program's message boxes and dialogs: framed like the main window,
  // modal, and transient for the main window, so that the compositor keeps
  // them over it.
  void dialogOverTheMainWindow_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("merge message") << QStringLiteral("merge-message");
    QTest::newRow("error box") << QStringLiteral("error-box");
    QTest::newRow("save dialog") << QStringLiteral("save-dialog");
    QTest::newRow("folder chooser") << QStringLiteral("folder-chooser");
  }
  void dialogOverTheMainWindow() {
    QFETCH(QString, which);
    log_.Mark();
    struct Seen {
      bool shown = false;
      QString title;
      bool framed = false;
      bool frameless = false;
      QMargins platform_frame;
      bool transient_for_main = false;
      bool modal = false;
      bool grabbed = false;
    } seen;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* dialog) {
      seen.shown = true;
      seen.title = dialog->windowTitle();
      seen.framed = form_->Skin()->AgentOf(dialog) != nullptr;
      seen.frameless = dialog->windowHandle()->flags() & Qt::FramelessWindowHint;
      seen.platform_frame = dialog->windowHandle()->frameMargins();
      seen.transient_for_main = dialog->windowHandle()->transientParent() == form_->windowHandle();
      seen.modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
      QTest::qWait(300);
      seen.grabbed = SaveGrab(dialog, which);
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
      } else {
        static_cast<QDialog*>(dialog)->reject();
      }
    });
    if (which == QLatin1String("merge-message")) {
      const QPointer<QWidget> box =
          form_->View().OpenMergeFailureBox(std::string(loomfold::kMergeFailureMessage));
      QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 30000);
    } else if (which == QLatin1String("error-box")) {
      loomfold::ShowErrorBox(QStringLiteral("无法创建文件 /nonexistent/合并.txt"), form_.get());
    } else if (which == QLatin1String("save-dialog")) {
      loomfold::SaveDialog save;
      QVERIFY(!save.Execute(form_.get()));
    } else {
      QVERIFY(!loomfold::ChooseFolder(QStringLiteral("选择存储目录"), QString(),
                                      loomfold::WorkFolder(), form_.get()));
    }
    QVERIFY(seen.shown);
    QVERIFY(seen.modal);
    QVERIFY(seen.transient_for_main);
    QVERIFY(seen.grabbed);
    if (SkinOn()) {
      QVERIFY(seen.framed);
      QVERIFY(seen.frameless);
      QCOMPARE(seen.platform_frame, QMargins());
    } else if (!log_.Offers(QStringLiteral("zxdg_decoration_manager_v1"))) {
      QVERIFY(seen.platform_frame.top() > 0);
    }
    // The dialog's toplevel names the main window's as its parent.
    const QRegularExpressionMatch toplevel =
        log_.Find(QStringLiteral(R"(-> xdg_toplevel@(\d+)\.set_title\("%1"\))").arg(Escaped(seen.title)));
    QVERIFY2(toplevel.hasMatch(), qPrintable(log_.Text().left(4000)));
    QVERIFY2(log_.Find(QStringLiteral(R"(-> xdg_toplevel@%1\.set_parent\(xdg_toplevel@%2\))")
                           .arg(toplevel.captured(1), toplevel_)).hasMatch(),
             qPrintable(log_.Text().left(4000)));
  }

  // Dragging the title bar is the compositor's business; where it offers no
  // pointer (as headless) the window stays where it is and sends nothing.
  void titleBarDragLeavesTheMoveToTheCompositor() {
    if (!SkinOn()) QSKIP("without the skin the decoration moves the window");
    TitleBar* bar = Agent()->Bar();
    QTest::qWait(300);
    log_.Mark();
    const QPoint grip(bar->width() / 3, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    for (int step = 1; step <= 20; ++step) QTest::mouseMove(bar, grip + QPoint(3 * step, 2 * step), 10);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(60, 40));
    QTest::qWait(200);
    QCOMPARE(log_.Count(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\()").arg(surface_)), 0);
    QVERIFY(!form_->isMaximized());
  }

  // With a pointer: a drag on the title bar hands the move to the
  // compositor, which moves the window with the pointer.
  void titleBarDragMovesTheWindowThroughTheCompositor() {
    if (InputDisplay().isEmpty()) QSKIP("needs a pointer (run-under-weston.sh --input)");
    if (!SkinOn()) QSKIP("without the skin the decoration moves the window");
    TitleBar* bar = Agent()->Bar();
    PointerWatch watch(form_->windowHandle());
    const QRect output = form_->screen()->geometry();
    const std::optional<QPoint> corner = FindWindowCorner(watch, output);
    QVERIFY2(corner, "the pointer found the window");
    // A grip on the bar, right of its icon, with room on the output to drag.
    const int room = output.right() - 80 - corner->x() - bar->x();
    const int left = bar->IconRect().right() + 12;
    if (room < left) QSKIP("the compositor put the window's title bar beyond the output");
    const QPoint grip = *corner + bar->mapTo(form_.get(), QPoint(qMin(bar->width() / 3, room), bar->height() / 2));
    log_.Mark();
    QVERIFY(PointerTo(grip));
    QTest::qWait(100);
    QVERIFY(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Small steps, as a hand moves a mouse.
    for (int step = 1; step <= 20; ++step) {
      QTest::qWait(20);
      QVERIFY(PointerTo(grip + QPoint(3 * step, 2 * step)));
    }
    QTest::qWait(100);
    QVERIFY(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY2_WITH_TIMEOUT(log_.Find(QStringLiteral(R"(-> xdg_toplevel@%1\.move\(wl_seat@\d+, \d+\))").arg(toplevel_)).hasMatch(),
                 qPrintable(log_.Text().right(4000)), kWindowSystemTimeoutMs);
    // Where the grip went, the window is under the pointer, once the
    // compositor has moved it.
    std::optional<QPoint> moved;
    const auto moved_with_the_grip = [&] {
      moved = WindowCornerAt(watch, grip + QPoint(60, 40));
      return moved && (*moved - (*corner + QPoint(60, 40))).manhattanLength() <= 6;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(moved_with_the_grip(),
                              qPrintable(moved ? QStringLiteral("from (%1,%2) to (%3,%4)")
                                                     .arg(corner->x()).arg(corner->y())
                                                     .arg(moved->x()).arg(moved->y())
                                               : QStringLiteral("the pointer found no window")),
                              kWindowSystemTimeoutMs);
    // The client asked for no place of its own on the way.
    QCOMPARE(log_.Count(QStringLiteral(R"(-> xdg_surface@%1\.set_window_geometry\()").arg(surface_)), 0);
    QVERIFY(!form_->isMaximized());
  }

  // The window menu belongs to the main window, which places it below the
  // title bar's icon, in the window's own coordinates: a compositor with a
  // pointer makes it a popup of the main window there; without one (as
  // headless) Qt can only make it a toplevel over the main window.
  void windowMenuAtTheIcon() {
    if (!SkinOn()) QSKIP("the window menu is the skin's");
    WindowAgent* agent = Agent();
    const bool pointer = !InputDisplay().isEmpty();
    if (pointer) {
      // As a user would, with the pointer over the window.
      PointerWatch watch(form_->windowHandle());
      QVERIFY(FindWindowCorner(watch, form_->screen()->geometry()));
    }
    log_.Mark();
    agent->OpenMenuAtTitle();
    QTRY_VERIFY_WITH_TIMEOUT(agent->Menu() && agent->Menu()->isVisible(), kWindowSystemTimeoutMs);
    QMenu* menu = agent->Menu();
    QCOMPARE(menu->windowHandle()->transientParent(), form_->windowHandle());
    const TitleBar* bar = agent->Bar();
    const QPoint at = bar->mapTo(form_.get(), QPoint(bar->IconRect().left(), bar->height()));
    QCOMPARE(menu->pos(), form_->mapToGlobal(at));
    QTest::qWait(200);
    const QRegularExpressionMatch popup = log_.Find(
        QStringLiteral(R"(-> xdg_surface@\d+\.get_popup\(new id xdg_popup@\d+, xdg_surface@(\d+), xdg_positioner@(\d+)\))"));
    if (popup.hasMatch()) {
      qInfo("the menu is a popup of the main window");
      QCOMPARE(popup.captured(1), surface_);
      const QRegularExpressionMatch anchor = log_.Find(
          QStringLiteral(R"(-> xdg_positioner@%1\.set_anchor_rect\((-?\d+), (-?\d+), )").arg(popup.captured(2)));
      QVERIFY(anchor.hasMatch());
      QCOMPARE(QPoint(anchor.captured(1).toInt(), anchor.captured(2).toInt()), at);
    } else {
      QVERIFY2(!pointer, qPrintable(log_.Text().left(4000)));
      qInfo("no pointer: the menu is a toplevel over the main window");
      QVERIFY2(log_.Find(QStringLiteral(R"(-> xdg_toplevel@\d+\.set_parent\(xdg_toplevel@%1\))").arg(toplevel_)).hasMatch(),
               qPrintable(log_.Text().left(4000)));
    }
    QVERIFY(SaveGrab(menu, QStringLiteral("window-menu")));
    menu->close();
  }
};

LOOMFOLD_APP_TEST_MAIN(WaylandWindowTest)

#include "wayland_window_test.moc"
