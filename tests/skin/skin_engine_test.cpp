// The skin engine on the offscreen platform: which windows get the frame,
// the controls' style, caption buttons and their requests, hints, the window
// menu, moving and resizing, and the ordinary look when the skin is off.
#include "skin/caption_hint.h"
#include "skin/options.h"
#include "skin/skin_engine.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "skin/window_frame.h"
#include "skin/window_policy.h"
#include "tests/skin/skin_test_support.h"
#include "tests/skin/stand_in_window.h"
#include "tests/support/modal_answer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <functional>
#include <memory>
#include <optional>

using namespace loomfold::skin;
using namespace loomfold::skin::testing;

namespace {

QPoint TitlePoint(TitleBar* bar) { return QPoint(bar->width() / 2, bar->height() / 2); }

QString Plain(QString text) {
  text = text.left(text.indexOf(QLatin1Char('\t')) < 0 ? text.size() : text.indexOf(QLatin1Char('\t')));
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return text.remove(QLatin1Char('&'));
}

// A resizable dialog with a layout, as most dialogs are.
class PlainDialog : public QDialog {
 public:
  PlainDialog() {
    setWindowTitle(QStringLiteral("对话框"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QPushButton(QStringLiteral("确定")));
    layout->addWidget(new QPlainTextEdit(QStringLiteral("text")));
    resize(400, 300);
  }
};


}  // namespace

class SkinEngineTest : public QObject {
  Q_OBJECT

 private slots:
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
    QStringList foreign;
    for (const ForeignControl& control : options.foreign_controls) {
      QCOMPARE(control.kind, ControlKind::kScrollBars);
      foreign << QString::fromLatin1(control.class_name);
    }
    QCOMPARE(foreign, (QStringList{QStringLiteral("QsciScintilla"), QStringLiteral("QsciScintillaBase")}));
    const QByteArray stream = options.skin_stream;
    QCOMPARE(stream, BuiltInSkinStream());
    QVERIFY(stream.size() > 4);
    const auto count = qFromLittleEndian<quint32>(stream.constData());
    QCOMPARE(qsizetype(count), stream.size() - 4);
    SkinEngine engine;
    QCOMPARE(engine.objectName(), QStringLiteral("SkinEngine"));
    QVERIFY(engine.CurrentOptions().active);
    QCOMPARE(engine.CurrentOptions().skin_stream, stream);
  }

  void scopedDefaultOptions() {
    {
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
    QVERIFY(window.windowHandle()->flags() & Qt::FramelessWindowHint);
    auto* bar = window.findChild<TitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    QCOMPARE(window.size(), StandInWindow::kClientSize.grownBy(agent->FrameMargins()));
    QCOMPARE(bar->geometry().bottom() + 1, window.contentsRect().top());
    QCOMPARE(window.centralWidget()->geometry().top(), window.contentsRect().top());
    QCOMPARE(bar->Caption(), QStringLiteral("Loomfold1.0.20130402"));
    QVERIFY(bar->Button(CaptionButtonKind::kClose));
    QVERIFY(bar->Button(CaptionButtonKind::kMinimize));
    QVERIFY(bar->Button(CaptionButtonKind::kMaximize));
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
    if (skinned) engine.emplace();
    QWidget window;
    window.resize(client);
    SetWindowPolicy(window, {client, maximizable});
    QCOMPARE(WindowPolicyOf(window)->client_size, client);
    window.winId();  // the native window takes the hints before it is shown
    const auto check_held = [&](const char* state) {
      const QByteArray where(state);
      const QSize outer = client.grownBy(window.contentsMargins());
      QVERIFY2(window.size() == outer, where);
      QVERIFY2(window.minimumSize() == outer, where);
      QVERIFY2(window.baseSize() == outer, where);
      QVERIFY2(window.windowHandle()->baseSize() == outer, where);
      if (maximizable) {
        QVERIFY2(window.maximumSize() != outer, where);
        QVERIFY2(window.sizeIncrement().width() > 10000 && window.sizeIncrement().height() > 10000, where);
        QVERIFY2(window.windowHandle()->sizeIncrement() == window.sizeIncrement(), where);
      } else {
        QVERIFY2(window.maximumSize() == outer, where);
      }
      QVERIFY2(ResizeDirections(window) == Qt::Orientations(), where);
    };
    QVERIFY(window.windowHandle());
    QCOMPARE(window.windowHandle()->baseSize(), client);
    Show(window);
    QCOMPARE(engine && engine->AgentOf(&window) != nullptr, skinned);
    QCOMPARE(window.contentsMargins().isNull(), !skinned);
    check_held("normal");
    if (QTest::currentTestFailed()) return;
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    QCOMPARE(window.minimumSize(), QSize(0, 0));
    QCOMPARE(window.baseSize(), QSize(0, 0));
    QCOMPARE(window.sizeIncrement(), QSize(0, 0));
    QCOMPARE(window.windowHandle()->sizeIncrement(), QSize(0, 0));
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.size(), client.grownBy(window.contentsMargins()));
    check_held("restored");
  }

