#include "app/busy_run.h"

#include "app/input_block.h"
#include "platform/errors.h"
#include "widgets/status_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace loomfold {

namespace {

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

BusyRun::BusyRun(QWidget& window, StatusBar& status_bar, QString progress_name, Unit unit,
                 OnClose on_close)
    : QObject(qApp),
      window_(&window),
      status_bar_(status_bar),
      progress_name_(std::move(progress_name)),
      unit_(unit),
      on_close_(on_close),
      block_(std::make_unique<InputBlock>(InputBlock::Policy{
          &window, [this](QWidget* target, QEvent& event) { return LetThrough(target, event); },
          [this] {
            if (on_close_ == OnClose::kCancel) Cancel();
          }})) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = true;
}

BusyRun::~BusyRun() {
  cancel_.store(true);
  worker_.Join();
  block_.reset();
  if (shown_) status_bar_.HideProgress();
  if (cursor_) QApplication::restoreOverrideCursor();
}

bool BusyRun::Active() noexcept {
  if (qApp == nullptr) return false;
  const QObjectList& children = qApp->children();
  return std::any_of(children.begin(), children.end(), [](const QObject* child) {
    const auto* run = qobject_cast<const BusyRun*>(child);
    return run != nullptr && run->active_;
  });
}

// Besides what the block lets through itself: once the bar is up, the
// pointer on 取消 (what its window gets over it, and what it gets itself),
// and Esc, which cancels (and goes no further).
bool BusyRun::LetThrough(QWidget* target, QEvent& event) {
  if (!shown_) return false;
  if (event.type() == QEvent::KeyPress && static_cast<QKeyEvent&>(event).key() == Qt::Key_Escape) {
    Cancel();
    return false;
  }
  QPushButton* button = status_bar_.CancelButton();
  if (button == nullptr || !button->isEnabled() || !InputBlock::IsMouseButton(event.type()))
    return false;
  return target == button;
}

void BusyRun::Start(std::function<void()> work, Finisher finish) {
  finish_ = std::move(finish);
  worker_ = ThreadBudget::Program().StartLong([this, work = std::move(work)]() noexcept {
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
  worker_.Join();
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
