#include "widgets/desktop_centre.h"

#include <algorithm>

namespace loomfold {

QPoint DesktopCentre(const QRect& desktop, const QSize& outer) {
  const int left = desktop.width() / 2 + desktop.left() - outer.width() / 2;
  const int top = desktop.height() / 2 + desktop.top() - outer.height() / 2;
  return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

}  // namespace loomfold
