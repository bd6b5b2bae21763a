#include "skin/window_frame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace loomfold::skin {

WindowFrame::WindowFrame(QWidget* window, std::shared_ptr<const Skin> skin)
    : WindowChrome(window, std::move(skin), SkinElement::kFrame, QStringLiteral("SkinFrame")) {
  setMouseTracking(true);
}

void WindowFrame::SetResizable(Qt::Orientations directions) {
  if (directions == directions_) return;
  const bool had_border = Resizable();
  directions_ = directions;
  unsetCursor();  // the next move sets it again where an edge is left
  // The ring's width depends on whether there is any direction, not on which, so going from
  // horizontal to both leaves the mask as it is.
  if (had_border != Resizable()) UpdateMask();
}

Qt::Edges WindowFrame::EdgesAt(const QPoint& pos) const {
  if (!Resizable()) return {};
  // Corners reach a little further along the edges, as users expect.
  const int border = qMax(skin_->Metric(SkinMetric::kFrameWidth),
                          skin_->Metric(SkinMetric::kResizeBorder));
  // With a border of 6 the corner reaches 14: a point at (2, 10) is on the left edge and near the
  // top, so it gives top-left.
  const int corner = border + 8;
  Qt::Edges edges;
  const bool near_left = pos.x() < corner, near_right = pos.x() >= width() - corner;
  const bool near_top = pos.y() < corner, near_bottom = pos.y() >= height() - corner;
  if (pos.x() < border) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - border) edges |= Qt::RightEdge;
  if (pos.y() < border) edges |= Qt::TopEdge;
  if (pos.y() >= height() - border) edges |= Qt::BottomEdge;
  if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    if (near_top) edges |= Qt::TopEdge;
    if (near_bottom) edges |= Qt::BottomEdge;
  }
  if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    if (near_left) edges |= Qt::LeftEdge;
    if (near_right) edges |= Qt::RightEdge;
  }
  // Dropped last, so that a corner acts as the one edge that may move: top-left becomes left where
  // only the width can change.
  if (!(directions_ & Qt::Horizontal)) edges &= ~Qt::Edges(Qt::LeftEdge | Qt::RightEdge);
  if (!(directions_ & Qt::Vertical)) edges &= ~Qt::Edges(Qt::TopEdge | Qt::BottomEdge);
  return edges;
}

void WindowFrame::resizeEvent(QResizeEvent*) { UpdateMask(); }

void WindowFrame::UpdateMask() {
  const int border = qMax(skin_->Metric(SkinMetric::kFrameWidth),
                          Resizable() ? skin_->Metric(SkinMetric::kResizeBorder) : 0);
  const QRect outer = rect();
  // In a window narrower than two borders the inner rectangle is invalid and subtracts nothing, so
  // the ring is the whole widget.
  const QRegion ring =
      QRegion(outer).subtracted(QRegion(outer.adjusted(border, border, -border, -border)));
  // An empty mask would mean no mask at all: the frame would cover the window.
  if (ring.isEmpty()) {
    hide();
  } else {
    setMask(ring);
    show();
  }
}

void WindowFrame::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !edges) {
    event->ignore();
    return;
  }
  resizing_ = true;
  emit ResizeStarted(edges, event->globalPosition().toPoint());
}

void WindowFrame::mouseMoveEvent(QMouseEvent* event) {
  if (resizing_) {
    if (event->buttons() & Qt::LeftButton) {
      emit ResizeMoved(event->globalPosition().toPoint());
      return;
    }
    // The release went elsewhere, as it can when the platform takes over the resize; this move
    // counts as hovering.
    resizing_ = false;
  }
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if (!edges) {
    unsetCursor();
  } else if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else {
    setCursor(Qt::SizeVerCursor);
  }
}

void WindowFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && resizing_) {
    resizing_ = false;
    emit ResizeFinished();
  }
}

}  // namespace loomfold::skin
