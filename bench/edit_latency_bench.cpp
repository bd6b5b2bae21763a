// How long the window's thread is busy after an edit of a large view: a key
// typed at the start, the middle or the end of 1 GB or 3 GB of text, and a
// paste and an undo of 100 MB.
//
// Each case runs in a fresh child process (this binary again, with
// LOOMFOLD_EDIT_BENCH_CHILD set): it fills a shown view with lines of
// Chinese, ASCII and characters outside the BMP, as a merge does (reports and
// undo off), builds the text's index as it goes and hands it over. The
// view's accessible interface is installed, as the program does; with the
// accessibility on it is asked for, as a screen reader's bridge does, and
// "a11y_off" leaves it unasked. The
// "qscintilla_hook" cases give the editor QScintilla's own reports back (its
// accessibility event counts characters from the start of the text on every
// insertion and removal), to show what that costs.
//
// BM_TypeLatency: ten keys, each timed from its press until the window's
// thread has handled everything it posted (the text index's update and the
// events for the bus, the repaint), after the caret was put in place and the
// buffer's gap had walked to it; the figure is the 99th percentile, also
// as p99_ms, with max_ms the slowest key. BM_EditLatency: one edit, paste
// (Ctrl+V of 100 MB at the middle) or undo (Ctrl+Z of that paste), timed the
// same way, on 1 GB and on an empty view.
//
// The cases run only when --benchmark_filter names them:
//   ./loomfold_bench --benchmark_filter='BM_TypeLatency/.*/1GB'
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "widgets/editor_gap.h"
#include "widgets/plain_editing.h"
#include "widgets/view_accessibility.h"

namespace loomfold {
namespace {

using Sci = QsciScintillaBase;
constexpr const char* kChildVariable = "LOOMFOLD_EDIT_BENCH_CHILD";
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kKeys = 10;

// 80 bytes: 20 Chinese characters, ASCII, one character outside the BMP, CR LF.
const std::string kLine = "批量合并文本文件夹中的内容读取保存设置路" "merge text 12 " "😀" "\r\n";

std::string Pattern(std::size_t bytes) {
  std::string text;
  while (text.size() + kLine.size() <= bytes) text += kLine;
  return text;
}

// The window's thread handles what it has, then what that posted.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double Key(QWidget& target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QElapsedTimer clock;
  clock.start();
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&target, &release);
  Settle();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Figures {
  bool ok = false;
  double p99_ms = 0;
  double max_ms = 0;
};

// task: what ("type" or "paste"/"undo"), where ("start", "middle", "end"),
// megabytes, accessibility ("on", "off", "qscintilla_hook").
Figures Child(const std::vector<std::string>& task) {
  Figures figures;
  const std::string& what = task[0];
  const std::string& where = task[1];
  const std::size_t megabytes = std::stoul(task[2]);
  const std::string& accessibility = task[3];
  InstallViewAccessibility();
  QsciScintilla editor;
  ConfigurePlainEditor(editor, QApplication::font());
  editor.resize(800, 600);
  bench::ShowAndWait(editor);
  if (accessibility != "off") {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&editor);
    if (accessible == nullptr || accessible->textInterface() == nullptr) return figures;
    (void)accessible->textInterface()->characterCount();
  }
  if (megabytes > 0) bench::FillEditor(editor, Pattern(kMiB), megabytes);
  if (accessibility == "qscintilla_hook") {
    editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(Sci::SC_MODEVENTMASKALL));
  }
  const long length = editor.SendScintilla(Sci::SCI_GETLENGTH);
  long at = where == "start" ? 0 : where == "end" ? length : length / 2;
  at = editor.SendScintilla(Sci::SCI_POSITIONFROMLINE,
                          static_cast<unsigned long>(editor.SendScintilla(Sci::SCI_LINEFROMPOSITION, at)));
  if (where == "end") at = length;
  editor.SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(at));
  editor.setFocus();
  Settle();
  QElapsedTimer walk;
  walk.start();
  while (!GapNearCaret(editor) && walk.elapsed() < 20000) QCoreApplication::processEvents();

  std::vector<double> times;
  if (what == "type") {
    for (int k = 0; k < kKeys; ++k) {
      bench::PerfControl("enable");
      times.push_back(Key(editor, Qt::Key_A + k, Qt::NoModifier, QString(QChar(u'a' + k))));
      bench::PerfControl("disable");
    }
    figures.ok = editor.SendScintilla(Sci::SCI_GETLENGTH) == length + kKeys;
  } else {
    const std::string paste = Pattern(100 * kMiB);
    QApplication::clipboard()->setText(QString::fromStdString(paste));
    Settle();
    const double pasted = Key(editor, Qt::Key_V, Qt::ControlModifier, {});
    if (what == "paste") times.push_back(pasted);
    const bool grew = editor.SendScintilla(Sci::SCI_GETLENGTH) == length + static_cast<long>(paste.size());
    if (what == "undo") {
      bench::PerfControl("enable");
      times.push_back(Key(editor, Qt::Key_Z, Qt::ControlModifier, {}));
      bench::PerfControl("disable");
    }
    figures.ok = grew && (what != "undo" || editor.SendScintilla(Sci::SCI_GETLENGTH) == length);
  }
  std::sort(times.begin(), times.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size()))) - 1;
  figures.p99_ms = times[std::min(rank, times.size() - 1)];
  figures.max_ms = times.back();
  return figures;
}

