#include "skin/window_policy.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace loomfold::skin {
namespace {

// With this size increment above the base size a window manager finds no
// larger size to drag the border to, yet the window keeps its maximize box
// (X11 window managers take that away from a window whose minimum and
// maximum size are equal).
constexpr int kNoDragIncrement = 1 << 14;

constexpr Qt::WindowStates kFreeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

// Keeps a window's size hints at its policy; a child of the window.
class PolicyKeeper : public QObject {
  Q_OBJECT
 public:
  PolicyKeeper(QWidget& window, WindowPolicy policy) : QObject(&window), window_(window), policy_(policy) {
    setObjectName(QStringLiteral("SkinWindowPolicy"));
    window.installEventFilter(this);
  }

  const WindowPolicy& Policy() const { return policy_; }
  void SetPolicy(WindowPolicy policy) {
    policy_ = policy;
    Apply();
  }

  // The increment counts from the base size, which is the window's whole
  // normal size, including a frame that a skin adds as contents margins.
  void Apply() {
    QWidget& w = window_;
    const bool free = w.windowState() & kFreeStates;
    const QSize outer = policy_.client_size.grownBy(w.contentsMargins());
    const QSize base = free ? QSize(0, 0) : outer;
    QSize step(0, 0);
    if (policy_.maximizable) {
      if (!free) step = QSize(kNoDragIncrement, kNoDragIncrement);
    } else {
      w.setMaximumSize(free ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : outer);
    }
    w.setMinimumSize(base);
    w.setBaseSize(base);
    w.setSizeIncrement(step);
    // The native window does not take these over from the widget when it is
    // created; they are handed to it directly.
    if (QWindow* handle = w.windowHandle()) {
      handle->setBaseSize(base);
      handle->setSizeIncrement(step);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::WindowStateChange:
      case QEvent::ContentsRectChange:
      case QEvent::WinIdChange:
        Apply();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget& window_;
  WindowPolicy policy_;
};

PolicyKeeper* KeeperOf(const QWidget& window) {
  return window.findChild<PolicyKeeper*>(QStringLiteral("SkinWindowPolicy"),
                                         Qt::FindDirectChildrenOnly);
}

// The sizes a window may take along one axis, as X11 window managers read
// its hints: the base size (the minimum where none is set) plus whole steps
// of the size increment, within the minimum and maximum.
struct SizeAxis {
  qint64 min, max, base, step;

  static SizeAxis Of(int min, int max, int base, int step) {
    return {min, max, base > 0 ? base : min, step > 0 ? step : 1};
  }
  // The smallest size allowed, or -1 where the limits leave none.
  qint64 First() const {
    const qint64 first = base >= min ? base : base + (min - base + step - 1) / step * step;
    return first <= max ? first : -1;
  }
  // The largest size allowed; First() must be >= 0.
  qint64 Last() const { return base + (max - base) / step * step; }
  // Whether a drag that stays on a desktop of the given extent can take the
  // window from its current size to another one.
  bool Free(qint64 current, qint64 desktop) const {
    const qint64 first = First();
    if (first < 0) return false;
    return first + step <= qMin(Last(), qMax(current, first) + desktop);
  }
  // The allowed size nearest to wanted; fallback where none is allowed.
  qint64 Snap(qint64 wanted, qint64 fallback) const {
    const qint64 first = First();
    if (first < 0) return fallback;
    const qint64 last = Last();
    wanted = qBound(first, wanted, last);
    return qMin(last, base + (wanted - base + step / 2) / step * step);
  }
};

SizeAxis WidthAxis(const QWidget& w) {
  return SizeAxis::Of(w.minimumWidth(), w.maximumWidth(), w.baseSize().width(),
                      w.sizeIncrement().width());
}
SizeAxis HeightAxis(const QWidget& w) {
  return SizeAxis::Of(w.minimumHeight(), w.maximumHeight(), w.baseSize().height(),
                      w.sizeIncrement().height());
}

}  // namespace

void SetWindowPolicy(QWidget& window, WindowPolicy policy) {
  if (PolicyKeeper* keeper = KeeperOf(window)) {
    keeper->SetPolicy(policy);
  } else {
    (new PolicyKeeper(window, policy))->Apply();
  }
}

std::optional<WindowPolicy> WindowPolicyOf(const QWidget& window) {
  if (const PolicyKeeper* keeper = KeeperOf(window)) return keeper->Policy();
  return std::nullopt;
}

Qt::Orientations ResizeDirections(const QWidget& window) {
  if (WindowPolicyOf(window)) return {};
  if (window.windowState() & (kFreeStates | Qt::WindowMinimized)) return {};
  const QScreen* screen = window.screen();
  const QSize desktop = screen ? screen->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Qt::Orientations directions;
  if (WidthAxis(window).Free(window.width(), desktop.width())) directions |= Qt::Horizontal;
  if (HeightAxis(window).Free(window.height(), desktop.height())) directions |= Qt::Vertical;
  return directions;
}

QSize AllowedSize(const QWidget& window, QSize wanted, QSize current, Qt::Orientations directions) {
  QSize size = current;
  if (directions & Qt::Horizontal) {
    size.setWidth(int(WidthAxis(window).Snap(wanted.width(), current.width())));
  }
  if (directions & Qt::Vertical) {
    size.setHeight(int(HeightAxis(window).Snap(wanted.height(), current.height())));
  }
  return size;
}

bool CompositorPlacesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace loomfold::skin

#include "window_policy.moc"
