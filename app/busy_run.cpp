#include "app/busy_run.h"

#include "platform/errors.h"
#include "widgets/status_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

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
  return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Drops every input event for the program's objects but the cancel button's
// and Esc, and holds back the window manager's close requests, for the life
// of the object.
class BusyRun::InputBlock : public QObject {
 public:
  explicit InputBlock(BusyRun& run) : run_(run) { qApp->installEventFilter(this); }
  ~InputBlock() override { qApp->removeEventFilter(this); }

  // The windows whose close was asked for, in order, once each.
  std::vector<QPointer<QWidget>> TakeCloseRequests() { return std::move(close_requests_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (IsInput(type)) {
      if (LetThrough(watched, *event)) return false;
      event->accept();
      return true;
    }
    // The run's window closed by any road (the window manager, the skin's
    // close box), other windows by the window manager.
    if (type == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
        (event->spontaneous() || watched == run_.window_)) {
      auto* window = static_cast<QWidget*>(watched);
      if (std::none_of(close_requests_.begin(), close_requests_.end(),
                       [window](const QPointer<QWidget>& w) { return w == window; })) {
        close_requests_.emplace_back(window);
      }
      if (run_.on_close_ == OnClose::kCancel) run_.Cancel();
      event->ignore();
      return true;
    }
    return false;
  }

 private:
  static bool IsMouseButton(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
  }

  // The widget an event is for: the receiver, or for a mouse event that a
  // window gets first (and hands on), the widget under the pointer.
  static QWidget* TargetOf(QObject* watched, QEvent& event) {
    if (watched->isWidgetType()) return static_cast<QWidget*>(watched);
    if (!watched->isWindowType() || !IsMouseButton(event.type())) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() != watched) continue;
      const QPoint global = static_cast<QMouseEvent&>(event).globalPosition().toPoint();
      QWidget* child = top->childAt(top->mapFromGlobal(global));
      return child != nullptr ? child : top;
    }
    return nullptr;
  }

  // The skin's title bar, which moves, minimizes, maximizes and closes the
  // window as a window manager's frame would.
  static bool InTitleBar(const QWidget* widget) {
    for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
      if (widget->objectName() == QLatin1String("SkinTitleBar")) return true;
    }
    return false;
  }

  // What goes through: the pointer on the title bar and in the popup menus
  // it opens; once the bar is up, the pointer on 取消 (what its window gets
  // over it, and what it gets itself). Esc, once the bar is up, cancels (and
  // goes no further).
  bool LetThrough(QObject* watched, QEvent& event) {
    QWidget* target = TargetOf(watched, event);
    if (target != nullptr && target->window()->windowType() == Qt::Popup) return true;
    if (target != nullptr && InTitleBar(target)) return IsMouseButton(event.type()) || event.type() == QEvent::Wheel ||
                                                     event.type() == QEvent::ContextMenu;
    if (!run_.shown_) return false;
    if (event.type() == QEvent::KeyPress && static_cast<QKeyEvent&>(event).key() == Qt::Key_Escape) {
      run_.Cancel();
      return false;
    }
    QPushButton* button = run_.status_bar_.CancelButton();
    if (button == nullptr || !button->isEnabled() || !IsMouseButton(event.type())) return false;
    return target == button;
  }

  BusyRun& run_;
  std::vector<QPointer<QWidget>> close_requests_;
};

BusyRun::BusyRun(QWidget& window, StatusBar& status_bar, QString progress_name, Unit unit,
                 OnClose on_close)
    : window_(&window),
      status_bar_(status_bar),
      progress_name_(std::move(progress_name)),
      unit_(unit),
      on_close_(on_close),
      block_(std::make_unique<InputBlock>(*this)) {
  ++g_active_runs;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = true;
}

BusyRun::~BusyRun() {
  cancel_.store(true);
  if (worker_.joinable()) worker_.join();
  block_.reset();
  if (shown_) status_bar_.HideProgress();
  if (cursor_) QApplication::restoreOverrideCursor();
  if (active_) --g_active_runs;
}

bool BusyRun::Active() noexcept { return g_active_runs > 0; }

void BusyRun::Start(std::function<void()> work, Finisher finish) {
  finish_ = std::move(finish);
  worker_ = std::thread([this, work = std::move(work)] {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(this, [this, failure] { WorkEnded(failure); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(kShowAfter, this, &BusyRun::ShowProgress);
}

void BusyRun::Progress(std::uint64_t done, std::uint64_t total) {
  done_.store(done, std::memory_order_relaxed);
  total_.store(total, std::memory_order_relaxed);
  const std::int64_t now = NowNs();
  if (now - last_report_ns_.load(std::memory_order_relaxed) <
      std::chrono::nanoseconds(kReportInterval).count()) {
    return;
  }
  if (report_queued_.exchange(true)) return;
  last_report_ns_.store(now, std::memory_order_relaxed);
  QMetaObject::invokeMethod(this, &BusyRun::ReportProgress, Qt::QueuedConnection);
}

void BusyRun::ThrowIfCancelled() const {
  if (CancelRequested()) throw Cancelled();
}

void BusyRun::Cancel() noexcept {
  cancel_.store(true);
  if (QPushButton* button = status_bar_.CancelButton()) button->setEnabled(false);
}

void BusyRun::ShowProgress() {
  if (block_ == nullptr || shown_) return;
  shown_ = true;
  const std::uint64_t total = total_.load(std::memory_order_relaxed);
  status_bar_.ShowProgress(progress_name_, BarValue(total, unit_),
                           unit_ == Unit::kFiles ? QStringLiteral("%v/%m") : QStringLiteral("%p%"));
  connect(status_bar_.CancelButton(), &QPushButton::clicked, this, &BusyRun::Cancel);
  // The arrow stays beside the wait sign, now that the button takes clicks.
  QApplication::changeOverrideCursor(Qt::BusyCursor);
  ReportProgress();
}

void BusyRun::ReportProgress() {
  report_queued_.store(false);
  if (!shown_ || block_ == nullptr) return;
  status_bar_.SetProgress(BarValue(done_.load(std::memory_order_relaxed), unit_),
                          BarValue(total_.load(std::memory_order_relaxed), unit_));
}

void BusyRun::WorkEnded(std::exception_ptr failure) {
  if (worker_.joinable()) worker_.join();
  std::vector<QPointer<QWidget>> closes = block_->TakeCloseRequests();
  block_.reset();
  if (shown_) status_bar_.HideProgress();
  shown_ = false;
  if (cursor_) QApplication::restoreOverrideCursor();
  cursor_ = false;
  QWidget* box = nullptr;
  try {
    if (finish_) box = finish_(failure);
  } catch (...) {
    // Out of memory while showing the end: the run ends all the same.
    box = nullptr;
  }
  // Kept for End, after any message of the end.
  for (QPointer<QWidget>& window : closes) held_closes_.push_back(std::move(window));
  if (box != nullptr) {
    connect(box, &QObject::destroyed, this, &BusyRun::End);
    return;
  }
  End();
}

void BusyRun::End() {
  if (!active_) return;
  active_ = false;
  --g_active_runs;
  // Every message of the run has been closed: the held close requests go
  // through now, from the event loop, after this run's own handlers.
  for (const QPointer<QWidget>& window : held_closes_) {
    if (window.isNull()) continue;
    QTimer::singleShot(0, window.data(), [window] {
      if (!window.isNull()) window->close();
    });
  }
  held_closes_.clear();
  emit ended();
}

}  // namespace loomfold
