// The view holding one very long line: the merge of one file of 100,000,000
// "x" bytes with no line break (the text is that line, CR LF, and an empty
// last line). BM_LongLinePaint/100MB is the first paint of the shown view
// (655 x 457, the window's size) after the text went in as a merge puts it
// there; its counters are the paints that follow:
//   repaint_ms          the whole view painted again, the caret on the line;
//   caret_elsewhere_ms  the same with the caret on the last line;
//   maximize_ms         the view grown to 1920 x 1040 and painted.
// It runs in a fresh child process (this binary again, with
// LOOMFOLD_LONG_LINE_BENCH_CHILD set), only when --benchmark_filter names
// it, and takes minutes:
//   flock /work/wt/big.lock ./loomfold_bench --benchmark_filter='BM_LongLinePaint'
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "widgets/plain_editing.h"
#include "bench/bench_support.h"

namespace loomfold {
namespace {

using Sci = QsciScintillaBase;
constexpr const char* kChildVariable = "LOOMFOLD_LONG_LINE_BENCH_CHILD";
constexpr std::size_t kLineBytes = 100'000'000;

struct Figures {
  bool ok = false;
  double first_ms = 0;
  double repaint_ms = 0;
  double caret_elsewhere_ms = 0;
  double maximize_ms = 0;
};

double Milliseconds(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

Figures Child() {
  Figures figures;
  QsciScintilla editor;
  ConfigurePlainEditor(editor, QApplication::font());
  editor.resize(655, 457);
  editor.show();
  QCoreApplication::processEvents();
  const std::string text = std::string(kLineBytes, 'x') + "\r\n";
  // As a merge appends: the reports and the undo history off.
  const long mask = editor.SendScintilla(Sci::SCI_GETMODEVENTMASK);
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
  editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.data());
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
  editor.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  QElapsedTimer clock;
  clock.start();
  editor.viewport()->repaint();
  figures.first_ms = Milliseconds(clock);
  clock.start();
  editor.viewport()->repaint();
  figures.repaint_ms = Milliseconds(clock);
  editor.SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(text.size()));
  QCoreApplication::processEvents();
  clock.start();
  editor.viewport()->repaint();
  figures.caret_elsewhere_ms = Milliseconds(clock);
  clock.start();
  editor.resize(1920, 1040);
  QCoreApplication::processEvents();
  editor.viewport()->repaint();
  figures.maximize_ms = Milliseconds(clock);
  figures.ok = editor.SendScintilla(Sci::SCI_GETLENGTH) == static_cast<long>(text.size()) &&
               editor.SendScintilla(Sci::SCI_LINELENGTH, 0UL) == static_cast<long>(text.size());
  return figures;
}

void BM_LongLineBenchChild(benchmark::State& state) {
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (!bench::TaskHasLines(state, task, 1)) return;
  const std::string& result = task[0];
  Figures figures;
  for (auto _ : state) figures = Child();
  std::ofstream(result) << figures.ok << ' ' << figures.first_ms << ' ' << figures.repaint_ms
                        << ' ' << figures.caret_elsewhere_ms << ' ' << figures.maximize_ms << '\n';
}

void BM_LongLinePaint(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) {
    bench::ChildRun child(kChildVariable);
    const bool finished = child.Run(std::string(), "^BM_LongLineBenchChild");
    std::ifstream in(child.FiguresPath());
    if (!finished ||
        !(in >> figures.ok >> figures.first_ms >> figures.repaint_ms >>
          figures.caret_elsewhere_ms >> figures.maximize_ms) ||
        !figures.ok) {
      child.PrintOutput();
      state.SkipWithError("the child failed or the view lost text");
      return;
    }
    state.SetIterationTime(figures.first_ms / 1e3);
  }
  state.counters["repaint_ms"] = figures.repaint_ms;
  state.counters["caret_elsewhere_ms"] = figures.caret_elsewhere_ms;
  state.counters["maximize_ms"] = figures.maximize_ms;
}

const bool kRegistered = [] {
  if (bench::RegisterChildCase(kChildVariable, "BM_LongLineBenchChild", BM_LongLineBenchChild)) return true;
  if (!bench::FilterNames("BM_LongLinePaint")) return false;
  bench::RegisterManualTime("BM_LongLinePaint/100MB", BM_LongLinePaint, 1);
  return true;
}();

}  // namespace
}  // namespace loomfold
