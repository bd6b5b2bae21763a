#include "app/input_block.h"

#include "skin/title_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace loomfold {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// The widget an event is for: the receiver, or for a mouse event that a
// window gets first (and hands on), the widget under the pointer.
QWidget* TargetOf(QObject* watched, QEvent& event) {
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched);
  if (!watched->isWindowType() || !InputBlock::IsMouseButton(event.type())) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != watched) continue;
    const QPoint global = static_cast<QMouseEvent&>(event).globalPosition().toPoint();
    QWidget* child = top->childAt(top->mapFromGlobal(global));
    return child != nullptr ? child : top;
  }
  return nullptr;
}

}  // namespace

InputBlock::InputBlock(Policy policy) : policy_(std::move(policy)) {
  qApp->installEventFilter(this);
}

InputBlock::~InputBlock() { qApp->removeEventFilter(this); }

bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (IsInput(type)) {
    if (LetThrough(watched, *event)) return false;
    event->accept();
    return true;
  }
  if (type == QEvent::Close && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow() &&
      (event->spontaneous() || watched == policy_.window)) {
    auto* window = static_cast<QWidget*>(watched);
    if (std::none_of(close_requests_.begin(), close_requests_.end(),
                     [window](const QPointer<QWidget>& w) { return w == window; })) {
      close_requests_.emplace_back(window);
    }
    if (policy_.close_held) policy_.close_held();
    event->ignore();
    return true;
  }
  return false;
}

// The pointer on the title bar (which moves, minimizes, maximizes and
// closes the window) and in the popup menus it opens goes through; the rest
// is the owner's to let through.
bool InputBlock::LetThrough(QObject* watched, QEvent& event) const {
  QWidget* target = TargetOf(watched, event);
  if (target != nullptr && target->window()->windowType() == Qt::Popup) return true;
  if (target != nullptr && skin::InTitleBar(target)) {
    return IsMouseButton(event.type()) || event.type() == QEvent::Wheel ||
           event.type() == QEvent::ContextMenu;
  }
  return policy_.let_through && policy_.let_through(target, event);
}

}  // namespace loomfold
