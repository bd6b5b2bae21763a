// Where the main window goes at its first show.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace loomfold {

// The top-left corner that centres a window of the given outer (frame) size
// on the desktop, the rectangle spanning all screens:
//   left = desktop width div 2 + desktop left - outer width div 2,
// top likewise, each raised to the desktop's left or top when it falls below.
// "div" truncates toward zero, as integer division does.
[[nodiscard]] QPoint DesktopCentre(const QRect& desktop, const QSize& outer);

}  // namespace loomfold
