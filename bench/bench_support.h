// What the benchmarks and the experiments share: the cases that run only
// when the filter names them, the cases measured in a fresh child process of
// this binary, the process's memory figures, perf's sampling switch, scratch
// folders, GBK text, and the shown main window.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QsciScintillaBase;

namespace loomfold {

class MainWindow;

namespace bench {

// Whether this process's --benchmark_filter names the text.
bool FilterNames(const std::string& text);

// Registers a case whose time is set by hand, in milliseconds, run the given
// number of iterations.
template <typename Function>
benchmark::internal::Benchmark* RegisterManualTime(const std::string& name, Function function,
                                                   int iterations) {
  return benchmark::RegisterBenchmark(name.c_str(), function)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(iterations);
}

// One run of this binary as a child process that measures one case: the
// child finds its task in an environment variable, as lines, the last of
// which is the path of the file where it writes its figures. The file is in
// a temporary folder of the run's own, removed with the object.
class ChildRun {
 public:
  explicit ChildRun(const char* variable);

  // A path in the run's temporary folder.
  [[nodiscard]] QString FilePath(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  [[nodiscard]] QString Folder() const { return dir_.path(); }
  // Sets another variable of the child's environment.
  void SetVariable(const QString& name, const QString& value) { env_.insert(name, value); }

  // Runs the child with the task's lines (each ended by a line feed; the
  // figures' path follows them) and only the child case that the filter
  // names, to its end; true when it exited normally with status 0.
  bool Run(const std::string& task_lines, const char* child_filter);

  // Where the child writes its figures.
  [[nodiscard]] std::string FiguresPath() const { return QFile::encodeName(figures_).toStdString(); }
  // The child's report, interleaved standard output and error, printed to
  // standard error; shown only when the child fails, since it would
  // interleave with this process's own.
  void PrintOutput() const;

 private:
  QTemporaryDir dir_;
  QString variable_;
  QString figures_;
  QProcessEnvironment env_;
  QByteArray output_;
};

// In the child: the lines of its task (see ChildRun), the figures' path last.
std::vector<std::string> ChildTask(const char* variable);
// Whether the task has that many lines; if not, the child's case is skipped.
bool TaskHasLines(benchmark::State& state, const std::vector<std::string>& task, std::size_t lines);

// When this process is a benchmark's child (its variable is set), registers
// the child's case, run once, and returns true.
bool RegisterChildCase(const char* variable, const char* name, void (*function)(benchmark::State&));

// A value of /proc/self/status (VmHWM, VmRSS, ...) in MiB, or -1.
double StatusMiB(std::string_view key);
// Starts the peak resident memory (VmHWM) anew from here on; false when the
// kernel refused.
bool ResetPeakMemory();

// Switches perf's sampling on or off ("enable", "disable") when the process
// runs under `perf record -D -1 --control fifo:CTL,ACK` with PERF_CTL_FIFO=CTL
// and PERF_ACK_FIFO=ACK set, waiting for perf's answer; else does nothing.
void PerfControl(const char* command);

// GBK text of at least size bytes, in whole characters, as a Chinese user
// has it: runs of common characters, punctuation, line ends, and some ASCII
// words and numbers mixed in. The same text every time.
std::string GbkText(std::size_t size);

// A fresh folder name-XXXXXX in parent (the temporary folder by default),
// removed with what it holds when the object goes; empty when it could not
// be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name,
                         const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScratchFolder() { Remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] bool ok() const { return !path_.empty(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Removes the folder now; the object is then empty.
  void Remove();

 private:
  std::string path_;
};

// Writes bytes as the whole file at path; false when that failed.
bool WriteBytes(const std::string& path, std::string_view bytes);

// Fills an editor with copies of pattern at its end, as a merge does: the
// editor's reports and undo off, its text index built alongside and handed
// over (the editor configured as the view first).
void FillEditor(QsciScintillaBase& editor, const std::string& pattern, std::size_t copies);

// Shows a window and waits until it is on screen (five seconds at most).
void ShowAndWait(QWidget& window);
// The window's events until its merge or save has ended (the command only
// starts the run).
void WaitForRunEnd(const MainWindow& window);

}  // namespace bench
}  // namespace loomfold
