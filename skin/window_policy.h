// How a window wants to be sized, stated once by the window and turned into
// Qt's and the window manager's size hints here, with the skin on or off.
#pragma once

#include <QSize>
#include <QtGlobal>

#include <optional>

class QWidget;

namespace loomfold::skin {

struct WindowPolicy {
  // The client area the window keeps outside the maximized and full-screen
  // states; a skin's frame comes on top of it.
  QSize client_size;
  // Whether the window may still be maximized although its border is fixed.
  bool maximizable = true;
};

// Holds window at its policy from now on: its minimum, base size and size
// increment (or, not maximizable, its maximum) follow the client size plus
// the window's contents margins, and are lifted while it is maximized or
// full screen. The native window gets them too, also when it is created later.
void SetWindowPolicy(QWidget& window, WindowPolicy policy);
// The policy given to window, if any.
std::optional<WindowPolicy> WindowPolicyOf(const QWidget& window);

// The directions in which a drag at the border could resize window: none for
// a window with a policy or one that is maximized, full screen or minimized;
// otherwise those in which its limits, base size and size increment leave a
// drag on the desktop another size to go to.
Qt::Orientations ResizeDirections(const QWidget& window);
// The size nearest to wanted that window's limits and size increment allow,
// changed from current only in the given directions.
QSize AllowedSize(const QWidget& window, QSize wanted, QSize current,
                  Qt::Orientations directions);

// Whether only the compositor places windows, as under Wayland: a position
// that a client asks for its window reaches nobody.
bool CompositorPlacesWindows();

}  // namespace loomfold::skin
