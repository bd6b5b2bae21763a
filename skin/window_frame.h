// The frame around a skinned window, which also takes the mouse at the
// border for resizing; WindowAgent answers its requests.
#pragma once

#include "skin/window_chrome.h"

#include <memory>

namespace loomfold::skin {

// The frame around a skinned window: covers the whole window below its
// other children, masked to the border ring, where it also takes the mouse
// for resizing.
class WindowFrame : public WindowChrome {
  Q_OBJECT
 public:
  WindowFrame(QWidget* window, std::shared_ptr<const Skin> skin);
  // The directions in which the border resizes; none: a fixed border.
  void SetResizable(Qt::Orientations directions);
  void SetResizable(bool resizable) {
    SetResizable(resizable ? Qt::Horizontal | Qt::Vertical : Qt::Orientations());
  }
  bool Resizable() const { return directions_ != Qt::Orientations(); }
  Qt::Orientations ResizeDirections() const { return directions_; }
  Qt::Edges EdgesAt(const QPoint& pos) const;

 signals:
  void ResizeStarted(Qt::Edges edges, const QPoint& global_pos);
  void ResizeMoved(const QPoint& global_pos);
  void ResizeFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void UpdateMask();

  Qt::Orientations directions_;
  bool resizing_ = false;
};

}  // namespace loomfold::skin
