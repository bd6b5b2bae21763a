// What a screen reader's questions cost on a 3 GB view: the accessible
// character count and the caret's offset, asked through the QAccessible
// interface the bus bridge calls, after each of a series of edits through
// the editor (one insertion at the text's start each time, so that every
// offset after it moves).
//
// Each case runs in a fresh child process (this binary again, with
// LOOMFOLD_ACCESSIBILITY_BENCH_CHILD set): it fills a shown view with
// 3000 MiB of lines of Chinese, ASCII and characters outside the BMP, as a
// merge does (reports and undo off), building the text's index as it goes,
// and hands the index over (AdoptTextIndex). The figure is the slowest of
// the questions; mean_ms is their mean. BM_AccessibleRecount/3GB is the one
// question that comes after a change the view was not told of (the same
// text appended with nothing handed over): the index is counted again from
// the document.
//
// The cases run only when --benchmark_filter names them, under the shared
// lock for big benchmarks:
//   flock /work/wt/big.lock ./loomfold_bench --benchmark_filter='BM_Accessible.*/3GB'
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "widgets/plain_editing.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"
#include "bench/bench_support.h"

namespace loomfold {
namespace {

using Sci = QsciScintillaBase;
constexpr const char* kChildVariable = "LOOMFOLD_ACCESSIBILITY_BENCH_CHILD";
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kTextBytes = 3000 * kMiB;
constexpr int kQuestions = 40;

// A line of 20 Chinese characters, ASCII, one character outside the BMP and
// CR LF (80 bytes, 38 UTF-16 units), and about a MiB of them.
const std::string kLine = "批量合并文本文件夹中的内容读取保存设置路" "merge text 12 " "😀" "\r\n";

std::string Pattern() {
  std::string text;
  while (text.size() + kLine.size() <= kMiB) text += kLine;
  return text;
}

struct Figures {
  bool ok = false;
  double max_ms = 0;
  double mean_ms = 0;
};

Figures Child(const std::string& mode) {
  Figures figures;
  InstallViewAccessibility();
  QsciScintilla editor;
  ConfigurePlainEditor(editor, QApplication::font());
  editor.resize(800, 600);
  editor.show();
  QCoreApplication::processEvents();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&editor);
  QAccessibleTextInterface* text = accessible != nullptr ? accessible->textInterface() : nullptr;
  if (text == nullptr) return figures;

  const std::string pattern = Pattern();
  const std::size_t copies = kTextBytes / pattern.size();
  editor.SendScintilla(Sci::SCI_ALLOCATE, static_cast<unsigned long>(copies * pattern.size() + kMiB));
  const long mask = editor.SendScintilla(Sci::SCI_GETMODEVENTMASK);
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
  TextIndex index;
  for (std::size_t i = 0; i < copies; ++i) {
    editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(pattern.size()),
                       pattern.data());
    index.Append(pattern);
  }
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
  const std::uint64_t pattern_units = CountUtf16Units(pattern);
  const std::uint64_t total_units = pattern_units * copies;

  QElapsedTimer clock;
  if (mode == "recount") {
    // What the view was not told of: a text of its own length appended
    // with the reports off, and no index handed over.
    AdoptTextIndex(editor, index);
    editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(pattern.size()),
                       pattern.data());
    editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    clock.start();
    const int count = text->characterCount();
    figures.max_ms = figures.mean_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    figures.ok = static_cast<std::uint64_t>(count) == total_units + pattern_units;
    return figures;
  }
  AdoptTextIndex(editor, std::move(index));
  QCoreApplication::processEvents();

  std::mt19937_64 random(3);
  const std::uint64_t lines_per_copy = pattern.size() / kLine.size();
  const std::uint64_t line_units = CountUtf16Units(kLine);
  double sum = 0;
  figures.ok = true;
  for (int k = 1; k <= kQuestions; ++k) {
    // An edit the editor reports: a character outside the BMP at the start.
    editor.SendScintilla(Sci::SCI_INSERTTEXT, 0UL, "😀");
    double ms = 0;
    if (mode == "count") {
      clock.start();
      const int count = text->characterCount();
      ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      figures.ok = figures.ok && static_cast<std::uint64_t>(count) == total_units + 2u * k;
    } else {
      // The caret at the start of a line anywhere in the text.
      const std::uint64_t line = random() % (lines_per_copy * copies);
      editor.SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(line * kLine.size() + 4u * k));
      clock.start();
      const int offset = text->cursorPosition();
      ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      figures.ok = figures.ok && static_cast<std::uint64_t>(offset) == line * line_units + 2u * k;
    }
    figures.max_ms = std::max(figures.max_ms, ms);
    sum += ms;
  }
  figures.mean_ms = sum / kQuestions;
  return figures;
}

void BM_AccessibilityBenchChild(benchmark::State& state) {
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (!bench::TaskHasLines(state, task, 2)) return;
  Figures figures;
  for (auto _ : state) figures = Child(task[0]);
  std::ofstream(task[1]) << figures.ok << ' ' << figures.max_ms << ' ' << figures.mean_ms << '\n';
}

void MeasureInChild(benchmark::State& state, const std::string& mode) {
  Figures figures;
  for (auto _ : state) {
    bench::ChildRun child(kChildVariable);
    const bool finished = child.Run(mode + "\n", "^BM_AccessibilityBenchChild");
    std::ifstream in(child.FiguresPath());
    if (!finished || !(in >> figures.ok >> figures.max_ms >> figures.mean_ms) || !figures.ok) {
      child.PrintOutput();
      state.SkipWithError("the child failed or an answer was wrong");
      return;
    }
    state.SetIterationTime(figures.max_ms / 1e3);
  }
  state.counters["mean_ms"] = figures.mean_ms;
}

const bool kRegistered = [] {
  if (bench::RegisterChildCase(kChildVariable, "BM_AccessibilityBenchChild", BM_AccessibilityBenchChild)) {
    return true;
  }
  if (!bench::FilterNames("BM_Accessible")) return false;
  for (const char* mode : {"count", "caret", "recount"}) {
    const std::string name = std::string(mode) == "count"   ? "BM_AccessibleCharacterCount/3GB"
                             : std::string(mode) == "caret" ? "BM_AccessibleCaretOffset/3GB"
                                                            : "BM_AccessibleRecount/3GB";
    bench::RegisterManualTime(name, [mode](benchmark::State& s) { MeasureInChild(s, mode); }, 1);
  }
  return true;
}();

}  // namespace
}  // namespace loomfold
