// A long command run on a worker thread while the window's thread stays free:
// the window paints and answers the desktop and the accessibility bus. From
// kShowAfter on, the status bar shows an accessible progress bar with a
// "取消" button beside it, and the button or Esc stops the run. Meanwhile no
// other click, key or drop reaches any of the program's windows, no other
// command starts, and a close request waits for the end of the run (a merge
// is stopped for it; a save goes on to its end, since what the user asked to
// write must be written).
//
// The command starts the run and returns; the run's end comes back to the
// window's thread as a queued call. The run is over, and the next command
// may start, only once every message of its end has been closed; then a
// held close request is carried out.
//
// The worker is a long task of the program's thread budget; the block of
// input is an InputBlock, held from the start until the work ends.
#pragma once

#include "platform/thread_budget.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace loomfold {

class InputBlock;
class StatusBar;

class BusyRun : public QObject {
  Q_OBJECT
 public:
  enum class Unit { kFiles, kBytes };
  // What a close request of a window during the run does.
  enum class OnClose { kCancel, kFinish };

  static constexpr std::chrono::milliseconds kShowAfter{300};
  // The fewest milliseconds between two progress reports that reach the
  // window's thread.
  static constexpr std::chrono::milliseconds kReportInterval{15};

  // window: the main window, whose status bar shows the progress;
  // progress_name: the progress bar's accessible name. The run counts as
  // going on (Active) from here until it ends.
  BusyRun(QWidget& window, StatusBar& status_bar, QString progress_name, Unit unit, OnClose on_close);
  // Cancels a run still going and waits for its worker.
  ~BusyRun() override;
  BusyRun(const BusyRun&) = delete;
  BusyRun& operator=(const BusyRun&) = delete;

  // What the window's thread does with the end of the work: failure is what
  // work threw (nullptr when it returned). It may return a message box it
  // opened (not yet closed, not exec'ed): the run then ends when the box
  // closes.
  using Finisher = std::function<QWidget*(std::exception_ptr failure)>;

  // Runs work on a thread of its own (a long task of the program's thread
  // budget), then finish on the window's thread.
  // Without a thread to spare, throws std::system_error and runs nothing.
  void Start(std::function<void()> work, Finisher finish);

  // From the worker, any thread: done of total files or bytes. Reaches the
  // window through a queued call, at most every kReportInterval.
  void Progress(std::uint64_t done, std::uint64_t total);
  // Whether the run was told to stop; any thread.
  [[nodiscard]] bool CancelRequested() const noexcept { return cancel_.load(std::memory_order_relaxed); }
  // Throws Cancelled (platform/errors.h) once the run was told to stop.
  void ThrowIfCancelled() const;

  // Window's thread: tells the run to stop (the button, Esc, a close).
  void Cancel() noexcept;

  // A run is going on or its end's message is open: no command may start.
  // Every run is a child of the application object, which is asked here.
  [[nodiscard]] static bool Active() noexcept;

 signals:
  // The run is over (every message closed, the held close requests carried
  // out); the owner may delete the object now, but not from inside the slot.
  void ended();

 private:
  friend class BusyRunTestPeer;

  bool LetThrough(QWidget* target, QEvent& event);
  void ShowProgress();
  void ReportProgress();
  void WorkEnded(std::exception_ptr failure);
  void End();

  QPointer<QWidget> window_;
  StatusBar& status_bar_;
  const QString progress_name_;
  const Unit unit_;
  const OnClose on_close_;
  std::unique_ptr<InputBlock> block_;
  ThreadBudget::Threads worker_;
  Finisher finish_;
  std::vector<QPointer<QWidget>> held_closes_;
  bool shown_ = false;   // past kShowAfter: the bar and the button are up
  bool active_ = true;   // what Active() asks
  bool cursor_ = false;  // the wait cursor is set
  std::atomic<bool> cancel_{false};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> report_queued_{false};
  std::atomic<std::int64_t> last_report_ns_{0};
};

}  // namespace loomfold
