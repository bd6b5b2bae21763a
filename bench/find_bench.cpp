// Finding in the view, and going to a line, on large texts.
//
// BM_Find/<size>[/nocase]: a needle at the very end of the text, looked for
// from its start with the view's search (widgets/text_search) over the
// editor's buffer where it lies; BM_FindFloor/<size>: glibc's memmem over
// the same bytes in the same child, the floor no search goes below. The
// find rows carry floor_ms and ratio (find / floor). BM_WindowLatency/find/
// <size>: the real window, its find bar's Enter; a 10 ms timer on the
// window's thread records the gaps between its ticks until the run has
// ended (max_gap_ms, p99_gap_ms). BM_GoToLine/30Mlines: the view holds 30
// million short lines; ten lines spread over it are gone to, each timed
// until the window's thread is idle again (the figure is the slowest).
//
// Each case runs in a fresh child process (this binary again, with
// LOOMFOLD_FIND_BENCH_CHILD set). The text is lines of Chinese, ASCII,
// accented Latin and emoji. The cases run only when the filter names them:
//   ./loomfold_bench --benchmark_filter='BM_Find|BM_GoToLine|BM_WindowLatency/find'
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/view_find.h"
#include "bench/bench_support.h"
#include "widgets/editor_gap.h"
#include "widgets/editor_lines.h"
#include "widgets/find_bar.h"
#include "widgets/plain_editing.h"
#include "widgets/text_search.h"
#include "widgets/view_accessibility.h"

namespace loomfold {
namespace {

using Sci = QsciScintillaBase;
constexpr const char* kChildVariable = "LOOMFOLD_FIND_BENCH_CHILD";
constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::string kLine = "批量合并文本文件夹中的内容 merge Text 12 café Straße " "😀" "\r\n";
const std::string kNeedle = "NeedleAtTheVeryEnd";

std::string Pattern() {
  std::string text;
  while (text.size() + kLine.size() <= kMiB) text += kLine;
  return text;
}

double Ms(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

struct Figures {
  bool ok = false;
  double a_ms = 0;  // the case's time
  double b_ms = 0;  // floor_ms, or p99_gap_ms
};

Figures FindChild(std::size_t megabytes, bool match_case) {
  Figures figures;
  QsciScintilla editor;
  ConfigurePlainEditor(editor, QApplication::font());
  bench::FillEditor(editor, Pattern(), megabytes);
  editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(kNeedle.size()), kNeedle.c_str());
  const SplitText text = TextInPlace(editor);
  QElapsedTimer clock;
  clock.start();
  const std::string needle = match_case ? kNeedle : "needleattheveryend";
  const SearchOutcome found = SearchText(text, {needle, match_case, true, 0}, {}, &RunSearchParts);
  figures.a_ms = Ms(clock);
  clock.start();
  const void* hit = memmem(text.before.data(), text.before.size(), kNeedle.data(), kNeedle.size());
  if (hit == nullptr) hit = memmem(text.after.data(), text.after.size(), kNeedle.data(), kNeedle.size());
  figures.b_ms = Ms(clock);
  figures.ok = hit != nullptr && found.match && found.match->position == text.size() - kNeedle.size() &&
               found.total == 1;
  return figures;
}

Figures WindowChild(std::size_t megabytes) {
  Figures figures;
  MainWindow window;
  bench::ShowAndWait(window);
  auto* editor = window.findChild<QsciScintilla*>(QStringLiteral("mergedView"));
  auto* bar = window.findChild<FindBar*>(QStringLiteral("findBar"));
  if (editor == nullptr || bar == nullptr) return figures;
  bench::FillEditor(*editor, Pattern(), megabytes);
  editor->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(kNeedle.size()), kNeedle.c_str());
  editor->SendScintilla(Sci::SCI_DOCUMENTSTART);
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  bar->Field().setText(QString::fromStdString(kNeedle));
  QCoreApplication::processEvents();
  std::vector<double> gaps;
  QElapsedTimer since;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    gaps.push_back(Ms(since));
    since.start();
  });
  since.start();
  tick.start();
  QTest::keyClick(&bar->Field(), Qt::Key_Return);
  bench::WaitForRunEnd(window);
  tick.stop();
  gaps.push_back(Ms(since));
  std::sort(gaps.begin(), gaps.end());
  figures.a_ms = gaps.back();
  figures.b_ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  const long end = editor->SendScintilla(Sci::SCI_GETLENGTH);
  figures.ok = editor->SendScintilla(Sci::SCI_GETSELECTIONEND) == end &&
               editor->SendScintilla(Sci::SCI_GETSELECTIONSTART) == end - static_cast<long>(kNeedle.size());
  return figures;
}

