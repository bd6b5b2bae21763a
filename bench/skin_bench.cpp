// Start-up of the main window to its first paint, with the skin and without:
// the skin should cost at most a fifth more. Also the parse of the built-in
// skin on its own, which every start-up pays once.
#include "skin/options.h"
#include "skin/skin_format.h"
#include "app/main_window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace {

// Ends loop at the window's first paint.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QEventLoop& loop) : loop_(loop) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      QTimer::singleShot(0, &loop_, &QEventLoop::quit);  // after the paint is done
    }
    return false;
  }
  bool Painted() const { return painted_; }

 private:
  QEventLoop& loop_;
  bool painted_ = false;
};

void StartUp(benchmark::State& state, bool skin) {
  loomfold::skin::Options options = loomfold::skin::DefaultOptions();
  options.active = skin;
  const loomfold::skin::ScopedDefaultOptions scoped(options);
  for (auto _ : state) {
    QEventLoop loop;
    FirstPaint watch(loop);
    {
      loomfold::MainWindow form;
      form.installEventFilter(&watch);
      form.show();
      QTimer::singleShot(5000, &loop, &QEventLoop::quit);
      if (!watch.Painted()) loop.exec();
      if (!watch.Painted()) state.SkipWithError("the window was never painted");
      state.PauseTiming();
      form.removeEventFilter(&watch);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_StartupSkinOn(benchmark::State& state) { StartUp(state, true); }
void BM_StartupSkinOff(benchmark::State& state) { StartUp(state, false); }

void BM_ParseBuiltInSkin(benchmark::State& state) {
  const QByteArray stream = loomfold::skin::BuiltInSkinStream();
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(stream.constData()),
                                         static_cast<std::size_t>(stream.size()));
  for (auto _ : state) {
    auto result = loomfold::skin::ParseSkinStream(bytes);
    benchmark::DoNotOptimize(result.skin);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * stream.size());
}

}  // namespace

BENCHMARK(BM_StartupSkinOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupSkinOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBuiltInSkin)->Unit(benchmark::kMicrosecond);
