// Folders dropped on the main window: a drag that carries one local folder is
// taken anywhere on the window, the merged view included, and chooses that
// folder; any other drag is refused there, except that the view goes on
// taking its own text drags.
#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"

class QMimeData;
class QWidget;

namespace loomfold {

class FolderDrop : public QObject {
 public:
  // window takes drops for itself and every child that takes none of its
  // own; view is the one child that does (the editor's viewport), whose
  // text drags stay its own. chosen hears the dropped folder.
  FolderDrop(QWidget& window, QWidget& view, std::function<void(const WorkFolder&)> chosen);

  // The folder a drag's data names: exactly one local file URL, naming a
  // folder that FolderExists finds; nothing otherwise.
  [[nodiscard]] static std::optional<WorkFolder> DroppedFolder(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  QWidget& view_;
  std::function<void(const WorkFolder&)> chosen_;
};

}  // namespace loomfold