Figures GoToLineChild() {
  Figures figures;
  QsciScintilla editor;
  ConfigurePlainEditor(editor, QApplication::font());
  editor.resize(800, 600);
  bench::ShowAndWait(editor);
  std::string block;
  for (int i = 0; i < 100000; ++i) block += "line " + std::to_string(i % 1000) + "\r\n";
  // 300 blocks of 100 000 lines.
  bench::FillEditor(editor, block, 300);
  const long lines = UserLineCount(editor);
  QCoreApplication::processEvents();
  figures.ok = lines == 30000000;
  for (int k = 1; k <= 10; ++k) {
    const long line = lines / 10 * k - (k == 10 ? 0 : 7);
    QElapsedTimer clock;
    clock.start();
    GoToLine(editor, line);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    figures.a_ms = std::max(figures.a_ms, Ms(clock));
    figures.ok = figures.ok && editor.SendScintilla(Sci::SCI_GETCURRENTPOS) ==
                                   editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
  }
  return figures;
}

void BM_FindBenchChild(benchmark::State& state) {
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (!bench::TaskHasLines(state, task, 3)) return;
  InstallViewAccessibility();
  Figures figures;
  for (auto _ : state) {
    if (task[0] == "find") figures = FindChild(std::stoul(task[1]), true);
    if (task[0] == "nocase") figures = FindChild(std::stoul(task[1]), false);
    if (task[0] == "window") figures = WindowChild(std::stoul(task[1]));
    if (task[0] == "goto") figures = GoToLineChild();
  }
  std::ofstream(task[2]) << figures.ok << ' ' << figures.a_ms << ' ' << figures.b_ms << '\n';
}

// which: the figure the row reports, "a" or the floor "b".
void MeasureInChild(benchmark::State& state, const std::string& task, const std::string& kind, bool floor) {
  Figures figures;
  for (auto _ : state) {
    bench::ChildRun child(kChildVariable);
    const bool finished = child.Run(task, "^BM_FindBenchChild");
    std::ifstream in(child.FiguresPath());
    if (!finished || !(in >> figures.ok >> figures.a_ms >> figures.b_ms) || !figures.ok) {
      child.PrintOutput();
      state.SkipWithError("the child failed or found the wrong place");
      return;
    }
    state.SetIterationTime((floor ? figures.b_ms : figures.a_ms) / 1e3);
  }
  if (kind == "find" && !floor) {
    state.counters["floor_ms"] = figures.b_ms;
    state.counters["ratio"] = figures.a_ms / figures.b_ms;
  }
  if (kind == "window") {
    state.counters["max_gap_ms"] = figures.a_ms;
    state.counters["p99_gap_ms"] = figures.b_ms;
  }
}

void Register(const std::string& name, const std::string& task, const std::string& kind, bool floor = false) {
  bench::RegisterManualTime(name, [=](benchmark::State& s) { MeasureInChild(s, task, kind, floor); }, 1);
}

const bool kRegistered = [] {
  if (bench::RegisterChildCase(kChildVariable, "BM_FindBenchChild", BM_FindBenchChild)) return true;
  for (const char* size : {"1GB", "3GB"}) {
    const std::string megabytes = std::string(size) == "1GB" ? "1000" : "3000";
    if (bench::FilterNames("BM_Find")) {
      Register(std::string("BM_Find/") + size, "find\n" + megabytes + "\n", "find");
      Register(std::string("BM_Find/") + size + "/nocase", "nocase\n" + megabytes + "\n", "find");
      Register(std::string("BM_FindFloor/") + size, "find\n" + megabytes + "\n", "find", true);
    }
    if (bench::FilterNames("BM_WindowLatency/find")) {
      Register(std::string("BM_WindowLatency/find/") + size, "window\n" + megabytes + "\n", "window");
    }
  }
  if (bench::FilterNames("BM_GoToLine")) Register("BM_GoToLine/30Mlines", "goto\n0\n", "goto");
  return true;
}();

}  // namespace
}  // namespace loomfold
