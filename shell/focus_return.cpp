#include "shell/focus_return.h"

#include <QApplication>

#include <memory>

namespace loomfold {

namespace {

// The focus of the window that holds owner: the application's while that
// window is active, else the one it would give back on its next activation.
QWidget* FocusOfWindow(QWidget* owner) {
  if (owner == nullptr) return nullptr;
  QWidget* window = owner->window();
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && focus->window() == window) return focus;
  return window->focusWidget();
}

}  // namespace

FocusReturn::FocusReturn(QWidget* owner) : widget_(FocusOfWindow(owner)) {}

FocusReturn::~FocusReturn() {
  QWidget* widget = widget_;
  if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) return;
  // In an active window this moves the focus now; in one that waits for the
  // display server to activate it again, the focus goes there on activation.
  widget->setFocus(Qt::ActiveWindowFocusReason);
}

void ReturnFocusAfter(QWidget& dialog, QWidget* owner) {
  auto focus = std::make_shared<FocusReturn>(owner);
  QObject::connect(&dialog, &QObject::destroyed, [focus]() mutable { focus.reset(); });
}

}  // namespace loomfold
