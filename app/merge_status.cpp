#include "app/merge_status.h"

#include "merge/folder_merge.h"
#include "widgets/status_bar.h"

namespace loomfold {

QString FilesReadText(std::size_t files_read) {
  return QStringLiteral("共读取:") + QString::number(files_read) + QStringLiteral("个TXT文件");
}

QString LineCountText(std::size_t lines) {
  return QStringLiteral("共:") + QString::number(lines) + QStringLiteral("行");
}

QString StoppedFilesReadText(std::size_t files_read) {
  return QStringLiteral("已取消：已读取") + QString::number(files_read) + QStringLiteral("个TXT文件");
}

namespace {

void ShowPanels(StatusBar& status_bar, const QString& files_read, const QString& lines) {
  status_bar.SetPanelText(kFilesReadPanel, files_read);
  status_bar.SetPanelText(kLineCountPanel, lines);
}

}  // namespace

void Finished(StatusBar& status_bar, const MergeSummary& summary) {
  ShowPanels(status_bar, FilesReadText(summary.files_read), LineCountText(summary.lines));
}

void ShowStoppedMerge(StatusBar& status_bar, const MergeSummary& kept) {
  ShowPanels(status_bar, StoppedFilesReadText(kept.files_read), LineCountText(kept.lines));
}

}  // namespace loomfold
