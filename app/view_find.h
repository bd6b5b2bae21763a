// 查找 in the merged view: the find bar's captions and outcome texts, and a
// search of the view's text on a worker, with the progress bar and 取消 as
// for a merge, the view read-only meanwhile.
#pragma once

#include "widgets/find_bar.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QsciScintilla;
class QWidget;

namespace loomfold {

class BusyRun;
class MergedView;
class StatusBar;

// The bar's captions: 查找, 上一个, 下一个, 区分大小写, 关闭.
[[nodiscard]] FindBar::Captions FindBarCaptions();

// "已到达末尾，从开头继续" going forward, "已到达开头，从末尾继续" backward.
[[nodiscard]] QString WrappedNote(bool forward);
// "未找到".
[[nodiscard]] QString NotFoundNote();
// "第 " k " 处，共 " n " 处".
[[nodiscard]] QString MatchPlaceText(std::uint64_t ordinal, std::uint64_t total);

// The view's selection as a needle for the field: empty unless it is one
// line of at most a few hundred characters.
[[nodiscard]] QString SelectionAsNeedle(QsciScintilla& editor);

// A search's parts (widgets/text_search.h) on the program's helpers that are
// free (platform/thread_budget.h) and on the calling thread.
void RunSearchParts(std::size_t parts, const std::function<void(std::size_t part)>& work);

// Starts a search of the view for the bar's needle, from the caret: the
// selection's end going forward, its start going backward; at its end the match is selected and
// scrolled into view, and the bar tells the outcome. Returns the run for the
// window to keep, or nullptr when the field is empty. Without a thread to
// spare, throws std::system_error.
[[nodiscard]] std::unique_ptr<BusyRun> StartViewFind(QWidget& window, StatusBar& status_bar,
                                                     MergedView& view, QsciScintilla& editor,
                                                     FindBar& bar, bool forward);

}  // namespace loomfold
