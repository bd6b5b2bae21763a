// What the title bar and the frame of a skinned window have in common.
#pragma once

#include "skin/skin.h"

#include <QString>
#include <QWidget>

#include <memory>

class QPainter;

namespace loomfold::skin {

// A part of a skinned window's own chrome: a child of the window that takes
// no keyboard focus and paints the whole of itself as one element of the
// skin, as disabled while the window is not the active one.
class WindowChrome : public QWidget {
  Q_OBJECT
 protected:
  WindowChrome(QWidget* window, std::shared_ptr<const Skin> skin, SkinElement element,
               const QString& object_name);
  // The state the part is drawn in: normal while the window is active.
  [[nodiscard]] SkinState WindowState() const;
  // What a part draws over its element, in the element's state; nothing here.
  virtual void PaintOver(QPainter& painter, SkinState state);

  void paintEvent(QPaintEvent* event) override;

  QWidget* const window_;
  const std::shared_ptr<const Skin> skin_;

 private:
  const SkinElement element_;
};

}  // namespace loomfold::skin
