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
#include <sstream>

#include "app/main_window.h"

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

}  // namespace loomfold::bench
