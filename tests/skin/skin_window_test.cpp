// A skinned window on the offscreen platform: its caption buttons and their
// requests, the hints, the window menu, moving and resizing by mouse and by
// keyboard.
#include "skin/caption_hint.h"
#include "skin/options.h"
#include "skin/skin_engine.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "skin/window_frame.h"
#include "tests/skin/skin_test_peers.h"
#include "tests/skin/skin_test_support.h"
#include "tests/skin/stand_in_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace loomfold::skin;
using namespace loomfold::skin::testing;

namespace {

// These tests drive skinned windows with synthetic Qt events and check the outcome on the window,
// its title bar, its frame and the agent that serves it. A StandInWindow normally brings its own
// engine, while a PlainDialog is skinned by a SkinEngine the test declares before it, so the
// dialog is destroyed first. Signal counts are compared right after the event, but window states
// and geometry are mostly polled with QTRY macros, because they may settle only once the event
// loop has run. Functions ending in _data supply the rows for the test of the same name.
QPoint TitlePoint(TitleBar* bar) { return QPoint(bar->width() / 2, bar->height() / 2); }

// A menu item's text without its mnemonic and shortcut.
QString Plain(QString text) {
  // Without a tab indexOf gives -1, and left(-1) would be unclear to read, so the full length is
  // used: "Close\tAlt+F4" gives "Close", and "Close" stays as it is.
  text = text.left(text.indexOf(QLatin1Char('\t')) < 0 ? text.size() : text.indexOf(QLatin1Char('\t')));
  // This must run before the bare ampersands are removed: "关闭(&C)" becomes "关闭" here, but would
  // end as "关闭(C)" if the ampersand went first.
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return text.remove(QLatin1Char('&'));
}

}  // namespace

class SkinWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls this after each test function and after each data row, also when a check failed. A
  // failing QVERIFY returns before the test reaches its own menu->close(), and the popup left open
  // would otherwise be found by the next test. The loop is there because popups can be stacked.
  void cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  // ------------------------------------------------------ caption buttons

  void captionButtonsRequestAndAct() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    // The spies are attached before the first click and count over the whole test, so each count
    // of 1 also shows that no request was sent twice.
    QSignalSpy maximize(bar, &TitleBar::MaximizeRequested);
    QSignalSpy restore(bar, &TitleBar::RestoreRequested);
    QSignalSpy minimize(bar, &TitleBar::MinimizeRequested);
    QSignalSpy close(bar, &TitleBar::CloseRequested);

    QTest::mouseClick(bar->Button(CaptionButtonKind::kMaximize), Qt::LeftButton);
    QCOMPARE(maximize.count(), 1);
    QTRY_VERIFY(window.isMaximized());
    // Button() gives null for a kind the bar does not show at the moment. Maximize and restore
    // replace each other, so the button has to be looked up again after each change of state.
    QVERIFY(bar->Button(CaptionButtonKind::kRestore));
    QVERIFY(!bar->Button(CaptionButtonKind::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButtonKind::kRestore), Qt::LeftButton);
    QCOMPARE(restore.count(), 1);
    QTRY_VERIFY(!window.isMaximized());
    // contentsRect leaves out the margins around the client area, so this compares the 811 x 555
    // client itself. It is polled because StandInWindow may correct its size from a timer after
    // the restore.
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    QVERIFY(bar->Button(CaptionButtonKind::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButtonKind::kMinimize), Qt::LeftButton);
    QCOMPARE(minimize.count(), 1);
    QTRY_VERIFY(window.isMinimized());
    // The window is brought back from the minimized state so that the close button is clicked on a
    // window that is showing.
    window.showNormal();

    QTest::mouseClick(bar->Button(CaptionButtonKind::kClose), Qt::LeftButton);
    QCOMPARE(close.count(), 1);
    QTRY_VERIFY(!window.isVisible());
  }

  void doubleClickMaximizesAndRestores() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, TitlePoint(bar));
    QTRY_VERIFY(window.isMaximized());
    // The point is computed afresh because the bar has the maximized width by now, and its middle
    // has moved.
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, TitlePoint(bar));
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
  }

  // What other code asks to tell the title bar from the window's own widgets.
  void titleBarIsKnownByItsType() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    QVERIFY(bar);
    QVERIFY(InTitleBar(bar));
    QVERIFY(InTitleBar(bar->Button(CaptionButtonKind::kClose)));
    QVERIFY(!InTitleBar(&window));
    QVERIFY(!InTitleBar(nullptr));
    auto* frame = window.findChild<WindowFrame*>();
    if (frame != nullptr) QVERIFY(!InTitleBar(frame));
    for (QPushButton* button : window.findChildren<QPushButton*>()) QVERIFY(!InTitleBar(button));
    // A renamed bar is still the bar.
    bar->setObjectName(QStringLiteral("renamed"));
    QVERIFY(InTitleBar(bar));
  }

  void dialogKeepsItsButtons() {
    // Locals are destroyed in reverse order, so the engine declared here outlives the dialog it
    // skins.
    SkinEngine engine;
    PlainDialog dialog;
    Show(dialog);
    auto* bar = dialog.findChild<TitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->Button(CaptionButtonKind::kClose));
    // The skin must not add buttons that the dialog did not ask for: both lookups give null.
    QVERIFY(!bar->Button(CaptionButtonKind::kMinimize));
    QVERIFY(!bar->Button(CaptionButtonKind::kMaximize));
  }

  // ---------------------------------------------------------------- hints

  void hintPausesAreTheApplications() {
    const HintPauses pauses;
    QCOMPARE(pauses.ShowDelay(), 1000);
    QCOMPARE(pauses.HideDelay(), 3500);
    StandInWindow window;
    Show(window);
    CaptionHint* hint = window.findChild<TitleBar*>()->Hint();
    QVERIFY(hint);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window.findChild<TitleBar*>()->Button(CaptionButtonKind::kClose), &enter);
    QVERIFY(CaptionHintTestPeer::ShowTimer(*hint).isActive());
    QCOMPARE(CaptionHintTestPeer::ShowTimer(*hint).interval(), 1000);
    QCOMPARE(CaptionHintTestPeer::HideTimer(*hint).interval(), 3500);
    QVERIFY(!hint->Visible());
  }

  void hintShowsAndHides_data() {
    // The button kind travels as an int and is cast back when it is used, which spares registering
    // the enum as a meta type.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("text");
    QTest::newRow("close") << int(CaptionButtonKind::kClose) << false << "Close";
    QTest::newRow("maximize") << int(CaptionButtonKind::kMaximize) << false << "Maximize";
    QTest::newRow("minimize") << int(CaptionButtonKind::kMinimize) << false << "Minimize";
    // The restore button exists only on a maximized window, hence the one row with true.
    QTest::newRow("restore") << int(CaptionButtonKind::kRestore) << true << "Restore";
  }
  void hintShowsAndHides() {
    QFETCH(int, button);
    QFETCH(bool, maximized);
    QFETCH(QString, text);
    // Shortened pauses, in the same proportion: shown at 80 ms, hidden at 280 ms.
    const ScopedHintPauses short_pauses(HintPauses{40, 200});
    StandInWindow window;
    Show(window);
    if (maximized) {
      window.showMaximized();
      QTRY_VERIFY(window.isMaximized());
    }
    auto* bar = window.findChild<TitleBar*>();
    CaptionHint* hint = bar->Hint();
    QSignalSpy shown(hint, &CaptionHint::Shown);
    QSignalSpy hidden(hint, &CaptionHint::Hidden);
    QElapsedTimer clock;
    // The clock starts before the Enter event, so the time read later cannot come out shorter than
    // the pause counted from that event.
    clock.start();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar->Button(CaptionButtonKind(button)), &enter);
    QVERIFY(!hint->Visible());
    // wait() succeeds only for a signal that arrives while it is waiting, and 5000 ms is merely
    // the upper limit. The checks up to the wait for Hidden must therefore stay quick, or that
    // signal could be missed.
    QVERIFY(shown.wait(5000));
    QVERIFY(clock.elapsed() >= 80);
    QVERIFY(hint->Visible());
    QCOMPARE(hint->Text(), text);
    // The signal carries the text as its first argument, and it must agree with what the hint
    // reports itself.
    QCOMPARE(shown.at(0).at(0).toString(), text);
    QVERIFY(hidden.wait(5000));
    QVERIFY(clock.elapsed() >= 280);
    QVERIFY(!hint->Visible());
  }

  void leavingCancelsTheHint() {
    const ScopedHintPauses short_pauses(HintPauses{40, 200});
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    CaptionHint* hint = bar->Hint();
    QSignalSpy shown(hint, &CaptionHint::Shown);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(bar->Button(CaptionButtonKind::kClose), &enter);
    QApplication::sendEvent(bar->Button(CaptionButtonKind::kClose), &leave);
    QVERIFY(!CaptionHintTestPeer::ShowTimer(*hint).isActive());
    QTest::qWait(150);
    QCOMPARE(shown.count(), 0);
  }

  void noHintsWithoutTheOption() {
    // Only this option is named, so the others keep their defaults. With it off the title bar has
    // no hint object at all, and Hint() gives null.
    SkinEngine engine(nullptr, Options{.caption_button_hints = false});
    PlainDialog dialog;
    Show(dialog);
    QVERIFY(!dialog.findChild<TitleBar*>()->Hint());
  }

  // ---------------------------------------------------------- window menu

  void windowMenuOpens_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("icon click") << 0;
    QTest::newRow("right click on the title bar") << 1;
    QTest::newRow("alt+space") << 2;
  }
  void windowMenuOpens() {
    QFETCH(int, how);
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    // The click has to land inside the icon's rectangle, as a click elsewhere on the bar is not
    // what this row tests.
    if (how == 0) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->IconRect().center());
    if (how == 1) {
      // The context menu event is built by hand, with the same point in the bar's own and in
      // global coordinates.
      QContextMenuEvent event(QContextMenuEvent::Mouse, TitlePoint(bar), bar->mapToGlobal(TitlePoint(bar)));
      QApplication::sendEvent(bar, &event);
    }
    // The key goes to a button in the client area, not to the title bar, so the row shows that the
    // shortcut works while an ordinary control receives the keys.
    if (how == 2) QTest::keyClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("SkinWindowMenu"));
    // The pointers are compared: the menu must use the very style object of the window's engine.
    QVERIFY(menu->style() == window.skin->Style());
    QStringList texts;
    for (QAction* action : menu->actions()) {
      // Separators have no label to compare and are skipped, so the list below fixes the wording
      // and order of the real items only.
      if (!action->isSeparator()) texts << Plain(action->text());
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("还原"), QStringLiteral("移动"), QStringLiteral("大小"),
                                 QStringLiteral("最小化"), QStringLiteral("最大化"), QStringLiteral("关闭")}));
    menu->close();
  }

  void windowMenuGreysWhatDoesNotApply_data() {
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("enabled");  // one letter per item: R M S N X C
    // Each letter stands for an enabled item and a dash for a greyed one. The main window never
    // offers S, since its client size is fixed, and maximized it also loses M and X but gains R.
    QTest::newRow("main window") << false << false << "-M-NXC";
    QTest::newRow("main window maximized") << false << true << "R--N-C";
    QTest::newRow("resizable dialog") << true << false << "-MS--C";
  }
  void windowMenuGreysWhatDoesNotApply() {
    QFETCH(bool, dialog);
    QFETCH(bool, maximized);
    QFETCH(QString, enabled);
    SkinEngine engine;
    std::unique_ptr<QWidget> window;
    if (dialog) {
      window = std::make_unique<PlainDialog>();
    } else {
      // False leaves out the window's own engine, so that the engine of this test is the one that
      // skins it, as it is for the dialog.
      window = std::make_unique<StandInWindow>(false);
    }
    Show(*window);
    if (maximized) {
      window->showMaximized();
      QTRY_VERIFY(window->isMaximized());
    }
    WindowAgent* agent = engine.AgentOf(window.get());
    agent->OpenMenuAtTitle();
    QMenu* menu = agent->Menu();
    QVERIFY(menu);
    // The order must match the letters in "RMSNXC" below, as both are read with the same index.
    const char* names[] = {"SkinMenuRestore", "SkinMenuMove", "SkinMenuSize",
                           "SkinMenuMinimize", "SkinMenuMaximize", "SkinMenuClose"};
    QString got;
    for (int i = 0; i < 6; ++i) {
      auto* action = menu->findChild<QAction*>(QString::fromLatin1(names[i]));
      QVERIFY(action);
      // A maximized main window, for example, adds R, two dashes, N, a dash and C, which gives
      // "R--N-C".
      got += action->isEnabled() ? QStringLiteral("RMSNXC")[i] : QLatin1Char('-');
    }
    QCOMPARE(got, enabled);
    // Move and Size are left out here; the icon check covers the other four. QVERIFY2 puts the
    // item's name in the failure message.
    for (const char* name : {"SkinMenuRestore", "SkinMenuMinimize", "SkinMenuMaximize", "SkinMenuClose"}) {
      QVERIFY2(!menu->findChild<QAction*>(QString::fromLatin1(name))->icon().isNull(), name);
    }
    menu->close();
  }

  void windowMenuItemsWork_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("maximize then restore") << "SkinMenuMaximize";
    QTest::newRow("minimize") << "SkinMenuMinimize";
    QTest::newRow("close") << "SkinMenuClose";
    QTest::newRow("move") << "SkinMenuMove";
  }
  void windowMenuItemsWork() {
    QFETCH(QString, item);
    StandInWindow window;
    Show(window);
    WindowAgent* agent = window.skin->AgentOf(&window);
    auto trigger = [&](const QString& name) {
      agent->OpenMenuAtTitle();
      agent->Menu()->findChild<QAction*>(name)->trigger();
      agent->Menu()->close();
    };
    trigger(item);
    if (item == QLatin1String("SkinMenuMaximize")) {
      QTRY_VERIFY(window.isMaximized());
      trigger(QStringLiteral("SkinMenuRestore"));
      QTRY_VERIFY(!window.isMaximized());
      QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    } else if (item == QLatin1String("SkinMenuMinimize")) {
      QTRY_VERIFY(window.isMinimized());
    } else if (item == QLatin1String("SkinMenuClose")) {
      QTRY_VERIFY(!window.isVisible());
    } else {
      QTRY_COMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kMove);
      QCOMPARE(QWidget::keyboardGrabber(), agent->Bar());
      const QPoint start = window.pos();
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
      QTRY_COMPARE(window.pos(), start + QPoint(8, 8));
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
      QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
      QVERIFY(!QWidget::keyboardGrabber());
      QCOMPARE(window.pos(), start + QPoint(8, 8));
    }
  }

  void keyboardSizeAndEscape() {
    SkinEngine engine;
    PlainDialog dialog;
    Show(dialog);
    WindowAgent* agent = engine.AgentOf(&dialog);
    const QSize start = dialog.size();
    agent->BeginKeyboard(KeyboardMode::kSize);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTRY_COMPARE(dialog.size(), start + QSize(16, 0));
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape);
    QTRY_COMPARE(dialog.size(), start);
    QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
  }

  void altF4Closes() {
    StandInWindow window;
    Show(window);
    QTest::keyClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::Key_F4, Qt::AltModifier);
    QTRY_VERIFY(!window.isVisible());
  }

  // ------------------------------------------------------- move and resize

  void dragMovesTheWindow() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    const QPoint start = window.pos();
    const QPoint press = TitlePoint(bar);
    // The bar's global origin is read once, before the press. The bar travels with the window
    // during the drag, so an origin read later would already include part of the movement.
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    SendMouse(bar, origin, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, origin, QEvent::MouseMove, press + QPoint(4, 0), Qt::NoButton, Qt::LeftButton);
    // Both moves are measured from the press, not from each other: the window ends at (40, 30),
    // not at (44, 30).
    SendMouse(bar, origin, QEvent::MouseMove, press + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
    SendMouse(bar, origin, QEvent::MouseButtonRelease, press + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    // Offscreen has no system move: the window moved by our own.
    QTRY_COMPARE(window.pos(), start + QPoint(40, 30));
  }

  void resizableDialogResizesAtItsBorder() {
    SkinEngine engine;
    PlainDialog dialog;
    Show(dialog);
    auto* frame = dialog.findChild<WindowFrame*>();
    QVERIFY(frame->Resizable());
    const QSize start = dialog.size();
    // Two pixels inside the right edge and halfway down, so only the right edge is hit; the last
    // pixel of the frame hits right and bottom together.
    const QPoint edge(frame->width() - 2, frame->height() / 2);
    QCOMPARE(frame->EdgesAt(edge), Qt::Edges(Qt::RightEdge));
    QCOMPARE(frame->EdgesAt(QPoint(frame->width() - 1, frame->height() - 1)),
             Qt::Edges(Qt::RightEdge | Qt::BottomEdge));
    const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
    SendMouse(frame, origin, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    SendMouse(frame, origin, QEvent::MouseMove, edge + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    SendMouse(frame, origin, QEvent::MouseButtonRelease, edge + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    QTRY_COMPARE(dialog.size(), start + QSize(30, 0));
  }

  // A size increment governs the border: the hit test offers only the edges
  // that can move, and our own resize (as the keyboard's) goes in its steps.
  void borderFollowsSizeIncrement_data() {
    QTest::addColumn<QSize>("increment");
    QTest::addColumn<QPoint>("drag");  // of the bottom right corner
    QTest::addColumn<Qt::Edges>("corner");
    QTest::addColumn<QSize>("grown");
    QTest::addColumn<QSize>("key_right_down");  // one Right and one Down key after the drag
    constexpr int kHeld = 1 << 14;
    const Qt::Edges both = Qt::RightEdge | Qt::BottomEdge;
    QTest::newRow("no increment") << QSize(0, 0) << QPoint(30, 20) << both << QSize(30, 20)
                                  << QSize(8, 8);
    QTest::newRow("steps of 10") << QSize(10, 10) << QPoint(34, 26) << both << QSize(30, 30)
                                 << QSize(10, 10);
    QTest::newRow("width held") << QSize(kHeld, 0) << QPoint(30, 20) << Qt::Edges(Qt::BottomEdge)
                                << QSize(0, 20) << QSize(0, 8);
    QTest::newRow("height held") << QSize(0, kHeld) << QPoint(30, 20) << Qt::Edges(Qt::RightEdge)
                                 << QSize(30, 0) << QSize(8, 0);
    QTest::newRow("both held") << QSize(kHeld, kHeld) << QPoint(30, 20) << Qt::Edges()
                               << QSize(0, 0) << QSize(0, 0);
  }
  void borderFollowsSizeIncrement() {
    QFETCH(QSize, increment);
    QFETCH(QPoint, drag);
    QFETCH(Qt::Edges, corner);
    QFETCH(QSize, grown);
    QFETCH(QSize, key_right_down);
    SkinEngine engine;
    PlainDialog dialog;
    dialog.setBaseSize(dialog.size());
    dialog.setSizeIncrement(increment);
    Show(dialog);
    WindowAgent* agent = engine.AgentOf(&dialog);
    auto* frame = dialog.findChild<WindowFrame*>();
    QCOMPARE(agent->Resizable(), bool(corner));
    const QPoint grip(frame->width() - 1, frame->height() - 1);
    QCOMPARE(frame->EdgesAt(grip), corner);
    const QSize start = dialog.size();
    const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
    SendMouse(frame, origin, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    SendMouse(frame, origin, QEvent::MouseMove, grip + drag, Qt::NoButton, Qt::LeftButton);
    SendMouse(frame, origin, QEvent::MouseButtonRelease, grip + drag, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.size(), start + grown);
    // Whatever the edges offered, the agent itself resizes only where the
    // increment lets it.
    const QSize after_drag = dialog.size();
    agent->BeginKeyboard(KeyboardMode::kSize);
    if (!corner) {
      QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
      return;
    }
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
    QCOMPARE(dialog.size(), after_drag + key_right_down);
  }
};

// Supplies a main() with a QApplication, which widgets need, and runs the slots of the class.
QTEST_MAIN(SkinWindowTest)
#include "skin_window_test.moc"
