// The skin engine on the offscreen platform: which windows get the frame,
// the controls' style, caption buttons and their requests, hints, the window
// menu, moving and resizing, and the ordinary look when the skin is off.
#include "skin/skin_data.h"
#include "tests/support/modal_answer.h"
#include "skin/skin_engine.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "app/main_window.h"
#include "tests/skin/stand_in_window.h"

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

using namespace loomfold::skin;
using loomfold::skin::testing::StandInWindow;

namespace {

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


// A main window to test against: the stand-in, or the program's own.
struct MainWindow {
  std::unique_ptr<QWidget> window;
  TSkinData* data = nullptr;
  QSize client;
};
using MakeMainWindow = std::function<MainWindow()>;

void AddMainWindowRows() {
  QTest::addColumn<MakeMainWindow>("make");
  QTest::newRow("stand-in") << MakeMainWindow([] {
    auto window = std::make_unique<StandInWindow>();
    TSkinData* data = window->skin;
    return MainWindow{std::move(window), data, StandInWindow::kClientSize};
  });
  QTest::newRow("MainWindow") << MakeMainWindow([] {
    auto form = std::make_unique<loomfold::MainWindow>();
    TSkinData* data = form->Skin();
    return MainWindow{std::move(form), data, loomfold::MainWindow::kClientSize};
  });
}

// Every point of the frame's border ring, a pixel apart, with the ring as
// thick as the widest grip the skin could give it.
QList<QPoint> BorderPoints(const QWidget& frame, int thickness) {
  QList<QPoint> points;
  for (int x = 0; x < frame.width(); ++x) {
    for (int d = 0; d < thickness; ++d) points << QPoint(x, d) << QPoint(x, frame.height() - 1 - d);
  }
  for (int y = 0; y < frame.height(); ++y) {
    for (int d = 0; d < thickness; ++d) points << QPoint(d, y) << QPoint(frame.width() - 1 - d, y);
  }
  return points;
}

void Show(QWidget& window) {
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QPoint TitlePoint(TSkinTitleBar* bar) { return QPoint(bar->width() / 2, bar->height() / 2); }

// Sends a mouse event at pos of widget as it was when origin was taken:
// the widget may move meanwhile, the pointer's global position is what counts.
void SendMouse(QWidget* widget, QPoint origin, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  const QPoint global = origin + pos;
  QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

class SkinEngineTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    SetApplicationHintPauses(HintPauses{});
    TSkinData::SetDefaultActive(true);
  }
  void cleanup() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void builtInSkinIsOn() {
    StandInWindow window;
    QVERIFY(window.skin->CurrentSkin());
    QCOMPARE(window.skin->StreamError(), SkinError::kNone);
    QVERIFY(window.skin->Skinning());
  }

  void storedSettings() {
    TSkinData data(nullptr);
    QCOMPARE(data.objectName(), QStringLiteral("SkinData1"));
    QVERIFY(data.Active());
    QCOMPARE(data.DisableTag(), 99);
    const auto all_but = ~TSkinData::TSkinControlTypes(TSkinData::xcMenuItem | TSkinData::xcFastReport);
    QCOMPARE(data.SkinControls(), all_but & TSkinData::TSkinControlTypes::fromInt((1u << 22) - 1));
    QCOMPARE(data.Options(), TSkinData::TSkinOptions(TSkinData::xoPreview | TSkinData::xoToolbarBK |
                                                     TSkinData::xoCaptionButtonHint));
    QCOMPARE(data.SkinStore(), QStringLiteral("(Good)"));
    QCOMPARE(data.SkinFormtype(), TSkinData::sfMainform);
    QCOMPARE(data.Version(), QStringLiteral("5.60.03.29"));
    QVERIFY(data.MenuUpdate());
    QVERIFY(!data.MenuMerge());
    QVERIFY(!data.Skin3rd().isEmpty());
    for (const QString& line : data.Skin3rd()) QVERIFY2(line.count(QLatin1Char('=')) == 1, qPrintable(line));
    const QByteArray stream = data.SkinStream();
    QVERIFY(stream.size() > 4);
    const auto count = qFromLittleEndian<quint32>(stream.constData());
    QCOMPARE(qsizetype(count), stream.size() - 4);
  }

  // ------------------------------------------------------------- framing

  void framesMainWindowAroundItsClientArea() {
    StandInWindow window;
    Show(window);
    WindowAgent* agent = window.skin->Engine()->AgentOf(&window);
    QVERIFY(agent);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window.windowHandle()->flags() & Qt::FramelessWindowHint);
    auto* bar = window.findChild<TSkinTitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    QCOMPARE(window.size(), StandInWindow::kClientSize.grownBy(agent->FrameMargins()));
    QCOMPARE(bar->geometry().bottom() + 1, window.contentsRect().top());
    QCOMPARE(window.centralWidget()->geometry().top(), window.contentsRect().top());
    QCOMPARE(bar->Caption(), QStringLiteral("Loomfold1.0.20130402"));
    QVERIFY(bar->Button(CaptionButton::kClose));
    QVERIFY(bar->Button(CaptionButton::kMinimize));
    QVERIFY(bar->Button(CaptionButton::kMaximize));
    QVERIFY(!bar->Button(CaptionButton::kRestore));
    // Fixed border: no resizing at the frame.
    QVERIFY(!agent->Resizable());
    QVERIFY(!window.findChild<TSkinFrame*>()->Resizable());
  }

