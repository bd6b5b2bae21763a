// The folder merge through the real, shown main window into its QScintilla
// view, against the same text set into the view at once (SCI_SETTEXT) and
// into a QPlainTextEdit. Each figure includes the repaint that follows.
//
// BM_ViewMerge and its floor, BM_ViewFloor (the final text set with one
// SCI_SETTEXT into a fresh editor whose document keeps no style bytes), run
// each iteration in a fresh child process: this binary again, started with
// LOOMFOLD_VIEW_BENCH_CHILD set, so that neither the fixtures nor earlier
// cases count towards its peak memory. Files without a mark are read as code
// page 936 there. BM_ViewMerge/3GB runs only when --benchmark_filter names it.
//
// Both children start the same way: nothing large has been allocated or
// freed in them before the part that is timed. The floor's text is merged
// once, by an unmeasured child that writes it to a file, and each floor
// child reads that file rather than merging first. A child that had just
// merged and freed the merge's memory would set its text into memory it had
// touched already; in a virtual machine that hands freed memory back to its
// host, first touches are what cost, and the floor would be the cheaper for it.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/busy_run.h"
#include "app/main_window.h"
#include "app/merged_view.h"
#include "bench/bench_support.h"
#include "merge/folder_merge.h"
#include "platform/codepage.h"

namespace loomfold {
namespace {

using bench::ShowAndWait;
using bench::WaitForRunEnd;
using bench::ResetPeakMemory;
using bench::WriteBytes;

constexpr std::size_t kMB = 1024 * 1024;
const std::string kBom = "\xEF\xBB\xBF";

enum class Folder { k100MB, k10000x10KB };

// Lines of about 80 bytes, ASCII and Chinese, as UTF-8 after a mark (so the
// figures do not depend on the machine's code page).
std::string TextOfSize(std::size_t size, unsigned seed) {
  std::string text = kBom;
  text.reserve(size + 128);
  static const char* const kWords[] = {
      "merge ",    "文本 ", "folder ", "合并 ", "line ", "12345 ", "the quick brown fox ",
      "批量读取 ", "\t"};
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

// A folder of generated files, made in a temporary folder for one benchmark
// and removed with it.
class BigFixture {
 public:
  enum class Kind { k1GB, k100000x1KB, k3GB };
  explicit BigFixture(Kind kind)
      : folder_(QFile::encodeName(dir_.path()).toStdString() + "/"),
        merged_text_(QFile::encodeName(text_dir_.filePath(QStringLiteral("merged"))).toStdString()) {
    ok_ = dir_.isValid() && text_dir_.isValid();
    switch (kind) {
      case Kind::k1GB: {
        // Half UTF-8 after a mark, half code page 936 without one.
        const std::string utf8 = TextOfSize(100 * kMB, 7);
        std::string ansi;
        CodePageConverter::For(936).Encode(std::string_view(utf8).substr(kBom.size()), ansi);
        for (int i = 0; ok_ && i < 10; ++i) {
          ok_ = WriteBytes(folder_ + "f" + std::to_string(i) + ".txt", i % 2 == 0 ? utf8 : ansi);
        }
        break;
      }
      case Kind::k100000x1KB:
        for (int i = 0; ok_ && i < 100000; ++i) {
          char name[32];
          std::snprintf(name, sizeof name, "f%06d.txt", i);
          ok_ = WriteBytes(folder_ + name, TextOfSize(1024, static_cast<unsigned>(i)));
        }
        break;
      case Kind::k3GB: {
        std::string utf8 = TextOfSize(1024 * kMB, 3);
        ok_ = WriteBytes(folder_ + "f0.txt", utf8);
        std::string ansi;
        CodePageConverter::For(936).Encode(std::string_view(utf8).substr(kBom.size()), ansi);
        utf8 = std::string();
        for (int i = 1; ok_ && i < 3; ++i)
          ok_ = WriteBytes(folder_ + "f" + std::to_string(i) + ".txt", ansi);
        break;
      }
    }
    // Written back before anything is measured, so that the write-back of
    // gigabytes does not run during the first case.
    ::sync();
  }
  const std::string& folder() const { return folder_; }
  // Where the floor's text is kept (outside the folder): its bytes, then a NUL.
  const std::string& merged_text() const { return merged_text_; }
  bool ok() const { return ok_; }

 private:
  QTemporaryDir dir_;
  QTemporaryDir text_dir_;
  std::string folder_;
  std::string merged_text_;
  bool ok_ = false;
};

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
      ok_ = WriteBytes(Path(Folder::k10000x10KB) + name,
                       TextOfSize(10 * 1024, static_cast<unsigned>(i)));
    }
  }
  QTemporaryDir dir_;
  std::string root_;
  bool ok_ = false;
};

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
  Window().CurrentSession().work_folder =
      loomfold::WorkFolder::FromUser(Fixtures::Get().Path(folder));
  Window().findChild<QPushButton*>(QStringLiteral("mergeButton"))->click();
  WaitForRunEnd(Window());
  QCoreApplication::processEvents();
}

