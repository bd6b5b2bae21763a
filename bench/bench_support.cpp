#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "app/main_window.h"
#include "widgets/text_index.h"
#include "widgets/view_accessibility.h"

#include <Qsci/qsciscintillabase.h>

namespace loomfold::bench {

bool FilterNames(const std::string& text) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(cmdline, arg, '\0')) {
    if (arg.rfind("--benchmark_filter=", 0) == 0 && arg.find(text) != std::string::npos) return true;
  }
  return false;
}

ChildRun::ChildRun(const char* variable)
    : variable_(QString::fromLatin1(variable)),
      figures_(dir_.filePath(QStringLiteral("figures"))),
      env_(QProcessEnvironment::systemEnvironment()) {}

bool ChildRun::Run(const std::string& task_lines, const char* child_filter) {
  env_.insert(variable_, QString::fromStdString(task_lines) + figures_);
  QProcess child;
  child.setProcessEnvironment(env_);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--benchmark_filter=") + QString::fromLatin1(child_filter)});
  const bool finished = child.waitForFinished(-1);
  output_ = child.readAll();
  return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

void ChildRun::PrintOutput() const { std::fputs(output_.constData(), stderr); }

std::vector<std::string> ChildTask(const char* variable) {
  std::istringstream task(std::getenv(variable));
  std::vector<std::string> lines;
  for (std::string line; std::getline(task, line);) lines.push_back(line);
  return lines;
}

bool TaskHasLines(benchmark::State& state, const std::vector<std::string>& task, std::size_t lines) {
  if (task.size() == lines) return true;
  state.SkipWithError("the child's task has not the lines it should");
  return false;
}

bool RegisterChildCase(const char* variable, const char* name, void (*function)(benchmark::State&)) {
  if (std::getenv(variable) == nullptr) return false;
  benchmark::RegisterBenchmark(name, function)->Iterations(1);
  return true;
}

double StatusMiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
  }
  return -1;
}

bool ResetPeakMemory() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

void PerfControl(const char* command) {
  const char* ctl = std::getenv("PERF_CTL_FIFO");
  const char* ack = std::getenv("PERF_ACK_FIFO");
  if (ctl == nullptr) return;
  if (std::FILE* f = std::fopen(ctl, "w")) {
    std::fputs(command, f);
    std::fclose(f);
  }
  if (ack != nullptr) {
    if (std::FILE* f = std::fopen(ack, "r")) {
      char reply[16];
      if (std::fgets(reply, sizeof reply, f) == nullptr) reply[0] = 0;
      std::fclose(f);
    }
  }
}

std::string GbkText(std::size_t size) {
  std::mt19937 rng(936);
  std::string s;
  s.reserve(size + 64);
  while (s.size() < size) {
    const auto run = static_cast<unsigned>(4 + rng() % 40);
    for (unsigned i = 0; i < run; ++i) {
      s += static_cast<char>(0xB0 + rng() % 0x48);  // GB2312 level 1 and 2 characters
      s += static_cast<char>(0xA1 + rng() % 0x5E);
    }
    switch (rng() % 6) {
      case 0: s += "\xA3\xAC"; break;      // full-width comma
      case 1: s += "\xA1\xA3\r\n"; break;  // full stop, line end
      case 2: s += " Loomfold 1.0 "; break;
      case 3: s += std::to_string(rng() % 100000); break;
      case 4: s += " (text) "; break;
      default: s += "\xA1\xB0" "OK" "\xA1\xB1"; break;  // quoted
    }
  }
  return s;
}

ScratchFolder::ScratchFolder(const std::string& name, const std::filesystem::path& parent) {
  std::string pattern = (parent / (name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

void ScratchFolder::Remove() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void ShowAndWait(QWidget& window) {
  window.show();
  QElapsedTimer clock;
  clock.start();
  while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

void WaitForRunEnd(const MainWindow& window) {
  while (window.CurrentRun() != nullptr) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void FillEditor(QsciScintillaBase& editor, const std::string& pattern, std::size_t copies) {
  using Sci = QsciScintillaBase;
  const long length = editor.SendScintilla(Sci::SCI_GETLENGTH);
  editor.SendScintilla(Sci::SCI_ALLOCATE,
                       static_cast<unsigned long>(length + copies * pattern.size() + (std::size_t{200} << 20)));
  const long mask = editor.SendScintilla(Sci::SCI_GETMODEVENTMASK);
  const long undo = editor.SendScintilla(Sci::SCI_GETUNDOCOLLECTION);
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
  TextIndex index;
  if (length > 0) {
    index.Append({static_cast<const char*>(editor.SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER)),
                  static_cast<std::size_t>(length)});
  }
  for (std::size_t i = 0; i < copies; ++i) {
    editor.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(pattern.size()), pattern.data());
    index.Append(pattern);
  }
  editor.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(undo));
  editor.SendScintilla(Sci::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
  AdoptTextIndex(editor, std::move(index));
}

}  // namespace loomfold::bench
