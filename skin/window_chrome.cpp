#include "skin/window_chrome.h"

#include <QPainter>

#include <utility>

namespace loomfold::skin {

WindowChrome::WindowChrome(QWidget* window, std::shared_ptr<const Skin> skin, SkinElement element,
                           const QString& object_name)
    : QWidget(window), window_(window), skin_(std::move(skin)), element_(element) {
  setObjectName(object_name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

SkinState WindowChrome::WindowState() const {
  return window_->isActiveWindow() ? SkinState::kNormal : SkinState::kDisabled;
}

void WindowChrome::PaintOver(QPainter&, SkinState) {}

void WindowChrome::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const SkinState state = WindowState();
  skin_->Draw(painter, rect(), element_, state);
  PaintOver(painter, state);
}

}  // namespace loomfold::skin