  // Held at its client size by its size increment, yet maximizable: the
  // border stays fixed in every state, and the frame is added once.
  void mainWindowBorderIsFixed_data() { AddMainWindowRows(); }
  void mainWindowBorderIsFixed() {
    QFETCH(MakeMainWindow, make);
    MainWindow main = make();
    QWidget& window = *main.window;
    Show(window);
    WindowAgent* agent = main.data->Engine()->AgentOf(&window);
    QVERIFY(agent);
    auto* frame = window.findChild<TSkinFrame*>();
    QVERIFY(frame);
    QCOMPARE(window.size(), main.client.grownBy(agent->FrameMargins()));
    QVERIFY(window.minimumSize() != window.maximumSize());  // held by the increment alone

    const auto check_fixed = [&](const char* state) {
      QCoreApplication::processEvents();
      const QByteArray where(state);
      QVERIFY2(!agent->Resizable(), where);
      QVERIFY2(!frame->Resizable(), where);
      for (const QPoint& point : BorderPoints(*frame, 12)) {
        if (frame->EdgesAt(point)) {
          QFAIL(qPrintable(QStringLiteral("%1: a resize edge at %2,%3")
                               .arg(QLatin1String(state)).arg(point.x()).arg(point.y())));
        }
      }
      // Neither the pointer nor a drag at the border does anything.
      const QSize size = window.size();
      const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
      for (const QPoint& grip : {QPoint(frame->width() - 1, frame->height() / 2),
                                 QPoint(frame->width() - 1, frame->height() - 1),
                                 QPoint(0, frame->height() / 2), QPoint(frame->width() / 2, 0)}) {
        SendMouse(frame, origin, QEvent::MouseMove, grip, Qt::NoButton, Qt::NoButton);
        QVERIFY2(!frame->testAttribute(Qt::WA_SetCursor), where);
        SendMouse(frame, origin, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        SendMouse(frame, origin, QEvent::MouseMove, grip + QPoint(60, 45), Qt::NoButton,
                  Qt::LeftButton);
        SendMouse(frame, origin, QEvent::MouseButtonRelease, grip + QPoint(60, 45), Qt::LeftButton,
                  Qt::NoButton);
        QCoreApplication::processEvents();
        QCOMPARE(window.size(), size);
      }
      agent->BeginKeyboard(WindowAgent::KeyboardMode::kSize);
      QCOMPARE(agent->Keyboard(), WindowAgent::KeyboardMode::kNone);
    };
    check_fixed("normal");
    if (QTest::currentTestFailed()) return;
    agent->Maximize();
    QTRY_VERIFY(window.isMaximized());
    check_fixed("maximized");
    if (QTest::currentTestFailed()) return;
    agent->Restore();
    QTRY_VERIFY(!window.isMaximized());
    check_fixed("restored");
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
    TSkinData data(nullptr);
    std::unique_ptr<QWidget> window(make());
    Show(*window);
    WindowAgent* agent = data.Engine()->AgentOf(window.get());
    QVERIFY(agent);
    QVERIFY(!agent->FrameMargins().isNull());
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), client.grownBy(agent->FrameMargins()));
    QCOMPARE(window->contentsRect().size(), client);
  }

  // The real main window's client area keeps its size once framed, with no
  // help from the window itself.
  void mainWindowClientKeepsItsSize_data() { AddMainWindowRows(); }
  void mainWindowClientKeepsItsSize() {
    QFETCH(MakeMainWindow, make);
    MainWindow main = make();
    Show(*main.window);
    WindowAgent* agent = main.data->Engine()->AgentOf(main.window.get());
    QVERIFY(agent);
    QCOMPARE(main.window->size(), main.client.grownBy(agent->FrameMargins()));
    QCOMPARE(main.window->contentsRect().size(), main.client);
    QTest::qWait(50);  // nothing queued changes it afterwards
    QCOMPARE(main.window->size(), main.client.grownBy(agent->FrameMargins()));
  }

  void windowsLeftAlone_data() {
    QTest::addColumn<std::function<QWidget*()>>("make");
    QTest::newRow("tag 99") << std::function<QWidget*()>([] {
      auto* w = new QWidget;
      w->setProperty("Tag", 99);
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
    TSkinData data(nullptr);
    std::unique_ptr<QWidget> window(make());
    const Qt::WindowFlags flags = window->windowFlags();
    window->resize(200, 100);
    window->show();
    QCoreApplication::processEvents();
    QVERIFY(!data.Engine()->AgentOf(window.get()));
    QCOMPARE(window->windowFlags(), flags);
    QVERIFY(!window->findChild<TSkinTitleBar*>());
    QCOMPARE(window->contentsMargins(), QMargins());
    QCOMPARE(window->size(), QSize(200, 100));
  }

  void tag99AfterDataChangeToo() {
    TSkinData data(nullptr);
    data.SetDisableTag(7);
    QWidget seven;
    seven.setProperty("Tag", 7);
    QWidget ninety_nine;
    ninety_nine.setProperty("Tag", 99);
    seven.show();
    ninety_nine.show();
    QVERIFY(!data.Engine()->AgentOf(&seven));
    QVERIFY(data.Engine()->AgentOf(&ninety_nine));
  }

  void windowShownAgainIsNotSkinnedTwice() {
    StandInWindow window;
    Show(window);
    const QSize size = window.size();
    window.hide();
    Show(window);
    window.hide();
    Show(window);
    QCOMPARE(window.findChildren<TSkinTitleBar*>().size(), 1);
    QCOMPARE(window.findChildren<TSkinFrame*>().size(), 1);
    QCOMPARE(window.skin->Engine()->SkinnedWindowCount(), 1);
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
      auto* agent = window.skin->Engine()->AgentOf(modal);
      framed = agent && (modal->windowFlags() & Qt::FramelessWindowHint) &&
               modal->findChild<TSkinTitleBar*>();
      if (agent) {
        auto* bar = agent->TitleBar();
        close_only = bar->Button(CaptionButton::kClose) && !bar->Button(CaptionButton::kMinimize) &&
                     !bar->Button(CaptionButton::kMaximize);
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
      WindowAgent* agent = window.skin->Engine()->AgentOf(modal);
      framed = agent && modal->findChild<TSkinTitleBar*>();
      resizable = agent && agent->Resizable();
      auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name && window.skin->Engine()->IsSkinnedControl(name)) {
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
    tagged->setProperty("Tag", 99);
    Show(window);
    const SkinEngine* engine = window.skin->Engine();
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
    window.memo->setProperty("Tag", 99);
    Show(window);
    QVERIFY(window.memo->verticalScrollBar()->style() == QApplication::style());
  }

  void controlAddedLaterIsSkinned() {
    StandInWindow window;
    Show(window);
    auto* late = new QPushButton(QStringLiteral("后来"), window.centralWidget());
    late->show();
    QVERIFY(late->style() == window.skin->Engine()->Style());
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
    QVERIFY(!button->findChild<TSkinTitleBar*>());
    QCOMPARE(button->contentsMargins(), QMargins());
    QVERIFY(button->style() == window.skin->Engine()->Style());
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
    if (how == 0) TSkinData::SetDefaultActive(false);
    StandInWindow window;
    TSkinData::SetDefaultActive(true);
    if (how == 1) window.skin->SetSkinStream({});
    if (how == 2) {
      QByteArray stream = window.skin->SkinStream();
      stream[stream.size() - 5] = char(stream[stream.size() - 5] ^ 0x40);
      window.skin->SetSkinStream(stream);
    }
    if (how == 3) {
      Show(window);
      QVERIFY(window.skin->Engine()->AgentOf(&window));
      window.hide();
      window.skin->SetActive(false);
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
    QVERIFY(!window.findChild<TSkinTitleBar*>());
    QVERIFY(!window.findChild<TSkinFrame*>());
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
    auto* bar = window.findChild<TSkinTitleBar*>();
    QSignalSpy maximize(bar, &TSkinTitleBar::MaximizeRequested);
    QSignalSpy restore(bar, &TSkinTitleBar::RestoreRequested);
    QSignalSpy minimize(bar, &TSkinTitleBar::MinimizeRequested);
    QSignalSpy close(bar, &TSkinTitleBar::CloseRequested);

    QTest::mouseClick(bar->Button(CaptionButton::kMaximize), Qt::LeftButton);
    QCOMPARE(maximize.count(), 1);
    QTRY_VERIFY(window.isMaximized());
    QVERIFY(bar->Button(CaptionButton::kRestore));
    QVERIFY(!bar->Button(CaptionButton::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButton::kRestore), Qt::LeftButton);
    QCOMPARE(restore.count(), 1);
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
    QVERIFY(bar->Button(CaptionButton::kMaximize));

    QTest::mouseClick(bar->Button(CaptionButton::kMinimize), Qt::LeftButton);
    QCOMPARE(minimize.count(), 1);
    QTRY_VERIFY(window.isMinimized());
    window.showNormal();

    QTest::mouseClick(bar->Button(CaptionButton::kClose), Qt::LeftButton);
    QCOMPARE(close.count(), 1);
    QTRY_VERIFY(!window.isVisible());
  }

  void doubleClickMaximizesAndRestores() {
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TSkinTitleBar*>();
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, TitlePoint(bar));
    QTRY_VERIFY(window.isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, TitlePoint(bar));
    QTRY_VERIFY(!window.isMaximized());
    QTRY_COMPARE(window.contentsRect().size(), StandInWindow::kClientSize);
  }

  void dialogKeepsItsButtons() {
    TSkinData data(nullptr);
    PlainDialog dialog;
    Show(dialog);
    auto* bar = dialog.findChild<TSkinTitleBar*>();
    QVERIFY(bar);
    QVERIFY(bar->Button(CaptionButton::kClose));
    QVERIFY(!bar->Button(CaptionButton::kMinimize));
    QVERIFY(!bar->Button(CaptionButton::kMaximize));
  }

  // ---------------------------------------------------------------- hints

  void hintPausesAreTheApplications() {
    const HintPauses pauses;
    QCOMPARE(pauses.ShowDelay(), 1000);
    QCOMPARE(pauses.HideDelay(), 3500);
    StandInWindow window;
    Show(window);
    CaptionHint* hint = window.findChild<TSkinTitleBar*>()->Hint();
    QVERIFY(hint);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window.findChild<TSkinTitleBar*>()->Button(CaptionButton::kClose), &enter);
    QVERIFY(hint->ShowTimer().isActive());
    QCOMPARE(hint->ShowTimer().interval(), 1000);
    QCOMPARE(hint->HideTimer().interval(), 3500);
    QVERIFY(!hint->Visible());
  }

  void hintShowsAndHides_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QString>("text");
    QTest::newRow("close") << int(CaptionButton::kClose) << false << "Close";
    QTest::newRow("maximize") << int(CaptionButton::kMaximize) << false << "Maximize";
    QTest::newRow("minimize") << int(CaptionButton::kMinimize) << false << "Minimize";
    QTest::newRow("restore") << int(CaptionButton::kRestore) << true << "Restore";
  }
  void hintShowsAndHides() {
    QFETCH(int, button);
    QFETCH(bool, maximized);
    QFETCH(QString, text);
    // Shortened pauses, in the same proportion: shown at 80 ms, hidden at 280 ms.
    SetApplicationHintPauses(HintPauses{40, 200});
    StandInWindow window;
    Show(window);
    if (maximized) {
      window.showMaximized();
      QTRY_VERIFY(window.isMaximized());
    }
    auto* bar = window.findChild<TSkinTitleBar*>();
    CaptionHint* hint = bar->Hint();
    QSignalSpy shown(hint, &CaptionHint::Shown);
    QSignalSpy hidden(hint, &CaptionHint::Hidden);
    QElapsedTimer clock;
    clock.start();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar->Button(CaptionButton(button)), &enter);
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
    SetApplicationHintPauses(HintPauses{40, 200});
    StandInWindow window;
    Show(window);
    auto* bar = window.findChild<TSkinTitleBar*>();
    CaptionHint* hint = bar->Hint();
    QSignalSpy shown(hint, &CaptionHint::Shown);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(bar->Button(CaptionButton::kClose), &enter);
    QApplication::sendEvent(bar->Button(CaptionButton::kClose), &leave);
    QVERIFY(!hint->ShowTimer().isActive());
    QTest::qWait(150);
    QCOMPARE(shown.count(), 0);
  }

  void noHintsWithoutTheOption() {
    TSkinData data(nullptr);
    data.SetOptions(TSkinData::xoPreview);
    PlainDialog dialog;
    Show(dialog);
    QVERIFY(!dialog.findChild<TSkinTitleBar*>()->Hint());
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
    auto* bar = window.findChild<TSkinTitleBar*>();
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
    QVERIFY(menu->style() == window.skin->Engine()->Style());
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
    TSkinData data(nullptr);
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
    WindowAgent* agent = data.Engine()->AgentOf(window.get());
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
    WindowAgent* agent = window.skin->Engine()->AgentOf(&window);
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
      QTRY_COMPARE(agent->Keyboard(), WindowAgent::KeyboardMode::kMove);
      QCOMPARE(QWidget::keyboardGrabber(), agent->TitleBar());
      const QPoint start = window.pos();
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Down);
      QTRY_COMPARE(window.pos(), start + QPoint(8, 8));
      QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Return);
      QCOMPARE(agent->Keyboard(), WindowAgent::KeyboardMode::kNone);
      QVERIFY(!QWidget::keyboardGrabber());
      QCOMPARE(window.pos(), start + QPoint(8, 8));
    }
  }

  void keyboardSizeAndEscape() {
    TSkinData data(nullptr);
    PlainDialog dialog;
    Show(dialog);
    WindowAgent* agent = data.Engine()->AgentOf(&dialog);
    const QSize start = dialog.size();
    agent->BeginKeyboard(WindowAgent::KeyboardMode::kSize);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Right);
    QTRY_COMPARE(dialog.size(), start + QSize(16, 0));
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape);
    QTRY_COMPARE(dialog.size(), start);
    QCOMPARE(agent->Keyboard(), WindowAgent::KeyboardMode::kNone);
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
    auto* bar = window.findChild<TSkinTitleBar*>();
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
    TSkinData data(nullptr);
    PlainDialog dialog;
    Show(dialog);
    auto* frame = dialog.findChild<TSkinFrame*>();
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
    TSkinData data(nullptr);
    PlainDialog dialog;
    dialog.setBaseSize(dialog.size());
    dialog.setSizeIncrement(increment);
    Show(dialog);
    WindowAgent* agent = data.Engine()->AgentOf(&dialog);
    auto* frame = dialog.findChild<TSkinFrame*>();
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
    agent->BeginKeyboard(WindowAgent::KeyboardMode::kSize);
    if (!corner) {
      QCOMPARE(agent->Keyboard(), WindowAgent::KeyboardMode::kNone);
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
    auto data = std::make_unique<TSkinData>(nullptr);
    Show(dialog);
    QVERIFY(dialog.findChild<TSkinTitleBar*>());
    data.reset();
    QVERIFY(!dialog.findChild<TSkinTitleBar*>());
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
