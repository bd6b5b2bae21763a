// What the window tells of a merge run: the status bar's account of a
// successful one, and the message of a failed one.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace loomfold {

class StatusBar;
struct MergeSummary;

// The message of a failed merge run, in the window's box and on the batch
// mode's standard error.
inline constexpr std::string_view kMergeFailureMessage = "该目录下不存在txt文件";

inline constexpr int kFilesReadPanel = 0;
inline constexpr int kLineCountPanel = 1;

// "共读取:" N "个TXT文件", N in plain decimal digits.
[[nodiscard]] QString FilesReadText(std::size_t files_read);
// "共:" M "行".
[[nodiscard]] QString LineCountText(std::size_t lines);

// "已取消：已读取" N "个TXT文件": a stopped run's first panel.
[[nodiscard]] QString StoppedFilesReadText(std::size_t files_read);

// Writes both texts; both are made before either is shown.
void Finished(StatusBar& status_bar, const MergeSummary& summary);
// The same for a run the user stopped, kept being what the view holds.
void ShowStoppedMerge(StatusBar& status_bar, const MergeSummary& kept);

}  // namespace loomfold