void BM_EditBenchChild(benchmark::State& state) {
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (!bench::TaskHasLines(state, task, 5)) return;
  Figures figures;
  for (auto _ : state) figures = Child(task);
  std::ofstream(task[4]) << figures.ok << ' ' << figures.p99_ms << ' ' << figures.max_ms << '\n';
}

void MeasureInChild(benchmark::State& state, const std::string& task) {
  Figures figures;
  for (auto _ : state) {
    bench::ChildRun child(kChildVariable);
    const bool finished = child.Run(task, "^BM_EditBenchChild");
    std::ifstream in(child.FiguresPath());
    if (!finished || !(in >> figures.ok >> figures.p99_ms >> figures.max_ms) || !figures.ok) {
      child.PrintOutput();
      state.SkipWithError("the child failed or the edit did not land");
      return;
    }
    state.SetIterationTime(figures.p99_ms / 1e3);
  }
  state.counters["p99_ms"] = figures.p99_ms;
  state.counters["max_ms"] = figures.max_ms;
}

void Register(const std::string& name, const std::string& task) {
  bench::RegisterManualTime(name, [task](benchmark::State& s) { MeasureInChild(s, task); }, 1);
}

const bool kRegistered = [] {
  if (bench::RegisterChildCase(kChildVariable, "BM_EditBenchChild", BM_EditBenchChild)) return true;
  const bool typing = bench::FilterNames("BM_TypeLatency");
  for (const char* size : {"1GB", "3GB"}) {
    if (!typing) break;
    const std::string megabytes = std::string(size) == "1GB" ? "1000" : "3000";
    for (const char* where : {"start", "middle", "end"}) {
      for (const char* accessibility : {"on", "off", "qscintilla_hook"}) {
        std::string name = std::string("BM_TypeLatency/") + where + "/" + size;
        if (std::string(accessibility) == "off") name += "/a11y_off";
        if (std::string(accessibility) == "qscintilla_hook") name += "/qscintilla_hook";
        Register(name, "type\n" + std::string(where) + "\n" + megabytes + "\n" + accessibility + "\n");
      }
    }
  }
  for (const char* what : {"paste", "undo"}) {
    if (!bench::FilterNames("BM_EditLatency")) break;
    for (const char* size : {"1GB", "empty"}) {
      Register(std::string("BM_EditLatency/") + what + "100MB/" + size,
               std::string(what) + "\nmiddle\n" + (std::string(size) == "1GB" ? "1000" : "0") +
                   "\non\n");
    }
  }
  return true;
}();

}  // namespace
}  // namespace loomfold
