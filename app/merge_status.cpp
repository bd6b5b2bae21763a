#include "app/merge_status.h"

#include "merge/batch_merge.h"
#include "widgets/status_bar.h"

namespace loomfold {

QString FilesReadText(std::size_t files_read) {
  return QStringLiteral("共读取:") + QString::number(files_read) + QStringLiteral("个TXT文件");
}

QString LineCountText(std::size_t lines) {
  return QStringLiteral("共:") + QString::number(lines) + QStringLiteral("行");
}

void ShowMergeSummary(StatusBar& status_bar, const MergeSummary& summary) {
  const QString files_read = FilesReadText(summary.files_read);
  const QString lines = LineCountText(summary.lines);
  status_bar.SetPanelText(kFilesReadPanel, files_read);
  status_bar.SetPanelText(kLineCountPanel, lines);
}

}  // namespace loomfold
