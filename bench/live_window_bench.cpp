// The window's thread while the real window merges and saves gigabytes.
//
// BM_WindowLatency/<merge|save>/<size>: a 10 ms timer on the window's thread
// records every gap between its ticks from the command's click to the end
// of the run (the document set into the view included); the row reports the
// largest gap and the 99th percentile. The save's child merges first,
// unmeasured.
// BM_CancelLatency/<merge|save>/<size>/<percent>: the run is stopped, as the
// 取消 button does, once its progress reaches the percentage; the time is
// from there to the run's end (the window free for the next command).
//
// Each case runs in a fresh child process (this binary again, with
// LOOMFOLD_LIVE_BENCH_CHILD set) on a folder of 100 MB files (UTF-8 after a
// mark) made in a temporary folder. The cases run only when the filter names
// them, and each needs about its size twice in memory and on disk:
//   ./loomfold_bench --benchmark_filter='BM_(Window|Cancel)Latency'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/busy_run.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "bench/bench_support.h"
#include "tests/app/busy_run_test_peer.h"

namespace loomfold {
namespace {

using bench::ShowAndWait;
using bench::WaitForRunEnd;

constexpr std::size_t kMB = std::size_t{1} << 20;
constexpr const char* kChildVariable = "LOOMFOLD_LIVE_BENCH_CHILD";
using Clock = std::chrono::steady_clock;

// A folder of files of 100 MB each, removed with the object.
class LiveFixture {
 public:
  explicit LiveFixture(int files) : folder_(QFile::encodeName(dir_.path()).toStdString() + "/") {
    std::string text = "\xEF\xBB\xBF";
    text.reserve(100 * kMB + 128);
    for (unsigned n = 1; text.size() < 100 * kMB; ++n) {
      n = n * 1103515245u + 12345u;
      text += "merged line ";
      text += std::to_string(n);
      text += n % 3 == 0 ? " 文本合并 批量读取\r\n" : " the quick brown fox jumps over the lazy dog\r\n";
    }
    ok_ = dir_.isValid();
    for (int i = 0; ok_ && i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%02d.txt", i);
      ok_ = bench::WriteBytes(folder_ + name, text);
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const std::string& folder() const { return folder_; }

 private:
  QTemporaryDir dir_;
  std::string folder_;
  bool ok_ = false;
};

QPushButton* Button(MainWindow& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Answers the save dialog with path, as a user typing it would.
class SaveDialogAnswer {
 public:
  explicit SaveDialogAnswer(const QString& path) {
    poll_.setInterval(0);
    QObject::connect(&poll_, &QTimer::timeout, [this, path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* edit = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (edit == nullptr || !dialog->isVisible()) return;
      edit->setText(path);
      QTest::keyClick(edit, Qt::Key_Return);
      poll_.stop();
    });
    poll_.start();
  }

 private:
  QTimer poll_;
};

struct ChildFigures {
  bool ok = false;
  double max_gap_ms = 0;
  double p99_gap_ms = 0;
  double run_s = 0;
  double cancel_ms = 0;
};

// Starts the command (a click from the event loop, as a user's) and runs
// the events to the run's end.
void RunCommand(MainWindow& window, const char* button) {
  QTimer::singleShot(0, &window, [&window, button] { Button(window, button)->click(); });
  // The click has to come first: the run exists only from then on.
  QElapsedTimer clock;
  clock.start();
  while (window.CurrentRun() == nullptr && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  WaitForRunEnd(window);
}

// The shown window with the folder chosen. For the save, the folder is
// merged first, unmeasured, and the save dialog will be answered with target.
std::unique_ptr<SaveDialogAnswer> PrepareWindow(MainWindow& window, const std::string& command,
                                                const std::string& folder, const QString& target) {
  ShowAndWait(window);
  window.CurrentSession().work_folder = loomfold::WorkFolder::FromUser(folder);
  if (command != "save") return nullptr;
  RunCommand(window, "mergeButton");
  return std::make_unique<SaveDialogAnswer>(target);
}

ChildFigures LatencyInChild(const std::string& command, const std::string& folder, const QString& target) {
  ChildFigures figures;
  MainWindow window;
  const std::unique_ptr<SaveDialogAnswer> answer = PrepareWindow(window, command, folder, target);
  std::vector<double> gaps;
  gaps.reserve(1 << 16);
  Clock::time_point last = Clock::now();
  bool recording = false;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(10);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (recording) gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  ticks.start();
  const Clock::time_point start = Clock::now();
  QTimer::singleShot(20, &window, [&] {
    recording = true;
    last = Clock::now();
  });
  QTest::qWait(30);
  RunCommand(window, command == "save" ? "saveButton" : "mergeButton");
  // The tick after the end closes the last gap.
  const Clock::time_point end = Clock::now();
  QTest::qWait(15);
  recording = false;
  figures.run_s = std::chrono::duration<double>(end - start).count();
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty()) {
    figures.max_gap_ms = gaps.back();
    figures.p99_gap_ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  }
  figures.ok = !gaps.empty() && !window.View().TextView().empty();
  if (command == "save") figures.ok = figures.ok && QFile(target).size() > 0;
  return figures;
}

ChildFigures CancelInChild(const std::string& command, const std::string& folder, const QString& target,
                           int percent) {
  ChildFigures figures;
  MainWindow window;
  // The save's target holds an old text, which the stopped save must leave.
  // (The dialog is answered only from the event loop, after it is written.)
  const std::unique_ptr<SaveDialogAnswer> answer = PrepareWindow(window, command, folder, target);
  if (command == "save") {
    QFile old(target);
    if (!old.open(QIODevice::WriteOnly) || old.write("old") != 3) return figures;
    old.close();
  }
  Clock::time_point cancelled{};
  Clock::time_point ended{};
  bool asked = false;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    BusyRun* run = window.CurrentRun();
    if (run == nullptr || asked) return;
    const std::uint64_t total = BusyRunTestPeer::TotalSoFar(*run);
    if (total == 0) return;
    if (BusyRunTestPeer::DoneSoFar(*run) * 100 < total * static_cast<std::uint64_t>(percent))
      return;
    asked = true;
    QObject::connect(run, &BusyRun::ended, [&ended] { ended = Clock::now(); });
    cancelled = Clock::now();
    run->Cancel();
  });
  poll.start();
  RunCommand(window, command == "save" ? "saveButton" : "mergeButton");
  figures.cancel_ms = std::chrono::duration<double, std::milli>(ended - cancelled).count();
  figures.ok = asked && ended != Clock::time_point{};
  if (command == "save") {
    QFile old(target);
    figures.ok = figures.ok && old.open(QIODevice::ReadOnly) && old.readAll() == "old";
  }
  return figures;
}

// mode: "latency" or "cancel"; command: "merge" or "save".
ChildFigures RunChild(const std::string& mode, const std::string& command, const std::string& folder,
                      int percent) {
  bench::ChildRun child(kChildVariable);
  const QString target = child.FilePath("saved.txt");
  // The save dialog keeps its history in Qt's settings: in the child's own
  // folder, not the user's.
  child.SetVariable(QStringLiteral("XDG_CONFIG_HOME"), child.Folder());
  ChildFigures figures;
  if (!child.Run(mode + "\n" + command + "\n" + folder + "\n" + std::to_string(percent) + "\n" +
                     target.toStdString() + "\n",
                 "^BM_LiveBenchChild/")) {
    child.PrintOutput();
    return figures;
  }
  std::ifstream in(child.FiguresPath());
  in >> figures.ok >> figures.max_gap_ms >> figures.p99_gap_ms >> figures.run_s >> figures.cancel_ms;
  return figures;
}

void BM_LiveBenchChild(benchmark::State& state) {
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (task.size() != 6) {
    state.SkipWithError("the task is not mode, command, folder, percent, target and figures");
    return;
  }
  const std::string &mode = task[0], &command = task[1], &folder = task[2], &percent = task[3];
  const std::string &target = task[4], &result = task[5];
  ChildFigures figures;
  for (auto _ : state) {
    figures = mode == "cancel" ? CancelInChild(command, folder, QString::fromStdString(target), std::stoi(percent))
                               : LatencyInChild(command, folder, QString::fromStdString(target));
  }
  std::ofstream(result) << figures.ok << ' ' << figures.max_gap_ms << ' ' << figures.p99_gap_ms << ' '
                        << figures.run_s << ' ' << figures.cancel_ms << '\n';
}

LiveFixture& Fixture(int files) {
  static std::unique_ptr<LiveFixture> fixtures[2];
  std::unique_ptr<LiveFixture>& fixture = fixtures[files > 10 ? 1 : 0];
  // One big fixture at a time: the other's disk goes back first.
  if (!fixture) {
    fixtures[files > 10 ? 0 : 1].reset();
    fixture = std::make_unique<LiveFixture>(files);
  }
  return *fixture;
}

// Runs the case's child once per iteration on the fixture of files files;
// the figures of the last child, or nothing where a step failed (the case
// is then skipped with failure as its reason).
std::optional<ChildFigures> RunChildren(benchmark::State& state, const char* task,
                                        const std::string& command, int files, int percent,
                                        const char* failure,
                                        double (*seconds)(const ChildFigures&)) {
  LiveFixture& fixture = Fixture(files);
  if (!fixture.ok()) {
    state.SkipWithError("could not write the fixture folder");
    return std::nullopt;
  }
  ChildFigures figures;
  for (auto _ : state) {
    figures = RunChild(task, command, fixture.folder(), percent);
    if (!figures.ok) {
      state.SkipWithError(failure);
      return std::nullopt;
    }
    state.SetIterationTime(seconds(figures));
  }
  return figures;
}

void BM_WindowLatency(benchmark::State& state, const std::string& command, int files) {
  const std::optional<ChildFigures> figures =
      RunChildren(state, "latency", command, files, 0, "the child process failed",
                  [](const ChildFigures& f) { return f.run_s; });
  if (!figures) return;
  state.counters["max_gap_ms"] = figures->max_gap_ms;
  state.counters["p99_gap_ms"] = figures->p99_gap_ms;
}

void BM_CancelLatency(benchmark::State& state, const std::string& command, int files, int percent) {
  const std::optional<ChildFigures> figures =
      RunChildren(state, "cancel", command, files, percent,
                  "the child process failed, or the run was not stopped",
                  [](const ChildFigures& f) { return f.cancel_ms / 1000; });
  if (!figures) return;
  state.counters["cancel_ms"] = figures->cancel_ms;
}

const bool kRegistered = [] {
  using bench::FilterNames;
  if (bench::RegisterChildCase(kChildVariable, "BM_LiveBenchChild", BM_LiveBenchChild)) return true;
  // 3GB is 30 files, 1GB 10; LOOMFOLD_LIVE_BENCH_FILES sets another count
  // for the latency rows (their names then say so).
  int latency_files = 30;
  if (const char* files = std::getenv("LOOMFOLD_LIVE_BENCH_FILES")) latency_files = std::atoi(files);
  const std::string latency_size =
      latency_files == 30 ? "3GB" : std::to_string(latency_files * 100) + "MB";
  if (FilterNames("BM_WindowLatency") || FilterNames("Latency")) {
    for (const char* command : {"merge", "save"}) {
      bench::RegisterManualTime(
          "BM_WindowLatency/" + std::string(command) + "/" + latency_size,
          [command, latency_files](benchmark::State& s) { BM_WindowLatency(s, command, latency_files); }, 1);
    }
  }
  if (FilterNames("BM_CancelLatency") || FilterNames("Latency")) {
    for (const char* command : {"merge", "save"}) {
      for (int percent : {10, 50, 90}) {
        bench::RegisterManualTime(
            "BM_CancelLatency/" + std::string(command) + "/1GB/" + std::to_string(percent),
            [command, percent](benchmark::State& s) { BM_CancelLatency(s, command, 10, percent); }, 1);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace loomfold
