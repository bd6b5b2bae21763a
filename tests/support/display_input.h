// The pointer and keyboard of an X server, driven by xdotool as a user's
// hands would: the server the program is a client of (tests/xvfb/), or the
// one a nested Weston reads its input from (tests/wayland/run-under-weston.sh
// --input). And how a Wayland client finds where its window is: it learns
// only where the pointer is over its own windows.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSinglePointEvent>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <optional>

#include "tests/support/window_system_wait.h"

namespace loomfold::testing::display_input {

// The X server whose pointer and keyboard reach the program: the one a
// nested Weston reads, else the program's own; empty under a headless Weston.
inline QString InputDisplay() {
  const QString nested = qEnvironmentVariable("LOOMFOLD_INPUT_DISPLAY");
  return nested.isEmpty() ? qEnvironmentVariable("DISPLAY") : nested;
}

inline bool Xdotool(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), InputDisplay());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral("xdotool"), args);
  return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Presses and releases a key (an X keysym name) or a pointer button there.
inline bool PressKey(const QString& key) { return Xdotool({QStringLiteral("key"), key}); }
inline bool Click(int button = 1) { return Xdotool({QStringLiteral("click"), QString::number(button)}); }

inline bool PointerTo(const QPoint& screen) {
  return Xdotool({QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())});
}

// Where the compositor last reported the pointer over a window, in the
// window's own coordinates: all a Wayland client learns of where it is.
class PointerWatch : public QObject {
 public:
  explicit PointerWatch(QWindow* window) : window_(window) { window_->installEventFilter(this); }
  ~PointerWatch() override { window_->removeEventFilter(this); }
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  void Reset() { last_.reset(); }
  [[nodiscard]] std::optional<QPoint> Last() const { return last_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)) {
      last_ = static_cast<QSinglePointEvent*>(event)->position().toPoint();
    }
    return false;
  }

 private:
  QWindow* window_;
  std::optional<QPoint> last_;
};

// Points at the screen's position; where the window is under it, returns
// the window's corner on the screen, as the pointer's place in the window
// tells it.
inline std::optional<QPoint> WindowCornerAt(PointerWatch& watch, const QPoint& screen) {
  // Twice, a pixel apart, so that a motion reaches the window even where
  // the pointer was there already: the first may bring no motion, the
  // second always does, and the window is known to be there, so that one is
  // waited for until it arrives.
  watch.Reset();
  if (!PointerTo(screen + QPoint(1, 1))) return std::nullopt;
  for (int i = 0; i < 4 && !watch.Last(); ++i) QTest::qWait(10);
  watch.Reset();
  if (!PointerTo(screen)) return std::nullopt;
  if (!QTest::qWaitFor([&watch] { return watch.Last().has_value(); }, kWindowSystemTimeoutMs)) {
    return std::nullopt;
  }
  if (!watch.Last()) return std::nullopt;
  return screen - *watch.Last();
}

// The compositor puts a new window anywhere on the output, maybe partly
// beyond its edges: the pointer looks for it row by row, coarsely first.
inline std::optional<QPoint> FindWindowCorner(PointerWatch& watch, const QRect& output) {
  for (const int step : {128, 40}) {
    for (int y = output.top() + step / 2; y < output.bottom(); y += step) {
      for (int x = output.left() + step / 2; x < output.right(); x += step) {
        watch.Reset();
        if (!PointerTo(QPoint(x, y))) return std::nullopt;
        for (int i = 0; i < 3 && !watch.Last(); ++i) QTest::qWait(10);
        if (watch.Last()) return WindowCornerAt(watch, QPoint(x, y));
      }
    }
  }
  return std::nullopt;
}

}  // namespace loomfold::testing::display_input
