// The skin engine on the offscreen platform: its options, which windows get
// the frame and how their size is held, the controls' style, and the
// ordinary look when the skin is off.
#include "skin/skin_engine.h"
#include "skin/options.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "skin/window_frame.h"
#include "skin/window_policy.h"
#include "tests/skin/skin_test_peers.h"
#include "tests/skin/skin_test_support.h"
#include "tests/skin/stand_in_window.h"
#include "tests/support/modal_answer.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <memory>
#include <optional>

using namespace loomfold::skin;
using namespace loomfold::skin::testing;

class SkinEngineTest : public QObject {
  Q_OBJECT

 private slots:
  // A popup left open by one test would keep taking mouse and keyboard input in the next. Closing
  // one can uncover another beneath it, hence the loop.
  void cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void builtInSkinIsOn() {
    StandInWindow window;
    QVERIFY(window.skin->CurrentSkin());
    QCOMPARE(window.skin->StreamError(), SkinError::kNone);
    QVERIFY(window.skin->Skinning());
  }

  // The program's settings: everything on, hints included, the built-in skin.
  void defaultOptions() {
    const Options& options = DefaultOptions();
    QVERIFY(options.active);
    QCOMPARE(options.controls, kAllControlKinds);
    QVERIFY(options.caption_button_hints);
    QVERIFY(options.print_preview);
    // The list is compared as a whole, so the order of the foreign controls counts, and so does an
    // extra entry.
    QStringList foreign;
    for (const ForeignControl& control : options.foreign_controls) {
      QCOMPARE(control.kind, ControlKind::kScrollBars);
      foreign << QString::fromLatin1(control.class_name);
    }
    QCOMPARE(foreign, (QStringList{QStringLiteral("QsciScintilla"), QStringLiteral("QsciScintillaBase")}));
    const QByteArray stream = options.skin_stream;
    QCOMPARE(stream, BuiltInSkinStream());
    // Guards the read of the four-byte header below.
    QVERIFY(stream.size() > 4);
    // The stream opens with a little-endian count of the bytes that follow it: a stream of 1004
    // bytes would have to begin with 1000.
    const auto count = qFromLittleEndian<quint32>(stream.constData());
    QCOMPARE(qsizetype(count), stream.size() - 4);
    // An engine takes over the default options when it is built, without a call to SetOptions.
    SkinEngine engine;
    QCOMPARE(engine.objectName(), QStringLiteral("SkinEngine"));
    QVERIFY(engine.CurrentOptions().active);
    QCOMPARE(engine.CurrentOptions().skin_stream, stream);
  }

  void scopedDefaultOptions() {
    {
      // The defaults are changed for this block only. The engine built inside it starts switched
      // off, and the one built after the block shows that the old defaults are back.
      const ScopedDefaultOptions off(Options{.active = false});
      QVERIFY(!DefaultOptions().active);
      SkinEngine engine;
      QVERIFY(!engine.Skinning());
    }
    QVERIFY(DefaultOptions().active);
    SkinEngine engine;
    QVERIFY(engine.Skinning());
  }

  // The opt-out is the Tag 99, set by name or by hand.
  void excludeFromSkinIsTag99() {
    QWidget by_name;
    QVERIFY(!IsExcludedFromSkin(by_name));
    ExcludeFromSkin(by_name);
    QCOMPARE(by_name.property("Tag").toInt(), 99);
    QVERIFY(IsExcludedFromSkin(by_name));
    QWidget by_hand;
    by_hand.setProperty("Tag", 99);
    QVERIFY(IsExcludedFromSkin(by_hand));
    // The property is read anew on each query, so overwriting the 99 brings the widget back under
    // the skin.
    by_hand.setProperty("Tag", 7);
    QVERIFY(!IsExcludedFromSkin(by_hand));
  }

  // ------------------------------------------------------------- framing

