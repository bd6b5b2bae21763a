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
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "widgets/memo_editing.h"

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
  QsciScintilla memo;
  ConfigureMemo(memo, QApplication::font());
  memo.resize(655, 457);
  memo.show();
  QCoreApplication::processEvents();
  const std::string text = std::string(kLineBytes, 'x') + "\r\n";
  // As a merge appends: the reports and the undo history off.
  const long mask = memo.SendScintilla(Sci::SCI_GETMODEVENTMASK);
  memo.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
  memo.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
  memo.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.data());
  memo.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
  memo.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
  memo.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  QElapsedTimer clock;
  clock.start();
  memo.viewport()->repaint();
  figures.first_ms = Milliseconds(clock);
  clock.start();
  memo.viewport()->repaint();
  figures.repaint_ms = Milliseconds(clock);
  memo.SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(text.size()));
  QCoreApplication::processEvents();
  clock.start();
  memo.viewport()->repaint();
  figures.caret_elsewhere_ms = Milliseconds(clock);
  clock.start();
  memo.resize(1920, 1040);
  QCoreApplication::processEvents();
  memo.viewport()->repaint();
  figures.maximize_ms = Milliseconds(clock);
  figures.ok = memo.SendScintilla(Sci::SCI_GETLENGTH) == static_cast<long>(text.size()) &&
               memo.SendScintilla(Sci::SCI_LINELENGTH, 0UL) == static_cast<long>(text.size());
  return figures;
}

void BM_LongLineBenchChild(benchmark::State& state) {
  const std::string result = std::getenv(kChildVariable);
  Figures figures;
  for (auto _ : state) figures = Child();
  std::ofstream(result) << figures.ok << ' ' << figures.first_ms << ' ' << figures.repaint_ms
                        << ' ' << figures.caret_elsewhere_ms << ' ' << figures.maximize_ms << '\n';
}

void BM_LongLinePaint(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString result = dir.filePath(QStringLiteral("figures"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), result);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--benchmark_filter=^BM_LongLineBenchChild")});
    const bool finished = child.waitForFinished(-1);
    const QByteArray output = child.readAll();
    std::ifstream in(QFile::encodeName(result).toStdString());
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !(in >> figures.ok >> figures.first_ms >> figures.repaint_ms >>
          figures.caret_elsewhere_ms >> figures.maximize_ms) ||
        !figures.ok) {
      std::fputs(output.constData(), stderr);
      state.SkipWithError("the child failed or the view lost text");
      return;
    }
    state.SetIterationTime(figures.first_ms / 1e3);
  }
  state.counters["repaint_ms"] = figures.repaint_ms;
  state.counters["caret_elsewhere_ms"] = figures.caret_elsewhere_ms;
  state.counters["maximize_ms"] = figures.maximize_ms;
}

bool FilterNames(const std::string& text) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(cmdline, arg, '\0')) {
    if (arg.rfind("--benchmark_filter=", 0) == 0 && arg.find(text) != std::string::npos)
      return true;
  }
  return false;
}

const bool kRegistered = [] {
  if (std::getenv(kChildVariable) != nullptr) {
    benchmark::RegisterBenchmark("BM_LongLineBenchChild", BM_LongLineBenchChild)->Iterations(1);
    return true;
  }
  if (!FilterNames("BM_LongLinePaint")) return false;
  benchmark::RegisterBenchmark("BM_LongLinePaint/100MB", BM_LongLinePaint)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace loomfold
