// What the skin's tests share: a plain dialog, showing a window, mouse events at a fixed
// global position, and the checks that the window laid out like the main
// window (or the main window itself) keeps a fixed border and its client size.
#pragma once

#include "skin/skin_engine.h"
#include "skin/window_agent.h"
#include "skin/window_frame.h"
#include "tests/skin/skin_test_peers.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>
#include <QWidget>

namespace loomfold::skin::testing {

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

inline void Show(QWidget& window) {
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Every point of the frame's border ring, a pixel apart, with the ring as
// thick as the widest grip the skin could give it.
inline QList<QPoint> BorderPoints(const QWidget& frame, int thickness) {
  QList<QPoint> points;
  for (int x = 0; x < frame.width(); ++x) {
    for (int d = 0; d < thickness; ++d) points << QPoint(x, d) << QPoint(x, frame.height() - 1 - d);
  }
  for (int y = 0; y < frame.height(); ++y) {
    for (int d = 0; d < thickness; ++d) points << QPoint(d, y) << QPoint(frame.width() - 1 - d, y);
  }
  return points;
}

// Sends a mouse event at pos of widget as it was when origin was taken:
// the widget may move meanwhile, the pointer's global position is what counts.
inline void SendMouse(QWidget* widget, QPoint origin, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  const QPoint global = origin + pos;
  QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Held at its client size by its policy, yet maximizable: the border stays
// fixed in every state, and the frame is added once.
inline void CheckBorderIsFixed(QWidget& window, SkinEngine& engine, QSize client) {
  Show(window);
  WindowAgent* agent = engine.AgentOf(&window);
  QVERIFY(agent);
  auto* frame = window.findChild<WindowFrame*>();
  QVERIFY(frame);
  QCOMPARE(window.size(), client.grownBy(agent->FrameMargins()));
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
    agent->BeginKeyboard(KeyboardMode::kSize);
    QCOMPARE(WindowAgentTestPeer::Keyboard(*agent), KeyboardMode::kNone);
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

// The client area keeps its size once framed, with no help from the window.
inline void CheckClientKeepsItsSize(QWidget& window, SkinEngine& engine, QSize client) {
  Show(window);
  WindowAgent* agent = engine.AgentOf(&window);
  QVERIFY(agent);
  QCOMPARE(window.size(), client.grownBy(agent->FrameMargins()));
  QCOMPARE(window.contentsRect().size(), client);
  QTest::qWait(50);  // nothing queued changes it afterwards
  QCOMPARE(window.size(), client.grownBy(agent->FrameMargins()));
}

}  // namespace loomfold::skin::testing
