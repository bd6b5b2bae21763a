#include "widgets/anchor_layout.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace loomfold {

AnchorLayout::AnchorLayout(QWidget* area, QSize designed_size)
    : QLayout(area), designed_size_(designed_size) {
  setContentsMargins(0, 0, 0, 0);
  // The area's size comes from the window; the layout only follows it.
  setSizeConstraint(QLayout::SetNoConstraint);
}

AnchorLayout::~AnchorLayout() {
  for (const Anchor& anchor : anchors_) delete anchor.item;
}

void AnchorLayout::AddAnchored(QWidget* control, unsigned follow) {
  // Not addWidget(): that would make the control a child of the area.
  anchors_.push_back({new QWidgetItem(control), control->geometry(), follow});
  invalidate();
}

void AnchorLayout::addItem(QLayoutItem* item) {
  anchors_.push_back({item, item->geometry(), kStays});
  invalidate();
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return anchors_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  const auto at = anchors_.begin() + index;
  QLayoutItem* item = at->item;
  anchors_.erase(at);
  invalidate();
  return item;
}

void AnchorLayout::AddFoot(QWidget* control, QWidget* foot) {
  for (Anchor& anchor : anchors_) {
    if (anchor.item->widget() == control) {
      anchor.foot = foot;
      foot->installEventFilter(this);
      if (laid_out_.isValid()) setGeometry(laid_out_);
      return;
    }
  }
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    for (const Anchor& anchor : anchors_) {
      if (anchor.foot == watched && laid_out_.isValid()) setGeometry(laid_out_);
    }
  }
  return QObject::eventFilter(watched, event);
}

int AnchorLayout::count() const { return static_cast<int>(anchors_.size()); }

QSize AnchorLayout::sizeHint() const { return designed_size_; }

QSize AnchorLayout::minimumSize() const { return {0, 0}; }

void AnchorLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  laid_out_ = rect;
  const QSize delta = rect.size() - designed_size_;
  for (const Anchor& anchor : anchors_) {
    QRect r = anchor.designed;
    if (anchor.follow & kRight) r.translate(delta.width(), 0);
    if (anchor.follow & kBottom) r.translate(0, delta.height());
    if (anchor.follow & kWider) r.setWidth(std::max(0, r.width() + delta.width()));
    if (anchor.follow & kTaller) r.setHeight(std::max(0, r.height() + delta.height()));
    // The widget itself, not the item: an item would bend the rectangle to
    // the control's size hints and policy, which the designed place ignores.
    if (QWidget* control = anchor.item->widget()) {
      if (anchor.foot != nullptr && !anchor.foot->isHidden()) {
        const int height = std::min(r.height(), anchor.foot->sizeHint().height());
        r.setHeight(r.height() - height);
        anchor.foot->setGeometry(r.left(), r.bottom() + 1, r.width(), height);
      }
      control->setGeometry(r);
    } else {
      anchor.item->setGeometry(r);
    }
  }
}

}  // namespace loomfold