  void framesMainWindowAroundItsClientArea() {
    StandInWindow window;
    Show(window);
    WindowAgent* agent = window.skin->AgentOf(&window);
    QVERIFY(agent);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    // The flag is checked on the native window too, since a change to the widget alone would leave
    // the system's own frame in place.
    QVERIFY(window.windowHandle()->flags() & Qt::FramelessWindowHint);
    auto* bar = window.findChild<TitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    // The frame is added outside the client area, so the window grows by the margins and its
    // contents keep their size.
    QCOMPARE(window.size(), StandInWindow::kClientSize.grownBy(agent->FrameMargins()));
    // QRect::bottom() is the last row inside the rectangle. A bar 30 rows high at the top ends at
    // 29, and the contents have to start at 30.
    QCOMPARE(bar->geometry().bottom() + 1, window.contentsRect().top());
    QCOMPARE(window.centralWidget()->geometry().top(), window.contentsRect().top());
    QCOMPARE(bar->Caption(), QStringLiteral("Loomfold1.0.20130402"));
    QVERIFY(bar->Button(CaptionButtonKind::kClose));
    QVERIFY(bar->Button(CaptionButtonKind::kMinimize));
    QVERIFY(bar->Button(CaptionButtonKind::kMaximize));
    // The restore button belongs to the maximized state and must not stand beside the maximize
    // button.
    QVERIFY(!bar->Button(CaptionButtonKind::kRestore));
    // Fixed border: no resizing at the frame.
    QVERIFY(!agent->Resizable());
    QVERIFY(!window.findChild<WindowFrame*>()->Resizable());
  }

  // Held at its client size by its policy, yet maximizable: the border
  // stays fixed in every state, and the frame is added once.
  void mainWindowBorderIsFixed() {
    StandInWindow window;
    CheckBorderIsFixed(window, *window.skin, StandInWindow::kClientSize);
  }

