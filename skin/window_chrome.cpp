#include "skin/window_chrome.h"

#include <utility>

namespace loomfold::skin {

WindowChrome::WindowChrome(QWidget* window, std::shared_ptr<const Skin> skin, const QString& object_name)
    : QWidget(window), window_(window), skin_(std::move(skin)) {
  setObjectName(object_name);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

SkinState WindowChrome::WindowState() const {
  return window_->isActiveWindow() ? SkinState::kNormal : SkinState::kDisabled;
}

}  // namespace loomfold::skin
