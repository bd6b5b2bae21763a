#include "app/folder_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <utility>

#include "platform/folder_exists.h"

namespace loomfold {

FolderDrop::FolderDrop(QWidget& window, QWidget& view,
                       std::function<void(const WorkFolder&)> chosen)
    : QObject(&window), window_(window), view_(view), chosen_(std::move(chosen)) {
  window_.setAcceptDrops(true);
  window_.installEventFilter(this);
  view_.installEventFilter(this);
}

std::optional<WorkFolder> FolderDrop::DroppedFolder(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const std::string path = QFile::encodeName(urls.front().toLocalFile()).toStdString();
  if (path.empty() || !FolderExists(path)) return std::nullopt;
  return WorkFolder::FromUser(path);
}

bool FolderDrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  // The view's own text drags (no URLs) stay the view's.
  if (watched == &view_ && !drop->mimeData()->hasUrls()) return false;
  const std::optional<WorkFolder> folder = DroppedFolder(drop->mimeData());
  if (!folder) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) chosen_(*folder);
  return true;
}

}  // namespace loomfold
