// The status bar's account of a successful merge run.
#pragma once

#include <QString>

#include <cstddef>

namespace loomfold {

class StatusBar;
struct MergeSummary;

inline constexpr int kFilesReadPanel = 0;
inline constexpr int kLineCountPanel = 1;

// "共读取:" N "个TXT文件", N in plain decimal digits.
[[nodiscard]] QString FilesReadText(std::size_t files_read);
// "共:" M "行".
[[nodiscard]] QString LineCountText(std::size_t lines);

// Writes both texts; both are made before either is shown.
void ShowMergeSummary(StatusBar& status_bar, const MergeSummary& summary);

}  // namespace loomfold