  // The frame is added to the window's size exactly once, whatever limits
  // the window holds when it is framed.
  void attachGrowsByTheFrameOnce_data() {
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
      w->setSizeIncrement(1 << 14, 1 << 14);
      return w;
    }) << client;
    QTest::newRow("fixed size") << std::function<QWidget*()>([client] {
      auto* w = new QWidget;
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
    QVERIFY(!agent->FrameMargins().isNull());
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), client.grownBy(agent->FrameMargins()));
    QCOMPARE(window->contentsRect().size(), client);
  }

  // The client area keeps its size once framed, with no help from the window.
  void mainWindowClientKeepsItsSize() {
    StandInWindow window;
    CheckClientKeepsItsSize(window, *window.skin, StandInWindow::kClientSize);
  }

  void windowsLeftAlone_data() {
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
    const Qt::WindowFlags flags = window->windowFlags();
    window->resize(200, 100);
    window->show();
    QCoreApplication::processEvents();
    QVERIFY(!engine.AgentOf(window.get()));
    QCOMPARE(window->windowFlags(), flags);
    QVERIFY(!window->findChild<TitleBar*>());
    QCOMPARE(window->contentsMargins(), QMargins());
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
    QCOMPARE(window.skin->SkinnedWindowCount(), 1);
    QCOMPARE(window.size(), size);
    QCOMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
  }

  void messageBoxIsFramedAndExecReturns() {
    StandInWindow window;
    Show(window);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Loomfold"),
                    QStringLiteral("该目录下不存在txt文件"), QMessageBox::Ok, &window);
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
      QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QMessageBox::Ok));
    QVERIFY(framed);
    QVERIFY(close_only);
    // The message box computed its fixed size with the frame in it.
    QVERIFY(box.contentsRect().width() > 0);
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
      if (name && window.skin->IsSkinnedControl(name)) {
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
    QVERIFY(window.memo->style() == QApplication::style());
    QVERIFY(window.memo->verticalScrollBar()->style() == skin_style);
    QVERIFY(window.memo->horizontalScrollBar()->style() == skin_style);
    const QColor background = window.skin->CurrentSkin()->Color(SkinColor::kWindow);
    QCOMPARE(window.palette().color(QPalette::Window), background);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("queryLink"))->palette().color(QPalette::Window), background);
    QCOMPARE(window.memo->verticalScrollBar()->sizeHint().width(),
             window.skin->CurrentSkin()->Metric(SkinMetric::kScrollBarExtent));
  }

  void taggedViewKeepsOrdinaryScrollBars() {
    StandInWindow window;
    ExcludeFromSkin(*window.memo);
    Show(window);
    QVERIFY(window.memo->verticalScrollBar()->style() == QApplication::style());
  }

  void controlAddedLaterIsSkinned() {
    StandInWindow window;
    Show(window);
    auto* late = new QPushButton(QStringLiteral("后来"), window.centralWidget());
    late->show();
    QVERIFY(late->style() == window.skin->Style());
  }

  void widgetPolishedWithoutParentThenPlaced() {
    StandInWindow window;
    auto* button = new QPushButton(QStringLiteral("无父"));
    (void)button->sizeHint();  // polishes it while it is still a window
    button->setParent(window.centralWidget());
    button->move(10, 10);
    Show(window);
    QVERIFY(!button->isWindow());
    QVERIFY(!(button->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(!button->findChild<TitleBar*>());
    QCOMPARE(button->contentsMargins(), QMargins());
    QVERIFY(button->style() == window.skin->Style());
  }

  // -------------------------------------------------------------- the off

  void offLooksOrdinary_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("inactive") << 0;
    QTest::newRow("no skin data") << 1;
    QTest::newRow("bad skin data") << 2;
    QTest::newRow("switched off after start") << 3;
  }
  void offLooksOrdinary() {
    QFETCH(int, how);
    StandInWindow plain(/*with_skin=*/false);
    Show(plain);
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
      stream[stream.size() - 5] = char(stream[stream.size() - 5] ^ 0x40);
      window.skin->SetOptions(options);
    }
    if (how == 3) {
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
      QVERIFY2(!child->testAttribute(Qt::WA_SetPalette), qPrintable(child->objectName()));
    }
    window.hide();
    plain.hide();
    const QImage got = window.grab().toImage(), want = plain.grab().toImage();
    if (got != want) {
      got.save(QStringLiteral("skin-off-got.png"));
      want.save(QStringLiteral("skin-off-want.png"));
    }
    QCOMPARE(got, want);
  }

  // ------------------------------------------------------ caption buttons

  void captionButtonsRequestAndAct() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TitleBar*>();
    QSignalSpy maximize(bar, &TitleBar::MaximizeRequested);
    QSignalSpy restore(bar, &TitleBar::RestoreRequested);
    QSignalSpy minimize(bar, &TitleBar::MinimizeRequested);
    QSignalSpy close(bar, &TitleBar::CloseRequested);

    QTest::mouseClick(bar->Button(CaptionButtonKind::kMaximize), Qt::LeftButton);
    QCOMPARE(maximize.count(), 1);
    QTRY_VERIFY(window.isMaximized());
    QVERIFY(bar->Button(CaptionButtonKind::kRestore));
    QVERIFY(!bar->Button(CaptionButtonKind::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButtonKind::kRestore), Qt::LeftButton);
    QCOMPARE(restore.count(), 1);
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    QVERIFY(bar->Button(CaptionButtonKind::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButtonKind::kMinimize), Qt::LeftButton);
    QCOMPARE(minimize.count(), 1);
    QTRY_VERIFY(window.isMinimized());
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
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, TitlePoint(bar));
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
  }

  void dialogKeepsItsButtons() {
    SkinEngine engine;
    PlainDialog dialog;
    Show(dialog);
    auto* bar = dialog.findChild<TitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->Button(CaptionButtonKind::kClose));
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
    QVERIFY(hint->ShowTimer().isActive());
    QCOMPARE(hint->ShowTimer().interval(), 1000);
    QCOMPARE(hint->HideTimer().interval(), 3500);
    QVERIFY(!hint->Visible());
  }

  void hintShowsAndHides_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("text");
    QTest::newRow("close") << int(CaptionButtonKind::kClose) << false << "Close";
    QTest::newRow("maximize") << int(CaptionButtonKind::kMaximize) << false << "Maximize";
    QTest::newRow("minimize") << int(CaptionButtonKind::kMinimize) << false << "Minimize";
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
    clock.start();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar->Button(CaptionButtonKind(button)), &enter);
    QVERIFY(!hint->Visible());
    QVERIFY(shown.wait(5000));
    QVERIFY(clock.elapsed() >= 80);
    QVERIFY(hint->Visible());
    QCOMPARE(hint->Text(), text);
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
    QVERIFY(!hint->ShowTimer().isActive());
    QTest::qWait(150);
    QCOMPARE(shown.count(), 0);
  }

  void noHintsWithoutTheOption() {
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
    if (how == 0) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->IconRect().center());
    if (how == 1) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, TitlePoint(bar), bar->mapToGlobal(TitlePoint(bar)));
      QApplication::sendEvent(bar, &event);
    }
    if (how == 2) QTest::keyClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("SkinWindowMenu"));
    QVERIFY(menu->style() == window.skin->Style());
    QStringList texts;
    for (QAction* action : menu->actions()) {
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
    const char* names[] = {"SkinMenuRestore", "SkinMenuMove", "SkinMenuSize",
                           "SkinMenuMinimize", "SkinMenuMaximize", "SkinMenuClose"};
    QString got;
    for (int i = 0; i < 6; ++i) {
      auto* action = menu->findChild<QAction*>(QString::fromLatin1(names[i]));
      QVERIFY(action);
      got += action->isEnabled() ? QStringLiteral("RMSNXC")[i] : QLatin1Char('-');
    }
    QCOMPARE(got, enabled);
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
      QTRY_COMPARE(agent->Keyboard(), KeyboardMode::kMove);
      QCOMPARE(QWidget::keyboardGrabber(), agent->Bar());
      const QPoint start = window.pos();
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
      QTRY_COMPARE(window.pos(), start + QPoint(8, 8));
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
      QCOMPARE(agent->Keyboard(), KeyboardMode::kNone);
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
    QCOMPARE(agent->Keyboard(), KeyboardMode::kNone);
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
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    SendMouse(bar, origin, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, origin, QEvent::MouseMove, press + QPoint(4, 0), Qt::NoButton, Qt::LeftButton);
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
      QCOMPARE(agent->Keyboard(), KeyboardMode::kNone);
      return;
    }
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
    QCOMPARE(dialog.size(), after_drag + key_right_down);
  }

  void engineGoneGivesWindowsBack() {
    PlainDialog dialog;
    const QSize size = dialog.size();
    auto engine = std::make_unique<SkinEngine>();
    Show(dialog);
    QVERIFY(dialog.findChild<TitleBar*>());
    engine.reset();
    QVERIFY(!dialog.findChild<TitleBar*>());
    QVERIFY(!(dialog.windowFlags() & Qt::FramelessWindowHint));
    QCOMPARE(dialog.contentsMargins(), QMargins());
    QCOMPARE(dialog.size(), size);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) QVERIFY(button->style() == QApplication::style());
  }

  void mainWindowDestroyedWithItsSkin() {
    auto* window = new StandInWindow;
    Show(*window);
    QMessageBox* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Loomfold"), QStringLiteral("x"),
                                       QMessageBox::Ok, window);
    box->show();
    QCoreApplication::processEvents();
    delete window;  // owns the box and the skin component
  }
};

QTEST_MAIN(SkinEngineTest)
#include "skin_engine_test.moc"
