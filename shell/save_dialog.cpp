#include "shell/save_dialog.h"

#include "shell/focus_return.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

namespace loomfold {

namespace {

// Puts a remembered path into the name box. QFileDialog::selectFile misreads
// an absolute path whose folder does not exist (it takes it as relative to
// the dialog's folder), so the dialog starts in the nearest folder that
// exists and the name box holds the rest of the path.
void StartWith(QFileDialog& dialog, const QString& path) {
  QFileInfo info(path);
  QString folder = info.absolutePath();
  QString rest = info.fileName();
  while (!QFileInfo(folder).isDir() && folder != QLatin1String("/")) {
    const QFileInfo up(folder);
    rest = up.fileName() + QLatin1Char('/') + rest;
    folder = up.absolutePath();
  }
  dialog.setDirectory(folder);
  dialog.selectFile(rest);
}

}  // namespace

bool SaveDialog::Execute(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);  // the type list reads "TXT"
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilter(QStringLiteral("TXT (*.TXT)"));
  // The pattern is written in capitals; on Linux it must still list a.txt.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (!file_name_.empty())
    StartWith(dialog, QFile::decodeName(QByteArray::fromStdString(file_name_)));

  const FocusReturn focus(owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  file_name_ = QFile::encodeName(chosen.first()).toStdString();
  return true;
}

}  // namespace loomfold