// The text a merge of the folder gives, which the baselines set at once.
const std::string& MergedText(Folder folder) {
  static std::string texts[2];
  std::string& text = texts[static_cast<int>(folder)];
  if (text.empty()) {
    Merge(folder);
    text = Window().View().Text();
    auto* editor = Window().findChild<QsciScintilla*>(QStringLiteral("mergedView"));
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  }
  return text;
}

// Peak resident memory (VmHWM) since the case started, in MiB.
double PeakMemoryMiB() { return bench::StatusMiB("VmHWM"); }

void Finish(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["VmHWM_MiB"] = PeakMemoryMiB();
}

// One merge or floor measured in a fresh process (see the top of the file).
struct ChildFigures {
  bool ok = false;
  double seconds = 0;
  // Processor time of all the child's threads meanwhile, user and system.
  double cpu_seconds = 0;
  double peak_rss_mb = 0;
  double merged_utf8_mb = 0;
  std::size_t bytes = 0;
};

constexpr const char* kChildVariable = "LOOMFOLD_VIEW_BENCH_CHILD";

// mode: "merge" (merges the folder through the window), "text" (the same,
// then writes the text to merged_text, unmeasured) or "floor" (sets the
// text of merged_text into a fresh editor).
ChildFigures RunChild(const std::string& mode, const std::string& folder,
                      const std::string& merged_text = std::string()) {
  bench::ChildRun child(kChildVariable);
  child.SetVariable(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
  ChildFigures figures;
  if (!child.Run(mode + "\n" + folder + "\n" + merged_text + "\n", "^BM_ViewBenchChild/")) {
    child.PrintOutput();
    return figures;
  }
  std::ifstream in(child.FiguresPath());
  in >> figures.ok >> figures.seconds >> figures.cpu_seconds >> figures.peak_rss_mb >>
      figures.merged_utf8_mb >> figures.bytes;
  return figures;
}

// Processor time this process has used so far, all threads, user and system.
double ProcessCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The floor's text file whole, in memory of its own; empty if it cannot be
// read. Not the platform's ReadWholeFile, which stops at 2 GiB: the 3 GB
// case's text is larger.
std::string ReadTextFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
  }
  ::close(fd);
  return bytes;
}

