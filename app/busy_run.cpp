#include "app/busy_run.h"

#include "app/status_bar.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace loomfold {

namespace {

int g_active_runs = 0;

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// The value and range a progress bar can hold: files as they are, bytes in
// KiB so that a few terabytes still fit an int.
int BarValue(std::uint64_t value, BusyRun::Unit unit) {
  if (unit == BusyRun::Unit::kBytes) value = (value + 1023) / 1024;
  return static_cast<int>(std::min<std::uint64_t>(value, INT32_MAX));
}

}  // namespace

// Drops every input event for the program's objects and holds back the
// window manager's close requests, for the life of the object.
class BusyRun::InputBlock : public QObject {
 public:
  InputBlock() { qApp->installEventFilter(this); }
  ~InputBlock() override { qApp->removeEventFilter(this); }

  // The windows whose close was asked for, in order, once each.
  std::vector<QPointer<QWidget>> TakeCloseRequests() { return std::move(close_requests_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (IsInput(event->type())) {
      event->accept();
      return true;
    }
    if (event->type() == QEvent::Close && event->spontaneous() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      auto* window = static_cast<QWidget*>(watched);
      if (std::none_of(close_requests_.begin(), close_requests_.end(),
                       [window](const QPointer<QWidget>& w) { return w == window; })) {
        close_requests_.emplace_back(window);
      }
      event->ignore();
      return true;
    }
    return false;
  }

 private:
  std::vector<QPointer<QWidget>> close_requests_;
};

BusyRun::BusyRun(QWidget& window, StatusBar& status_bar, QString progress_name, Unit unit)
    : window_(&window),
      status_bar_(status_bar),
      progress_name_(std::move(progress_name)),
      unit_(unit),
      started_(std::chrono::steady_clock::now()),
      last_pump_(started_),
      block_(std::make_unique<InputBlock>()) {
  ++g_active_runs;
}

BusyRun::~BusyRun() { End(); }

bool BusyRun::Active() noexcept { return g_active_runs > 0; }

bool BusyRun::PumpDue() const {
  if (ended_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - started_ < kShowAfter) return false;
  return !long_run_ || now - last_pump_ >= kPumpInterval;
}

void BusyRun::Progress(std::uint64_t done, std::uint64_t total) {
  if (ended_) return;
  // The bar is set only when the windows get their events: a bar repaints
  // at once when its value changes, which would cost more than the run's
  // own work between two events.
  if (!PumpDue()) return;
  if (status_bar_.ProgressBar() == nullptr) {
    status_bar_.ShowProgress(progress_name_, BarValue(total, unit_),
                             unit_ == Unit::kFiles ? QStringLiteral("%v/%m") : QStringLiteral("%p%"));
  }
  status_bar_.SetProgress(BarValue(done, unit_), BarValue(total, unit_));
  long_run_ = true;
  Pump();
}

// All events, input included, so that nothing waits in the platform's queues
// for after the run (X11 holds back a close request with the input, and
// hands it over only when woken by a later event): the block drops what is
// input as it comes, and keeps the close requests.
void BusyRun::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  last_pump_ = std::chrono::steady_clock::now();
}

void BusyRun::End() noexcept {
  if (ended_) return;
  ended_ = true;
  try {
    if (long_run_) {
      // What the user did meanwhile waits in the queues: it is let through to
      // the block, which drops the input and keeps the close requests. The
      // platform hands over the input it held back only when woken, and no
      // new event of the window system may come to wake it.
      for (int round = 0; round < 2; ++round) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
          dispatcher->wakeUp();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
      }
    }
  } catch (...) {
    // Out of memory in a handler of those events: the run ends all the same.
  }
  std::vector<QPointer<QWidget>> closes = block_->TakeCloseRequests();
  block_.reset();
  status_bar_.HideProgress();
  --g_active_runs;
  // Closing at once would end the window inside its own command.
  for (const QPointer<QWidget>& window : closes) {
    if (window.isNull()) continue;
    try {
      QTimer::singleShot(0, window.data(), [window] {
        if (!window.isNull()) window->close();
      });
    } catch (...) {
      // Without memory for the timer the close request is lost, as a request
      // to a frozen window would be.
    }
  }
}

}  // namespace loomfold
