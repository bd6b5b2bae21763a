// The batch merge through the real, shown main window into its QScintilla
// view, against the same text set into the view at once (SCI_SETTEXT) and
// into a QPlainTextEdit. Each figure includes the repaint that follows.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QElapsedTimer>
#include <QWindow>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/merged_view.h"
#include "app/main_window.h"
#include "merge/batch_merge.h"

namespace loomfold {
namespace {

constexpr std::size_t kMB = 1024 * 1024;
const std::string kBom = "\xEF\xBB\xBF";

enum class Folder { k100MB, k10000x10KB };

// Lines of about 80 bytes, ASCII and Chinese, as UTF-8 after a mark (so the
// figures do not depend on the machine's code page).
std::string TextOfSize(std::size_t size, unsigned seed) {
  std::string text = kBom;
  text.reserve(size + 128);
  static const char* const kWords[] = {"merge ", "文本 ", "folder ", "合并 ", "line ", "12345 ",
                                       "the quick brown fox ", "批量读取 ", "\t"};
  unsigned n = seed;
  while (text.size() < size) {
    std::size_t line = 0;
    while (line < 72) {
      n = n * 1103515245u + 12345u;
      const char* word = kWords[(n >> 16) % std::size(kWords)];
      text += word;
      line += std::char_traits<char>::length(word);
    }
    text += "\r\n";
  }
  return text;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The fixture folders, made once in a temporary folder.
class Fixtures {
 public:
  static Fixtures& Get() {
    static Fixtures fixtures;
    return fixtures;
  }
  std::string Path(Folder folder) const {
    return root_ + (folder == Folder::k100MB ? "/100MB/" : "/10000x10KB/");
  }
  bool ok() const { return ok_; }

 private:
  Fixtures() : root_(QFile::encodeName(dir_.path()).toStdString()) {
    ok_ = dir_.isValid() && QDir().mkpath(QString::fromStdString(Path(Folder::k100MB))) &&
          QDir().mkpath(QString::fromStdString(Path(Folder::k10000x10KB))) &&
          WriteBytes(Path(Folder::k100MB) + "big.txt", TextOfSize(100 * kMB, 1));
    for (int i = 0; ok_ && i < 10000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%05d.txt", i);
      ok_ = WriteBytes(Path(Folder::k10000x10KB) + name, TextOfSize(10 * 1024, static_cast<unsigned>(i)));
    }
  }
  QTemporaryDir dir_;
  std::string root_;
  bool ok_ = false;
};

// Shows a window and waits until it is on screen.
void ShowAndWait(QWidget& w) {
  w.show();
  QElapsedTimer clock;
  clock.start();
  while ((w.windowHandle() == nullptr || !w.windowHandle()->isExposed()) && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

// The program's main window, shown once for all benchmarks and closed with
// the application object.
MainWindow* g_window = nullptr;
MainWindow& Window() {
  if (g_window == nullptr) {
    g_window = new MainWindow;
    ShowAndWait(*g_window);
    qAddPostRoutine([] {
      delete g_window;
      g_window = nullptr;
    });
  }
  return *g_window;
}

void Merge(Folder folder) {
  Window().CurrentSession().work_folder = Fixtures::Get().Path(folder);
  Window().findChild<QPushButton*>(QStringLiteral("mergeButton"))->click();
  QCoreApplication::processEvents();
}

// The text a merge of the folder gives, which the baselines set at once.
const std::string& MergedText(Folder folder) {
  static std::string texts[2];
  std::string& text = texts[static_cast<int>(folder)];
  if (text.empty()) {
    Merge(folder);
    text = Window().View().Text();
    Window().View().ClearMergedText();
  }
  return text;
}

// Peak resident memory (VmHWM) from here on, in MiB.
void ResetPeakMemory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void Finish(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["VmHWM_MiB"] = PeakMemoryMiB();
}

void BM_ViewMerge(benchmark::State& state, Folder folder) {
  if (!Fixtures::Get().ok()) {
    state.SkipWithError("could not write the fixture folders");
    return;
  }
  const std::size_t bytes = MergedText(folder).size();
  ResetPeakMemory();
  for (auto _ : state) Merge(folder);
  if (Window().View().TextView() != MergedText(folder)) state.SkipWithError("the view lost text");
  Finish(state, bytes);
  Window().View().ClearMergedText();
}

void BM_ViewSetTextBaseline(benchmark::State& state, Folder folder) {
  if (!Fixtures::Get().ok()) {
    state.SkipWithError("could not write the fixture folders");
    return;
  }
  const std::string& text = MergedText(folder);
  auto* memo = Window().findChild<QsciScintilla*>(QStringLiteral("mergedView"));
  // No undo steps either, as in the merge: the fastest way into the view.
  memo->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
  ResetPeakMemory();
  for (auto _ : state) {
    memo->SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    QCoreApplication::processEvents();
  }
  Finish(state, text.size());
  Window().View().ClearMergedText();
  memo->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
}

void BM_PlainTextEditBaseline(benchmark::State& state, Folder folder) {
  if (!Fixtures::Get().ok()) {
    state.SkipWithError("could not write the fixture folders");
    return;
  }
  const std::string& utf8 = MergedText(folder);
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  QPlainTextEdit edit;
  edit.resize(655, 457);
  ShowAndWait(edit);
  ResetPeakMemory();
  for (auto _ : state) {
    edit.setPlainText(text);
    QCoreApplication::processEvents();
  }
  Finish(state, utf8.size());
}

BENCHMARK_CAPTURE(BM_ViewMerge, 100MB, Folder::k100MB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ViewMerge, 10000x10KB, Folder::k10000x10KB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ViewSetTextBaseline, 100MB, Folder::k100MB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ViewSetTextBaseline, 10000x10KB, Folder::k10000x10KB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_PlainTextEditBaseline, 100MB, Folder::k100MB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PlainTextEditBaseline, 10000x10KB, Folder::k10000x10KB)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace loomfold
