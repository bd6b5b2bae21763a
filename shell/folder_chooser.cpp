#include "shell/folder_chooser.h"
#include "shell/focus_return.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <utility>

#include "platform/folder_exists.h"

namespace loomfold {

namespace {

bool IsWithin(const QString& path, const QString& root) {
  if (root.isEmpty() || root == QLatin1String("/")) return true;
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  return clean == root || clean.startsWith(root + QLatin1Char('/'));
}

// The folder dialog, kept inside root when one is given: navigation that
// leaves it leads back to it, and a choice outside it is not accepted.
class FolderDialog : public QFileDialog {
 public:
  FolderDialog(QWidget* owner, const QString& title, QString root)
      : QFileDialog(owner), root_(std::move(root)) {
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(title);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    if (!root_.isEmpty()) {
      setSidebarUrls({QUrl::fromLocalFile(root_)});
      connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
        if (!IsWithin(dir, root_)) setDirectory(root_);
      });
    }
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !IsWithin(chosen.first(), root_)) {
      setDirectory(root_);
      return;
    }
    // QFileDialog itself refuses a folder that does not exist.
    QFileDialog::accept();
  }

 private:
  QString root_;
};

}  // namespace

std::optional<WorkFolder> ChooseFolder(const QString& title, const QString& root_path,
                                       const WorkFolder& directory, QWidget* owner) {
  QString root;
  if (!root_path.isEmpty() && FolderExists(QFile::encodeName(root_path).toStdString()))
    root = QDir::cleanPath(QFileInfo(root_path).absoluteFilePath());

  FolderDialog dialog(owner, title, root);
  const std::string& current = directory.with_slash();
  const QString stored =
      FolderExists(current) ? QFile::decodeName(QByteArray::fromStdString(current)) : QString();
  if (!stored.isEmpty() && IsWithin(stored, root))
    dialog.setDirectory(stored);
  else if (!root.isEmpty() && !IsWithin(QDir::homePath(), root))
    dialog.setDirectory(root);
  else
    dialog.setDirectory(QDir::homePath());

  const FocusReturn focus(owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return WorkFolder::FromUser(QFile::encodeName(chosen.first()).toStdString());
}

}  // namespace loomfold
