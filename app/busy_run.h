// A long command on the UI thread that keeps the program alive: once it has
// run for kShowAfter, each progress report lets the windows paint and answer
// the window manager and the accessibility bus, and the status bar shows an
// accessible progress bar. Meanwhile no click, key or drop reaches any of the
// program's windows, and a close request waits for the end of the run.
#pragma once

#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

class QObject;
class QWidget;

namespace loomfold {

class StatusBar;

class BusyRun {
 public:
  enum class Unit { kFiles, kBytes };

  static constexpr std::chrono::milliseconds kShowAfter{300};
  // How often the windows get their events once the run is long.
  static constexpr std::chrono::milliseconds kPumpInterval{250};

  // window: the main window, whose status bar shows the progress;
  // progress_name: the progress bar's accessible name.
  BusyRun(QWidget& window, StatusBar& status_bar, QString progress_name, Unit unit);
  ~BusyRun();
  BusyRun(const BusyRun&) = delete;
  BusyRun& operator=(const BusyRun&) = delete;

  // done of total files or bytes. From kShowAfter on, every kPumpInterval,
  // it shows them and runs the program's events, the input among them going
  // to the block; in between it does nothing.
  void Progress(std::uint64_t done, std::uint64_t total);
  // Whether the next Progress runs events: a caller that holds back what the
  // windows show (gathered text) hands it over first.
  [[nodiscard]] bool PumpDue() const;

  // The end of the run, before the destructor where a message box follows:
  // input that arrived meanwhile is dropped, the progress bar goes, a close
  // request is handed on to run after the command returns. Idempotent.
  void End() noexcept;

  // A run is going on: no command may start.
  [[nodiscard]] static bool Active() noexcept;

 private:
  class InputBlock;

  void Pump();

  QPointer<QWidget> window_;
  StatusBar& status_bar_;
  const QString progress_name_;
  const Unit unit_;
  const std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_pump_;
  std::unique_ptr<InputBlock> block_;
  bool long_run_ = false;  // past kShowAfter: the windows have been given events
  bool ended_ = false;
};

}  // namespace loomfold