  // The policy alone sets the size hints, on the widget and on its native
  // window, skin or no skin: the client size plus the frame, held by an
  // increment no drag can reach (or by the maximum), lifted while maximized.
  void policyGivesTheSizeHints_data() {
    QTest::addColumn<bool>("skinned");
    QTest::addColumn<bool>("maximizable");
    QTest::newRow("skin, maximizable") << true << true;
    QTest::newRow("no skin, maximizable") << false << true;
    QTest::newRow("skin, not maximizable") << true << false;
    QTest::newRow("no skin, not maximizable") << false << false;
  }
  void policyGivesTheSizeHints() {
    QFETCH(bool, skinned);
    QFETCH(bool, maximizable);
    const QSize client(320, 200);
    std::optional<SkinEngine> engine;
    // Without a skin there is no engine at all, not merely one switched off, so these rows show
    // that the policy works by itself.
    if (skinned) engine.emplace();
    QWidget window;
    window.resize(client);
    SetWindowPolicy(window, {client, maximizable});
    QCOMPARE(WindowPolicyOf(window)->client_size, client);
    window.winId();  // the native window takes the hints before it is shown
    // A failing QVERIFY2 in here leaves only the lambda. The caller has to ask for the failure
    // itself before it goes on.
    const auto check_held = [&](const char* state) {
      const QByteArray where(state);
      // Without a skin the margins are zero, so the same formula covers both cases and outer
      // equals the client size.
      const QSize outer = client.grownBy(window.contentsMargins());
      QVERIFY2(window.size() == outer, where);
      QVERIFY2(window.minimumSize() == outer, where);
      QVERIFY2(window.baseSize() == outer, where);
      QVERIFY2(window.windowHandle()->baseSize() == outer, where);
      if (maximizable) {
        // A window that can be maximized must not have its maximum pinned to its own size. A huge
        // increment holds it instead: counted from the base size, the next permitted size lies
        // more than 10000 pixels away.
        QVERIFY2(window.maximumSize() != outer, where);
        QVERIFY2(window.sizeIncrement().width() > 10000 && window.sizeIncrement().height() > 10000, where);
        QVERIFY2(window.windowHandle()->sizeIncrement() == window.sizeIncrement(), where);
      } else {
        QVERIFY2(window.maximumSize() == outer, where);
      }
      QVERIFY2(ResizeDirections(window) == Qt::Orientations(), where);
    };
    QVERIFY(window.windowHandle());
    // Before the window is shown there is no frame, so the native base size is still the bare
    // client size. After showing, check_held expects the frame to be included.
    QCOMPARE(window.windowHandle()->baseSize(), client);
    Show(window);
    // Covers both directions: an agent must exist with the skin and must not exist without it.
    QCOMPARE(engine && engine->AgentOf(&window) != nullptr, skinned);
    QCOMPARE(window.contentsMargins().isNull(), !skinned);
    check_held("normal");
    if (QTest::currentTestFailed()) return;
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    // With the minimum, base and increment at zero and the maximum at Qt's own upper bound,
    // nothing is left that could keep the window from filling the screen.
    QCOMPARE(window.minimumSize(), QSize(0, 0));
    QCOMPARE(window.baseSize(), QSize(0, 0));
    QCOMPARE(window.sizeIncrement(), QSize(0, 0));
    QCOMPARE(window.windowHandle()->sizeIncrement(), QSize(0, 0));
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized());
    // The size may arrive some events after the state changes, so it is waited for before the
    // hints are checked again.
    QTRY_COMPARE(window.size(), client.grownBy(window.contentsMargins()));
    check_held("restored");
  }

  // The frame is added to the window's size exactly once, whatever limits
  // the window holds when it is framed.
  void attachGrowsByTheFrameOnce_data() {
    // Rows carry a factory and not a finished widget, so each window is created inside the test,
    // after its engine, and is owned there.
    QTest::addColumn<std::function<QWidget*()>>("make");
    QTest::addColumn<QSize>("client");
    const QSize client(320, 200);
    QTest::newRow("minimum is its size") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
      w->resize(client);
      w->setMinimumSize(client);
      return w;
    }) << client;
    QTest::newRow("minimum and base its size, held") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
      w->resize(client);
      w->setMinimumSize(client);
      w->setBaseSize(client);
      // 16384 exceeds the 10000 that the policy test asks of an increment, so this row starts out
      // with hints like those of a held window.
      w->setSizeIncrement(1 << 14, 1 << 14);
      return w;
    }) << client;
    QTest::newRow("fixed size") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
      // Sets minimum and maximum together. Both have to move by the frame, or the window could not
      // grow to hold it.
      w->setFixedSize(client);
      return w;
    }) << client;
    QTest::newRow("maximum is its size") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
      w->resize(client);
      w->setMaximumSize(client);
      return w;
    }) << client;
    QTest::newRow("no limits") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
      w->resize(client);
      return w;
    }) << client;
    QTest::newRow("layout, minimum is its size") << std::function<QWidget*()>([client] {
      auto* w = new PlainDialog;
      w->resize(client);
      w->setMinimumSize(client);
      return w;
    }) << client;
  }
  void attachGrowsByTheFrameOnce() {
    QFETCH(std::function<QWidget*()>, make);
    QFETCH(QSize, client);
    SkinEngine engine;
    std::unique_ptr<QWidget> window(make());
    Show(*window);
    WindowAgent* agent = engine.AgentOf(window.get());
    QVERIFY(agent);
    // With empty margins the size comparison below would pass without a frame having been added.
    QVERIFY(!agent->FrameMargins().isNull());
    // Lets pending layout and resize events run first, since one of them could add the frame a
    // second time.
    QCoreApplication::processEvents();
    // With margins of 4 at the left, right and bottom and 30 at the top, 320 x 200 has to become
    // 328 x 234; counting the frame twice would give 336 x 268.
    QCOMPARE(window->size(), client.grownBy(agent->FrameMargins()));
    QCOMPARE(window->contentsRect().size(), client);
  }

  // The client area keeps its size once framed, with no help from the window.
  void mainWindowClientKeepsItsSize() {
    StandInWindow window;
    CheckClientKeepsItsSize(window, *window.skin, StandInWindow::kClientSize);
  }

  void windowsLeftAlone_data() {
    // The rows leave a window unframed for two different reasons: the first two carry the opt-out,
    // the others are of a kind that is not framed.
    QTest::addColumn<std::function<QWidget*()>>("make");
    QTest::newRow("tag 99") << std::function<QWidget*()>([] {
      auto* w = new QWidget;
      w->setProperty("Tag", 99);
      return w;
    });
    QTest::newRow("excluded") << std::function<QWidget*()>([] {
      auto* w = new QWidget;
      ExcludeFromSkin(*w);
      return w;
    });
    QTest::newRow("popup") << std::function<QWidget*()>([] { return new QWidget(nullptr, Qt::Popup); });
    QTest::newRow("menu") << std::function<QWidget*()>([] {
      auto* menu = new QMenu;
      menu->addAction(QStringLiteral("x"));
      return menu;
    });
    QTest::newRow("tool tip") << std::function<QWidget*()>([] { return new QWidget(nullptr, Qt::ToolTip); });
    QTest::newRow("tool window") << std::function<QWidget*()>([] { return new QWidget(nullptr, Qt::Tool); });
    QTest::newRow("frameless") << std::function<QWidget*()>(
        [] { return new QWidget(nullptr, Qt::FramelessWindowHint); });
    QTest::newRow("splash") << std::function<QWidget*()>([] { return new QWidget(nullptr, Qt::SplashScreen); });
  }
  void windowsLeftAlone() {
    QFETCH(std::function<QWidget*()>, make);
    SkinEngine engine;
    std::unique_ptr<QWidget> window(make());
    // Taken before the window is shown, since framing would add the frameless flag at that point.
    // The frameless row has the flag from the start and must simply keep it.
    const Qt::WindowFlags flags = window->windowFlags();
    window->resize(200, 100);
    window->show();
    QCoreApplication::processEvents();
    QVERIFY(!engine.AgentOf(window.get()));
    QCOMPARE(window->windowFlags(), flags);
    QVERIFY(!window->findChild<TitleBar*>());
    QCOMPARE(window->contentsMargins(), QMargins());
    // The requested size has to come through unchanged; a frame would have enlarged it.
    QCOMPARE(window->size(), QSize(200, 100));
  }

  // Only the Tag 99 excludes a window; any other Tag leaves it skinned.
  void onlyTag99Excludes() {
    SkinEngine engine;
    QWidget seven;
    seven.setProperty("Tag", 7);
    QWidget ninety_nine;
    ninety_nine.setProperty("Tag", 99);
    seven.show();
    ninety_nine.show();
    QVERIFY(engine.AgentOf(&seven));
    QVERIFY(!engine.AgentOf(&ninety_nine));
  }

  void windowShownAgainIsNotSkinnedTwice() {
    StandInWindow window;
    Show(window);
    const QSize size = window.size();
    window.hide();
    Show(window);
    window.hide();
    Show(window);
    QCOMPARE(window.findChildren<TitleBar*>().size(), 1);
    QCOMPARE(window.findChildren<WindowFrame*>().size(), 1);
    QCOMPARE(SkinEngineTestPeer::SkinnedWindowCount(*window.skin), 1);
    QCOMPARE(window.size(), size);
    QCOMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
  }

  void messageBoxIsFramedAndExecReturns() {
    StandInWindow window;
    Show(window);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Loomfold"),
                    QStringLiteral("该目录下不存在txt文件"), QMessageBox::Ok, &window);
    // exec() blocks until the box is closed, so the box has to be inspected from within the
    // callback. The findings are kept in these flags and checked after exec() has returned.
    bool framed = false, close_only = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* modal) {
      auto* agent = window.skin->AgentOf(modal);
      framed = agent && (modal->windowFlags() & Qt::FramelessWindowHint) &&
               modal->findChild<TitleBar*>();
      if (agent) {
        auto* bar = agent->Bar();
        close_only = bar->Button(CaptionButtonKind::kClose) && !bar->Button(CaptionButtonKind::kMinimize) &&
                     !bar->Button(CaptionButtonKind::kMaximize);
      }
      auto* shown = qobject_cast<QMessageBox*>(modal);
      // The click on OK ends exec(). Without it the test would wait in the box's event loop.
      QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QMessageBox::Ok));
    QVERIFY(framed);
    QVERIFY(close_only);
    // The message box computed its fixed size with the frame in it.
    QVERIFY(box.contentsRect().width() > 0);
    // Contents plus margins must add up to the full size; a size computed without the frame would
    // have squeezed the contents.
    QCOMPARE(box.size(), box.contentsRect().size().grownBy(box.contentsMargins()));
  }

  void fileDialogIsFramedAndExecReturns() {
    StandInWindow window;
    Show(window);
    QFileDialog dialog(&window, QStringLiteral("保存"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    bool framed = false, resizable = false;
    const loomfold::testing::ModalAnswerOnce answer([&](QWidget* modal) {
      WindowAgent* agent = window.skin->AgentOf(modal);
      framed = agent && modal->findChild<TitleBar*>();
      resizable = agent && agent->Resizable();
      auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name && SkinEngineTestPeer::IsSkinnedControl(*window.skin, name)) {
        static_cast<QDialog*>(modal)->reject();
      } else {
        modal->close();
      }
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(framed);
    QVERIFY(resizable);
  }

  void controlsTakeTheSkinsStyle() {
    StandInWindow window;
    auto* tagged = window.findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    ExcludeFromSkin(*tagged);
    Show(window);
    const SkinEngine* engine = window.skin;
    QStyle* skin_style = engine->Style();
    for (const char* name : {"chooseFolderButton", "mergeButton", "saveButton", "textToolsButton", "exitButton"}) {
      auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name));
      QVERIFY2(button->style() == skin_style, name);
    }
    QVERIFY(tagged->style() == QApplication::style());
    QCOMPARE(tagged->palette().color(QPalette::Window), QApplication::palette(tagged).color(QPalette::Window));
    for (const char* name : {"viewGroup", "commandGroup", "pages", "statusBar", "versionEdit"}) {
      auto* control = window.findChild<QWidget*>(QString::fromUtf8(name));
      QVERIFY2(control->style() == skin_style, name);
    }
    QVERIFY(window.findChild<QTabBar*>()->style() == skin_style);
    for (QLabel* label : window.findChildren<QLabel*>()) QVERIFY(label->style() == QApplication::style());
    QVERIFY(window.editor->style() == QApplication::style());
    QVERIFY(window.editor->verticalScrollBar()->style() == skin_style);
    QVERIFY(window.editor->horizontalScrollBar()->style() == skin_style);
    const QColor background = window.skin->CurrentSkin()->Color(SkinColor::kWindow);
    QCOMPARE(window.palette().color(QPalette::Window), background);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("queryLink"))->palette().color(QPalette::Window), background);
    QCOMPARE(window.editor->verticalScrollBar()->sizeHint().width(),
             window.skin->CurrentSkin()->Metric(SkinMetric::kScrollBarExtent));
  }

  void taggedViewKeepsOrdinaryScrollBars() {
    StandInWindow window;
    ExcludeFromSkin(*window.editor);
    Show(window);
    QVERIFY(window.editor->verticalScrollBar()->style() == QApplication::style());
  }

  void controlAddedLaterIsSkinned() {
    StandInWindow window;
    Show(window);
    // Created after the window was framed, so the engine has to notice new children and not just
    // those present at the first show.
    auto* late = new QPushButton(QStringLiteral("后来"), window.centralWidget());
    late->show();
    QVERIFY(late->style() == window.skin->Style());
  }

  void widgetPolishedWithoutParentThenPlaced() {
    StandInWindow window;
    // A widget without a parent counts as a window. Polishing it in that state must not earn it a
    // frame that it would then carry into the main window.
    auto* button = new QPushButton(QStringLiteral("无父"));
    (void)button->sizeHint();  // polishes it while it is still a window
    button->setParent(window.centralWidget());
    button->move(10, 10);
    Show(window);
    QVERIFY(!button->isWindow());
    QVERIFY(!(button->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(!button->findChild<TitleBar*>());
    QCOMPARE(button->contentsMargins(), QMargins());
    // Once placed in the window it is treated as an ordinary control and takes the skin's style.
    QVERIFY(button->style() == window.skin->Style());
  }

  // -------------------------------------------------------------- the off

  void offLooksOrdinary_data() {
    // The number picks the way the skin is switched off; the test body branches on it.
    QTest::addColumn<int>("how");
    QTest::newRow("inactive") << 0;
    QTest::newRow("no skin data") << 1;
    QTest::newRow("bad skin data") << 2;
    QTest::newRow("switched off after start") << 3;
  }
  void offLooksOrdinary() {
    QFETCH(int, how);
    // Built without a skin and used as the reference for flags, sizes, palette and finally pixels.
    StandInWindow plain(/*with_skin=*/false);
    Show(plain);
    // The changed defaults need to last only while the window below builds its engine, so they are
    // dropped right afterwards. An optional lets one row use them and the others do without.
    std::optional<ScopedDefaultOptions> inactive;
    if (how == 0) inactive.emplace(Options{.active = false});
    StandInWindow window;
    inactive.reset();
    Options options = window.skin->CurrentOptions();
    if (how == 1) {
      options.skin_stream = {};
      window.skin->SetOptions(options);
    }
    if (how == 2) {
      QByteArray& stream = options.skin_stream;
      // Flips a single bit in the fifth byte from the end. The length stays right, so damage to
      // the content alone has to be enough to reject the stream.
      stream[stream.size() - 5] = char(stream[stream.size() - 5] ^ 0x40);
      window.skin->SetOptions(options);
    }
    if (how == 3) {
      // Only this row shows the window with its skin first. SetOptions then has to undo a frame
      // already in place, while the other rows must never create one.
      Show(window);
      QVERIFY(window.skin->AgentOf(&window));
      window.hide();
      options.active = false;
      window.skin->SetOptions(options);
    }
    QVERIFY(!window.skin->Skinning());
    Show(window);
    QCOMPARE(window.windowFlags(), plain.windowFlags());
    QCOMPARE(window.size(), plain.size());
    QCOMPARE(window.minimumSize(), plain.minimumSize());
    QCOMPARE(window.maximumSize(), plain.maximumSize());
    QCOMPARE(window.baseSize(), plain.baseSize());
    QCOMPARE(window.contentsMargins(), plain.contentsMargins());
    QCOMPARE(window.palette(), plain.palette());
    QVERIFY(!window.findChild<TitleBar*>());
    QVERIFY(!window.findChild<WindowFrame*>());
    for (QWidget* child : window.findChildren<QWidget*>()) {
      QVERIFY2(child->style() == QApplication::style(), qPrintable(child->objectName()));
      // The attribute marks a palette set explicitly on a widget. Left behind, it would keep the
      // child from simply following its parent, even where the colours happen to agree.
      QVERIFY2(!child->testAttribute(Qt::WA_SetPalette), qPrintable(child->objectName()));
    }
    // Only one of two visible windows can be active. Hiding both puts them in the same state, so
    // the pictures do not differ for that reason.
    window.hide();
    plain.hide();
    const QImage got = window.grab().toImage(), want = plain.grab().toImage();
    // On a mismatch both pictures are saved before the check fails, so that they can be compared
    // by eye.
    if (got != want) {
      got.save(QStringLiteral("skin-off-got.png"));
      want.save(QStringLiteral("skin-off-want.png"));
    }
    QCOMPARE(got, want);
  }

  void engineGoneGivesWindowsBack() {
    PlainDialog dialog;
    // Measured before the engine exists, so this is the size without a frame that the dialog must
    // return to.
    const QSize size = dialog.size();
    auto engine = std::make_unique<SkinEngine>();
    Show(dialog);
    QVERIFY(dialog.findChild<TitleBar*>());
    // The engine goes first while the dialog is still shown, so its destructor has to take the
    // frame, the flag and the styles off a live window.
    engine.reset();
    QVERIFY(!dialog.findChild<TitleBar*>());
    QVERIFY(!(dialog.windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(dialog.contentsMargins(), QMargins());
    QCOMPARE(dialog.size(), size);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) QVERIFY(button->style() == QApplication::style());
  }

  void mainWindowDestroyedWithItsSkin() {
    // Allocated on the heap so that the moment of destruction is explicit. The box is still open
    // then, and child widgets and engine are torn down together; the test passes if this completes
    // without a crash.
    auto* window = new StandInWindow;
    Show(*window);
    QMessageBox* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Loomfold"), QStringLiteral("x"),
                                       QMessageBox::Ok, window);
    box->show();
    QCoreApplication::processEvents();
    delete window;  // owns the box and the skin component
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SkinEngineTest)
#include "skin_engine_test.moc"
