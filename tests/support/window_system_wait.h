// How long a test waits for the window system (the X server, the window
// manager, the compositor) to answer, in QTRY_*_WITH_TIMEOUT: generous, since
// CI may run a sanitizer build on two cores. A test waits for the answer
// itself, never for a fixed time; the deadline only ends a wait that failed.
#pragma once

#include <QDeadlineTimer>
#include <QRect>
#include <QTest>
#include <QWidget>

namespace loomfold::testing {

inline constexpr int kWindowSystemTimeoutMs = 30000;

// Waits until the window manager has framed and placed window (and the
// window has centred itself again, as it does once it is framed): until its
// frame has kept its place and size through six looks 50 ms apart. False
// when it still moved at the deadline.
[[nodiscard]] inline bool SettleFrame(const QWidget& window) {
  const QDeadlineTimer deadline(kWindowSystemTimeoutMs);
  QRect last = window.frameGeometry();
  int unchanged = 0;
  while (unchanged < 6) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
    const QRect now = window.frameGeometry();
    unchanged = now == last ? unchanged + 1 : 0;
    last = now;
  }
  return true;
}

}  // namespace loomfold::testing
