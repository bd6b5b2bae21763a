#include "shell/folder_chooser.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <utility>

namespace loomfold {

bool FolderExists(const std::string& path) {
  // A name with a NUL byte cannot name anything on Linux.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ESTALE:
      return false;
    default:
      // Present but not examinable (EACCES, for one): keep it.
      return true;
  }
}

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

bool ChooseFolder(const QString& Title, const QString& Root, std::string& Directory,
                  QWidget* Owner) {
  if (!FolderExists(Directory)) Directory.clear();

  QString root;
  if (!Root.isEmpty() && FolderExists(QFile::encodeName(Root).toStdString()))
    root = QDir::cleanPath(QFileInfo(Root).absoluteFilePath());

  FolderDialog dialog(Owner, Title, root);
  const QString stored = QFile::decodeName(QByteArray::fromStdString(Directory));
  if (!stored.isEmpty() && IsWithin(stored, root))
    dialog.setDirectory(stored);  // as stored, trailing "/" included
  else if (!root.isEmpty() && !IsWithin(QDir::homePath(), root))
    dialog.setDirectory(root);
  else
    dialog.setDirectory(QDir::homePath());

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  Directory = QFile::encodeName(chosen.first()).toStdString();
  return true;
}

}  // namespace loomfold