// The merge through the window, timed to its repaint.
ChildFigures MergeInChild(const std::string& folder, const std::string& merged_text) {
  ChildFigures figures;
  auto window = std::make_unique<MainWindow>();
  ShowAndWait(*window);
  window->CurrentSession().work_folder = loomfold::WorkFolder::FromUser(folder);
  auto* merge_button = window->findChild<QPushButton*>(QStringLiteral("mergeButton"));
  QElapsedTimer clock;
  const double cpu_before = ProcessCpuSeconds();
  clock.start();
  merge_button->click();
  WaitForRunEnd(*window);
  QCoreApplication::processEvents();
  figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  figures.cpu_seconds = ProcessCpuSeconds() - cpu_before;
  const std::string_view text = window->View().TextView();
  figures.bytes = text.size();
  figures.ok = figures.bytes > 0 && loomfold::CountMergedLines(window->View().TextView()) > 0;
  if (figures.ok && !merged_text.empty()) {
    std::ofstream out(merged_text, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put('\0');
    figures.ok = static_cast<bool>(out);
  }
  return figures;
}

// The floor: the merged text, read from its file, set into a fresh editor
// at once.
ChildFigures FloorInChild(const std::string& merged_text) {
  ChildFigures figures;
  const std::string bytes = ReadTextFile(merged_text);
  if (bytes.size() < 2 || bytes.back() != '\0') return figures;
  QsciScintilla editor;
  editor.resize(655, 457);
  const long document =
      editor.SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT, 0UL,
                           QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE |
                               QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE);
  editor.SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
  editor.SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL,
                       document);  // the editor holds it
  editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
  editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
  ShowAndWait(editor);
  QElapsedTimer clock;
  const double cpu_before = ProcessCpuSeconds();
  clock.start();
  editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, bytes.data());
  QCoreApplication::processEvents();
  figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  figures.cpu_seconds = ProcessCpuSeconds() - cpu_before;
  figures.bytes =
      static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  figures.ok = figures.bytes + 1 == bytes.size();
  return figures;
}

// The child's side: one merge, text or floor (see RunChild).
void BM_ViewBenchChild(benchmark::State& state) {
  const std::vector<std::string> task = bench::ChildTask(kChildVariable);
  if (!bench::TaskHasLines(state, task, 4)) return;
  const std::string &mode = task[0], &folder = task[1], &merged_text = task[2], &result = task[3];
  ChildFigures figures;
  for (auto _ : state) {
    if (mode == "floor") {
      figures = FloorInChild(merged_text);
    } else {
      figures = MergeInChild(folder, mode == "text" ? merged_text : std::string());
    }
  }
  figures.peak_rss_mb = PeakMemoryMiB();
  figures.merged_utf8_mb = static_cast<double>(figures.bytes) / kMB;
  std::ofstream(result) << figures.ok << ' ' << figures.seconds << ' ' << figures.cpu_seconds << ' '
                        << figures.peak_rss_mb << ' ' << figures.merged_utf8_mb << ' '
                        << figures.bytes << '\n';
}

// Each iteration's time is the child's; the memory figures are the last child's.
void MeasureInChildren(benchmark::State& state, const std::string& mode,
                       const std::string& folder, const std::string& merged_text = std::string()) {
  ChildFigures figures;
  for (auto _ : state) {
    figures = RunChild(mode, folder, merged_text);
    if (!figures.ok) {
      state.SkipWithError("the child process failed or the view lost text");
      return;
    }
    state.SetIterationTime(figures.seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * figures.bytes));
  // What the machine's other work takes from a run depends on how much
  // processor time it needs besides its wall time.
  state.counters["cpu_s"] = figures.cpu_seconds;
  if (mode == "merge") {
    state.counters["peak_rss_mb"] = figures.peak_rss_mb;
    state.counters["merged_utf8_mb"] = figures.merged_utf8_mb;
  }
}

void BM_ViewMerge(benchmark::State& state, Folder folder) {
  if (!Fixtures::Get().ok()) {
    state.SkipWithError("could not write the fixture folders");
    return;
  }
  MeasureInChildren(state, "merge", Fixtures::Get().Path(folder));
}

