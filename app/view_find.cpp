#include "app/view_find.h"

#include "app/busy_run.h"
#include "app/merged_view.h"
#include "platform/errors.h"
#include "platform/thread_budget.h"
#include "widgets/editor_gap.h"
#include "widgets/text_search.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <string>

namespace loomfold {

namespace {

using Sci = QsciScintillaBase;

// The longest selection taken into the field.
constexpr long kNeedleBytes = 1024;

long Send(QsciScintilla& editor, unsigned int message, unsigned long w = 0, long l = 0) {
  return editor.SendScintilla(message, w, l);
}

}  // namespace

void RunSearchParts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto take = [&next, &work, parts] {
    for (std::size_t part = next.fetch_add(1); part < parts; part = next.fetch_add(1)) work(part);
  };
  ThreadBudget::Threads threads;
  try {
    threads = ThreadBudget::Program().StartHelpers(parts - 1, take);
  } catch (const std::exception&) {
    // No helper: the run's thread does every part.
  }
  take();
  threads.Join();
}

FindBar::Captions FindBarCaptions() {
  return {QStringLiteral("查找"), QStringLiteral("上一个"), QStringLiteral("下一个"),
          QStringLiteral("区分大小写"), QStringLiteral("关闭")};
}

QString WrappedNote(bool forward) {
  return forward ? QStringLiteral("已到达末尾，从开头继续") : QStringLiteral("已到达开头，从末尾继续");
}

QString NotFoundNote() { return QStringLiteral("未找到"); }

QString MatchPlaceText(std::uint64_t ordinal, std::uint64_t total) {
  return QStringLiteral("第 %1 处，共 %2 处").arg(ordinal).arg(total);
}

QString SelectionAsNeedle(QsciScintilla& editor) {
  const long start = Send(editor, Sci::SCI_GETSELECTIONSTART);
  const long end = Send(editor, Sci::SCI_GETSELECTIONEND);
  if (end <= start || end - start > kNeedleBytes) return {};
  const auto* bytes = reinterpret_cast<const char*>(
      editor.SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  if (bytes == nullptr) return {};
  const QString text = QString::fromUtf8(bytes, end - start);
  return text.contains(u'\r') || text.contains(u'\n') ? QString() : text;
}

std::unique_ptr<BusyRun> StartViewFind(QWidget& window, StatusBar& status_bar, MergedView& view,
                                       QsciScintilla& editor, FindBar& bar, bool forward) {
  const QString needle_text = bar.Needle();
  if (needle_text.isEmpty()) return nullptr;
  auto run = std::make_unique<BusyRun>(window, status_bar, QStringLiteral("查找进度"),
                                       BusyRun::Unit::kBytes, BusyRun::OnClose::kCancel);
  auto read_only = std::make_shared<MergedView::ReadOnlyScope>(view);
  auto needle = std::make_shared<std::string>(needle_text.toStdString());
  const long anchor = Send(editor, Sci::SCI_GETANCHOR);
  const long caret = Send(editor, Sci::SCI_GETCURRENTPOS);
  const SearchRequest request{*needle, bar.MatchCase(), forward,
                              static_cast<std::uint64_t>(forward ? std::max(anchor, caret) : std::min(anchor, caret))};
  auto outcome = std::make_shared<SearchOutcome>();
  BusyRun* const progress = run.get();
  run->Start(
      [progress, text = TextInPlace(editor), request, needle, outcome] {
        *outcome = SearchText(
            text, request,
            [progress](std::uint64_t done, std::uint64_t total) {
              progress->Progress(done, total);
              progress->ThrowIfCancelled();
            },
            &RunSearchParts);
      },
      [read_only, outcome, forward, editor = &editor, bar = &bar](std::exception_ptr failure) mutable -> QWidget* {
        read_only.reset();
        if (failure != nullptr) {
          // Stopped: the caret stays where it was.
          bar->SetOutcome({}, {});
          return nullptr;
        }
        if (!outcome->match) {
          bar->SetOutcome(NotFoundNote(), {});
          return nullptr;
        }
        const TextMatch& match = *outcome->match;
        const auto start = static_cast<long>(match.position);
        const auto end = static_cast<long>(match.position + match.length);
        // The match scrolled into view, then selected with the caret at its
        // end (forward) or its start (backward), where the next search starts.
        editor->SendScintilla(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY,
                            static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_LINEFROMPOSITION,
                                                                           static_cast<unsigned long>(start))));
        if (forward) {
          editor->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
        } else {
          editor->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(end), start);
        }
        editor->SendScintilla(Sci::SCI_SCROLLRANGE, static_cast<unsigned long>(start), end);
        bar->SetOutcome(outcome->wrapped ? WrappedNote(forward) : QString(),
                        MatchPlaceText(match.ordinal, outcome->total));
        return nullptr;
      });
  return run;
}

}  // namespace loomfold
