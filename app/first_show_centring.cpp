#include "app/first_show_centring.h"

#include "skin/window_policy.h"
#include "widgets/desktop_centre.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace loomfold {

namespace {

// How long after the first show a frame may still arrive and move the centre.
constexpr int kFramingTime = 2000;
constexpr int kFramingTick = 40;

}  // namespace

FirstShowCentring::FirstShowCentring(QWidget& window) : window_(window) {
  framing_.setInterval(kFramingTick);
  connect(&framing_, &QTimer::timeout, this, &FirstShowCentring::Recheck);
}

// The window is placed by its frame's corner through its native window,
// which the window creates for that before it shows.
void FirstShowCentring::BeforeFirstShow() {
  shown_once_ = true;
  // A Wayland client cannot place its window: the compositor does, and a
  // position asked for never comes back, so waiting for it would go on.
  if (skin::CompositorPlacesWindows()) return;
  Centre();
  // The frame that a window manager or a skin puts around the window
  // arrives during or after the show; until it has, the centring follows
  // the outer size.
  frame_pending_ = true;
}

void FirstShowCentring::AfterFirstShow() {
  if (!frame_pending_) return;
  framing_.start();
  QCoreApplication::instance()->installEventFilter(this);
  QTimer::singleShot(kFramingTime, this, &FirstShowCentring::End);
}

// The window with the frame the platform puts around it, as far as known.
QRect FirstShowCentring::OuterGeometry() const {
  if (const QWindow* handle = window_.windowHandle()) return handle->frameGeometry();
  return window_.frameGeometry();
}

void FirstShowCentring::Centre() {
  QScreen* screen = window_.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect outer = OuterGeometry();
  centred_outer_size_ = outer.size();
  centred_position_ = DesktopCentre(screen->virtualGeometry(), centred_outer_size_);
  if (QWindow* handle = window_.windowHandle()) {
    handle->setFramePosition(centred_position_);
  } else {
    window_.move(centred_position_);
  }
}

void FirstShowCentring::Recheck() {
  if (!frame_pending_ || window_.windowState() != Qt::WindowNoState) {
    End();
    return;
  }
  const QRect outer = OuterGeometry();
  if (outer.size() != centred_outer_size_ || outer.topLeft() != centred_position_) Centre();
}

void FirstShowCentring::End() {
  frame_pending_ = false;
  framing_.stop();
  QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstShowCentring::eventFilter(QObject* watched, QEvent* event) {
  if (frame_pending_) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress ||
         type == QEvent::KeyPress) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window_) {
      End();  // the user has taken over
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace loomfold