// The big cases: the merge and its floor on one fixture, made for the pair.
template <BigFixture::Kind kind>
struct BigCase {
  static std::unique_ptr<BigFixture>& Fixture() {
    static std::unique_ptr<BigFixture> fixture;
    return fixture;
  }
  static bool& text_ok() {
    static bool ok = false;
    return ok;
  }
  // Made for the first of the pair; removed with the other fixtures at exit.
  static void Run(benchmark::State& state, const std::string& mode) {
    if (!Fixture()) {
      Fixture() = std::make_unique<BigFixture>(kind);
      // The floor's text, from one unmeasured merge. It runs first for a
      // second reason: in a virtual machine the first process to touch
      // gigabytes of memory may wait for the host to back them, and that
      // would fall on whichever case comes first.
      text_ok() = Fixture()->ok() &&
                  RunChild("text", Fixture()->folder(), Fixture()->merged_text()).ok;
    }
    if (!Fixture()->ok()) {
      state.SkipWithError("could not write the fixture folder");
    } else if (!text_ok()) {
      state.SkipWithError("the merge of the fixture folder failed");
    } else {
      MeasureInChildren(state, mode, Fixture()->folder(), Fixture()->merged_text());
    }
  }
};

void BM_ViewSetTextBaseline(benchmark::State& state, Folder folder) {
  if (!Fixtures::Get().ok()) {
    state.SkipWithError("could not write the fixture folders");
    return;
  }
  const std::string& text = MergedText(folder);
  auto* editor = Window().findChild<QsciScintilla*>(QStringLiteral("mergedView"));
  // No undo steps either, as in the merge: the fastest way into the view.
  editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
  ResetPeakMemory();
  for (auto _ : state) {
    editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, uintptr_t{0}, text.c_str());
    QCoreApplication::processEvents();
  }
  Finish(state, text.size());
  editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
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

// Registered in this order, so that they run in it: the merges, then their
// baselines.
const bool kRegistered = [] {
  if (bench::RegisterChildCase(kChildVariable, "BM_ViewBenchChild", BM_ViewBenchChild)) return true;
  const std::pair<const char*, Folder> kFolders[] = {{"100MB", Folder::k100MB},
                                                     {"10000x10KB", Folder::k10000x10KB}};
  for (const auto& [name, folder] : kFolders) {
    bench::RegisterManualTime(std::string("BM_ViewMerge/") + name,
                              [folder](benchmark::State& s) { BM_ViewMerge(s, folder); }, 3);
  }
  const auto real_time = [&kFolders](const char* benchmark, void (*function)(benchmark::State&, Folder),
                                     int iterations) {
    for (const auto& [name, folder] : kFolders) {
      benchmark::RegisterBenchmark((std::string(benchmark) + "/" + name).c_str(),
                                   [function, folder](benchmark::State& s) { function(s, folder); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(iterations);
    }
  };
  real_time("BM_ViewSetTextBaseline", BM_ViewSetTextBaseline, 3);
  real_time("BM_PlainTextEditBaseline", BM_PlainTextEditBaseline, 1);
  using Big1GB = BigCase<BigFixture::Kind::k1GB>;
  using BigFiles = BigCase<BigFixture::Kind::k100000x1KB>;
  using Big3GB = BigCase<BigFixture::Kind::k3GB>;
  // Each big pair: the merge, then its floor, on one fixture.
  const auto big_pair = [](const char* size, void (*run)(benchmark::State&, const std::string&),
                           int iterations) {
    for (const char* mode : {"merge", "floor"}) {
      const std::string name = std::string(mode) == "merge" ? "BM_ViewMerge/" : "BM_ViewFloor/";
      bench::RegisterManualTime(name + size, [run, mode](benchmark::State& s) { run(s, mode); }, iterations);
    }
  };
  big_pair("1GB", Big1GB::Run, 2);
  big_pair("100000x1KB", BigFiles::Run, 3);
  if (bench::FilterNames("3GB")) big_pair("3GB", Big3GB::Run, 1);
  return true;
}();

}  // namespace
}  // namespace loomfold
