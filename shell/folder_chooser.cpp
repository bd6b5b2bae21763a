#include "shell/folder_chooser.h"
#include "shell/focus_return.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <utility>

#include "platform/syscalls.h"

namespace loomfold {

bool FolderExists(const std::string& path) {
  // A name with a NUL byte cannot name anything on Linux.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  if (sys::Ops().lstat(path.c_str(), &st) != 0) {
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
  if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode);
  // A link counts only when its target can be opened for reading.
  // O_NONBLOCK keeps a FIFO at the end of the link from blocking the open.
  const int fd =
      sys::Ops().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  const bool folder = sys::Ops().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  sys::Ops().close(fd);
  return folder;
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

bool ChooseFolder(const QString& title, const QString& root_path, std::string& directory,
                  QWidget* owner) {
  if (!FolderExists(directory)) directory.clear();

  QString root;
  if (!root_path.isEmpty() && FolderExists(QFile::encodeName(root_path).toStdString()))
    root = QDir::cleanPath(QFileInfo(root_path).absoluteFilePath());

  FolderDialog dialog(owner, title, root);
  const QString stored = QFile::decodeName(QByteArray::fromStdString(directory));
  if (!stored.isEmpty() && IsWithin(stored, root))
    dialog.setDirectory(stored);  // as stored, trailing "/" included
  else if (!root.isEmpty() && !IsWithin(QDir::homePath(), root))
    dialog.setDirectory(root);
  else
    dialog.setDirectory(QDir::homePath());

  const FocusReturn focus(owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  directory = QFile::encodeName(chosen.first()).toStdString();
  return true;
}

}  // namespace loomfold
