#include "skin/window_agent.h"

#include "skin/skin_data.h"
#include "skin/skin_engine.h"
#include "skin/skin_style.h"
#include "skin/title_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace loomfold::skin {
namespace {

constexpr int kKeyboardStep = 8;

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

Qt::Edges EdgesAlong(Qt::Edges edges, Qt::Orientations directions) {
  if (!(directions & Qt::Horizontal)) edges &= ~Qt::Edges(Qt::LeftEdge | Qt::RightEdge);
  if (!(directions & Qt::Vertical)) edges &= ~Qt::Edges(Qt::TopEdge | Qt::BottomEdge);
  return edges;
}

QIcon MenuIcon(const Skin& skin, SkinElement element) {
  QIcon icon;
  if (const SkinImage* image = skin.Image(element, SkinState::kNormal)) {
    icon.addPixmap(QPixmap::fromImage(image->image), QIcon::Normal);
  }
  if (skin.HasImage(element, SkinState::kDisabled)) {
    icon.addPixmap(QPixmap::fromImage(skin.Image(element, SkinState::kDisabled)->image),
                   QIcon::Disabled);
  }
  return icon;
}

}  // namespace

WindowAgent::WindowAgent(QWidget* window, SkinEngine& engine)
    : window_(window), engine_(engine), skin_(engine.CurrentSkin()) {}

WindowAgent::~WindowAgent() {
  if (attached_) Detach();
  delete menu_;
}

void WindowAgent::SetFlags(Qt::WindowFlags flags) {
  // Not setWindowFlags: that re-creates the native window and hides it,
  // which would end a dialog's exec() if it came at the wrong moment.
  window_->overrideWindowFlags(flags);
  if (QWindow* handle = window_->windowHandle()) handle->setFlags(flags);
}

QSize WindowAgent::Grow(QSize size) const {
  const int dx = added_.left() + added_.right(), dy = added_.top() + added_.bottom();
  if (size.width() > 0 && size.width() < QWIDGETSIZE_MAX) size.rwidth() += dx;
  if (size.height() > 0 && size.height() < QWIDGETSIZE_MAX) size.rheight() += dy;
  return size.boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

QSize WindowAgent::Shrink(QSize size) const {
  const int dx = added_.left() + added_.right(), dy = added_.top() + added_.bottom();
  if (size.width() > 0 && size.width() < QWIDGETSIZE_MAX) size.setWidth(qMax(0, size.width() - dx));
  if (size.height() > 0 && size.height() < QWIDGETSIZE_MAX)
    size.setHeight(qMax(0, size.height() - dy));
  return size;
}

void WindowAgent::Attach() {
  QWidget* w = window_;
  const Skin& skin = *skin_;
  saved_.flags = w->windowFlags();
  saved_.margins = w->contentsMargins();
  saved_.min = w->minimumSize();
  saved_.max = w->maximumSize();
  saved_.base = w->baseSize();
  saved_.had_palette = w->testAttribute(Qt::WA_SetPalette);
  saved_.palette = w->palette();
  const bool resized = w->testAttribute(Qt::WA_Resized);
  const QSize size = w->size();

  const int frame = skin.Metric(SkinMetric::kFrameWidth);
  added_ = QMargins(frame, frame + skin.Metric(SkinMetric::kTitleHeight), frame, frame);
  SetFlags(saved_.flags | Qt::FramelessWindowHint);
  w->setContentsMargins(saved_.margins + added_);
  // Size limits set so far are those of the client area; the frame adds to them.
  applied_min_ = Grow(saved_.min);
  applied_max_ = Grow(saved_.max);
  applied_base_ = Grow(saved_.base);
  // The window grows by the frame once, here, before its minimum rises: a
  // higher minimum first would have Qt grow a window that is at its minimum
  // on its own. Limits only where they change: an explicit limit would stop
  // a layout from managing the window's minimum.
  if (applied_max_ != saved_.max) w->setMaximumSize(applied_max_);
  if (resized) {
    w->resize(size.grownBy(added_));
    w->setAttribute(Qt::WA_Resized);
  }
  if (applied_min_ != saved_.min) w->setMinimumSize(applied_min_);
  if (applied_base_ != saved_.base) w->setBaseSize(applied_base_);

  frame_ = new TSkinFrame(w, skin_);
  frame_->lower();
  const bool hints = engine_.Data().Options() & TSkinData::xoCaptionButtonHint;
  title_bar_ = new TSkinTitleBar(w, skin_, hints);
  title_bar_->raise();
  Layout();
  frame_->show();
  title_bar_->show();

  w->setPalette(SkinPalette(skin, w->palette()));
  w->installEventFilter(this);

  connect(title_bar_, &TSkinTitleBar::CloseRequested, this, &WindowAgent::Close);
  connect(title_bar_, &TSkinTitleBar::MinimizeRequested, this, &WindowAgent::Minimize);
  connect(title_bar_, &TSkinTitleBar::MaximizeRequested, this, &WindowAgent::Maximize);
  connect(title_bar_, &TSkinTitleBar::RestoreRequested, this, &WindowAgent::Restore);
  connect(title_bar_, &TSkinTitleBar::DoubleClicked, this, &WindowAgent::ToggleMaximize);
  connect(title_bar_, &TSkinTitleBar::IconDoubleClicked, this, [this] {
    if (menu_) menu_->close();
    if (CanClose()) Close();
  });
  connect(title_bar_, &TSkinTitleBar::MenuRequested, this, &WindowAgent::OpenMenu);
  connect(title_bar_, &TSkinTitleBar::DragStarted, this, &WindowAgent::StartMove);
  connect(title_bar_, &TSkinTitleBar::DragMoved, this, &WindowAgent::ContinueMove);
  connect(title_bar_, &TSkinTitleBar::DragFinished, this, [this] { moving_ = false; });
  connect(frame_, &TSkinFrame::ResizeStarted, this, &WindowAgent::StartResize);
  connect(frame_, &TSkinFrame::ResizeMoved, this, &WindowAgent::ContinueResize);
  connect(frame_, &TSkinFrame::ResizeFinished, this, [this] { resizing_ = false; });
  frame_->SetResizable(ResizeDirections());
  attached_ = true;
}

void WindowAgent::Detach(bool reparented) {
  if (!attached_) return;
  attached_ = false;
  if (keyboard_ != KeyboardMode::kNone) EndKeyboard(true);
  if (!window_) return;
  QWidget* w = window_;
  w->removeEventFilter(this);
  delete menu_;
  delete title_bar_;
  delete frame_;
  if (reparented) {
    w->overrideWindowFlags(w->windowFlags() & ~Qt::FramelessWindowHint);
  } else {
    SetFlags(saved_.flags);
  }
  const QSize min = Shrink(w->minimumSize()), max = Shrink(w->maximumSize());
  const QSize base = Shrink(w->baseSize());
  const bool resized = w->testAttribute(Qt::WA_Resized);
  const QSize size = w->size().shrunkBy(added_);
  w->setContentsMargins(saved_.margins);
  // The mirror of Attach: the minimum drops before the window shrinks, the
  // maximum after, so that Qt never bounds the window on its own.
  if (min != w->minimumSize()) w->setMinimumSize(min);
  if (base != w->baseSize()) w->setBaseSize(base);
  if (!w->isMaximized()) w->resize(size);
  if (max != w->maximumSize()) w->setMaximumSize(max);
  w->setAttribute(Qt::WA_Resized, resized);
  w->setPalette(saved_.had_palette ? saved_.palette : QPalette());
  added_ = {};
}

void WindowAgent::Layout() {
  QWidget* w = window_;
  const int frame = skin_->Metric(SkinMetric::kFrameWidth);
  if (frame_) frame_->setGeometry(w->rect());
  if (title_bar_) {
    title_bar_->setGeometry(frame, frame, qMax(0, w->width() - 2 * frame),
                            skin_->Metric(SkinMetric::kTitleHeight));
  }
}

void WindowAgent::CheckConstraints() {
  if (!window_) return;
  QWidget* w = window_;
  const QSize min = w->minimumSize(), max = w->maximumSize(), base = w->baseSize();
  if (min == applied_min_ && max == applied_max_ && base == applied_base_) {
    // The size increment may have changed, which no event tells.
    if (frame_) frame_->SetResizable(ResizeDirections());
    return;
  }
  // A window that sets its own client limits again (as the main window does
  // after it was maximized) gets the frame added once more; other limits,
  // such as those a message box computes from its layout, already include it.
  QSize new_min = min, new_max = max, new_base = base;
  if (min != applied_min_ && min == saved_.min) new_min = Grow(min);
  if (max != applied_max_ && max == saved_.max) new_max = Grow(max);
  if (base != applied_base_ && base == saved_.base) new_base = Grow(base);
  applied_min_ = new_min;
  applied_max_ = new_max;
  applied_base_ = new_base;
  if (new_max != max) w->setMaximumSize(new_max);
  if (new_min != min) w->setMinimumSize(new_min);
  if (new_base != base) w->setBaseSize(new_base);
  if (!w->isMaximized() && !w->isMinimized()) {
    const QSize bounded = w->size().expandedTo(new_min).boundedTo(new_max);
    if (bounded != w->size()) w->resize(bounded);
  }
  if (frame_) frame_->SetResizable(ResizeDirections());
}

bool WindowAgent::CanMaximize() const {
  return window_ && (window_->windowFlags() & Qt::WindowMaximizeButtonHint);
}
bool WindowAgent::CanMinimize() const {
  return window_ && (window_->windowFlags() & Qt::WindowMinimizeButtonHint);
}
bool WindowAgent::CanClose() const {
  return window_ && (window_->windowFlags() & Qt::WindowCloseButtonHint);
}
// A direction is free when the window's limits, base size and size
// increment leave a drag on the desktop another size to go to. So a window
// held at its size by an increment no drag can reach (as the main window is,
// to keep its maximize box under X11 window managers) has a fixed border,
// although its minimum and maximum differ.
Qt::Orientations WindowAgent::ResizeDirections() const {
  if (!window_ || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen |
                                             Qt::WindowMinimized))) {
    return {};
  }
  const QScreen* screen = window_->screen();
  const QSize desktop = screen ? screen->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Qt::Orientations directions;
  if (WidthAxis(*window_).Free(window_->width(), desktop.width())) directions |= Qt::Horizontal;
  if (HeightAxis(*window_).Free(window_->height(), desktop.height())) directions |= Qt::Vertical;
  return directions;
}

bool WindowAgent::Resizable() const { return ResizeDirections() != Qt::Orientations(); }

QSize WindowAgent::AllowedSize(QSize wanted, QSize current, Qt::Orientations directions) const {
  QSize size = current;
  if (directions & Qt::Horizontal) {
    size.setWidth(int(WidthAxis(*window_).Snap(wanted.width(), current.width())));
  }
  if (directions & Qt::Vertical) {
    size.setHeight(int(HeightAxis(*window_).Snap(wanted.height(), current.height())));
  }
  return size;
}

void WindowAgent::Close() {
  if (window_) window_->close();
}
void WindowAgent::Minimize() {
  if (window_ && CanMinimize()) window_->showMinimized();
}
void WindowAgent::Maximize() {
  if (window_ && CanMaximize()) window_->showMaximized();
}
void WindowAgent::Restore() {
  if (window_) window_->showNormal();
}
void WindowAgent::ToggleMaximize() {
  if (!window_ || !CanMaximize()) return;
  if (window_->isMaximized()) {
    Restore();
  } else {
    Maximize();
  }
}

// ---------------------------------------------------------------- moving

void WindowAgent::StartMove(const QPoint& press_global, const QPoint& /*global*/) {
  if (!window_ || window_->isMaximized()) return;
  moving_ = false;
  move_offset_ = press_global - window_->pos();
  if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemMove()) {
    if (title_bar_) title_bar_->CancelDrag();
    return;
  }
  moving_ = true;
}

void WindowAgent::ContinueMove(const QPoint& global) {
  if (moving_ && window_) window_->move(global - move_offset_);
}

void WindowAgent::StartResize(Qt::Edges edges, const QPoint& global) {
  resizing_ = false;
  if (!window_) return;
  edges = EdgesAlong(edges, ResizeDirections());
  if (!edges) return;
  if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemResize(edges)) return;
  resizing_ = true;
  resize_edges_ = edges;
  resize_press_ = global;
  resize_start_ = window_->geometry();
}

void WindowAgent::ContinueResize(const QPoint& global) {
  if (!resizing_ || !window_) return;
  const QPoint delta = global - resize_press_;
  const QRect start = resize_start_;
  QSize wanted = start.size();
  if (resize_edges_ & Qt::LeftEdge) wanted.rwidth() -= delta.x();
  if (resize_edges_ & Qt::RightEdge) wanted.rwidth() += delta.x();
  if (resize_edges_ & Qt::TopEdge) wanted.rheight() -= delta.y();
  if (resize_edges_ & Qt::BottomEdge) wanted.rheight() += delta.y();
  Qt::Orientations dragged;
  if (resize_edges_ & (Qt::LeftEdge | Qt::RightEdge)) dragged |= Qt::Horizontal;
  if (resize_edges_ & (Qt::TopEdge | Qt::BottomEdge)) dragged |= Qt::Vertical;
  const QSize size = AllowedSize(wanted, start.size(), dragged);
  // The edge opposite the dragged one stays where it was.
  QRect r = start;
  r.setSize(size);
  if (resize_edges_ & Qt::LeftEdge) r.moveRight(start.right());
  if (resize_edges_ & Qt::TopEdge) r.moveBottom(start.bottom());
  window_->setGeometry(r);
}

// ------------------------------------------------------------ window menu

void WindowAgent::UpdateMenu() {
  if (!menu_) {
    menu_ = new QMenu(nullptr);
    menu_->setObjectName(QStringLiteral("SkinWindowMenu"));
    if (engine_.Data().SkinControls() & TSkinData::xcSystemMenu) menu_->setStyle(engine_.Style());
    auto add = [this](const char* name, const QString& text, SkinElement icon, bool with_icon) {
      QAction* action = menu_->addAction(text);
      action->setObjectName(QString::fromLatin1(name));
      if (with_icon) action->setIcon(MenuIcon(*skin_, icon));
      return action;
    };
    const bool icons = engine_.Data().SkinControls() & TSkinData::xcSystemMenu;
    restore_action_ = add("SkinMenuRestore", QStringLiteral("还原(&R)"), SkinElement::kMenuIconRestore, icons);
    move_action_ = add("SkinMenuMove", QStringLiteral("移动(&M)"), SkinElement::kMenu, false);
    size_action_ = add("SkinMenuSize", QStringLiteral("大小(&S)"), SkinElement::kMenu, false);
    minimize_action_ = add("SkinMenuMinimize", QStringLiteral("最小化(&N)"), SkinElement::kMenuIconMinimize, icons);
    maximize_action_ = add("SkinMenuMaximize", QStringLiteral("最大化(&X)"), SkinElement::kMenuIconMaximize, icons);
    menu_->addSeparator();
    close_action_ = add("SkinMenuClose", QStringLiteral("关闭(&C)\tAlt+F4"), SkinElement::kMenuIconClose, icons);
    menu_->setDefaultAction(close_action_);
    // Queued, so that the menu has closed before the window changes.
    connect(restore_action_, &QAction::triggered, this, &WindowAgent::Restore, Qt::QueuedConnection);
    connect(move_action_, &QAction::triggered, this,
            [this] { BeginKeyboard(KeyboardMode::kMove); }, Qt::QueuedConnection);
    connect(size_action_, &QAction::triggered, this,
            [this] { BeginKeyboard(KeyboardMode::kSize); }, Qt::QueuedConnection);
    connect(minimize_action_, &QAction::triggered, this, &WindowAgent::Minimize, Qt::QueuedConnection);
    connect(maximize_action_, &QAction::triggered, this, &WindowAgent::Maximize, Qt::QueuedConnection);
    connect(close_action_, &QAction::triggered, this, &WindowAgent::Close, Qt::QueuedConnection);
  }
  const bool maximized = window_->isMaximized(), minimized = window_->isMinimized();
  restore_action_->setEnabled(maximized || minimized);
  move_action_->setEnabled(!maximized);
  size_action_->setEnabled(!maximized && !minimized && Resizable());
  minimize_action_->setEnabled(CanMinimize() && !minimized);
  maximize_action_->setEnabled(CanMaximize() && !maximized);
  close_action_->setEnabled(CanClose());
}

void WindowAgent::OpenMenu(const QPoint& global_pos) {
  if (!window_) return;
  UpdateMenu();
  menu_->popup(global_pos);
}

void WindowAgent::OpenMenuAtTitle() {
  if (!window_ || !title_bar_) return;
  const QRect icon = title_bar_->IconRect();
  OpenMenu(title_bar_->mapToGlobal(QPoint(icon.isEmpty() ? 0 : icon.left(), title_bar_->height())));
}

void WindowAgent::BeginKeyboard(KeyboardMode mode) {
  if (!window_ || !title_bar_ || keyboard_ != KeyboardMode::kNone) return;
  if (mode == KeyboardMode::kMove && window_->isMaximized()) return;
  if (mode == KeyboardMode::kSize && !Resizable()) return;
  keyboard_ = mode;
  keyboard_start_ = window_->geometry();
  title_bar_->installEventFilter(this);
  title_bar_->grabKeyboard();
}

void WindowAgent::EndKeyboard(bool keep) {
  if (keyboard_ == KeyboardMode::kNone) return;
  keyboard_ = KeyboardMode::kNone;
  if (title_bar_) {
    title_bar_->releaseKeyboard();
    title_bar_->removeEventFilter(this);
  }
  if (!keep && window_) window_->setGeometry(keyboard_start_);
}

bool WindowAgent::KeyboardKey(QKeyEvent* event) {
  const int step = (event->modifiers() & Qt::ControlModifier) ? 1 : kKeyboardStep;
  QPoint delta;
  switch (event->key()) {
    case Qt::Key_Left: delta = {-step, 0}; break;
    case Qt::Key_Right: delta = {step, 0}; break;
    case Qt::Key_Up: delta = {0, -step}; break;
    case Qt::Key_Down: delta = {0, step}; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: EndKeyboard(true); return true;
    case Qt::Key_Escape: EndKeyboard(false); return true;
    default: return true;  // swallowed while moving or sizing
  }
  if (keyboard_ == KeyboardMode::kMove) {
    window_->move(window_->pos() + delta);
  } else {
    // Where the window grows in steps, each key is one step.
    const QSize increment = window_->sizeIncrement();
    if (delta.x() && increment.width() > 1) {
      delta.setX(delta.x() > 0 ? increment.width() : -increment.width());
    }
    if (delta.y() && increment.height() > 1) {
      delta.setY(delta.y() > 0 ? increment.height() : -increment.height());
    }
    Qt::Orientations directions = ResizeDirections();
    if (!delta.x()) directions &= ~Qt::Orientations(Qt::Horizontal);
    if (!delta.y()) directions &= ~Qt::Orientations(Qt::Vertical);
    const QSize current = window_->size();
    const QSize size = AllowedSize(current + QSize(delta.x(), delta.y()), current, directions);
    if (size != current) window_->resize(size);
  }
  return true;
}

bool WindowAgent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == title_bar_ && keyboard_ != KeyboardMode::kNone) {
    switch (event->type()) {
      case QEvent::KeyPress: return KeyboardKey(static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease: return true;
      case QEvent::MouseButtonPress: EndKeyboard(true); return false;
      default: return false;
    }
  }
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Resize:
      Layout();
      CheckConstraints();
      break;
    case QEvent::LayoutRequest:
      CheckConstraints();
      break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
      if (title_bar_) title_bar_->UpdateState();
      // After the window's own handler, which may set its limits again.
      QTimer::singleShot(0, this, &WindowAgent::CheckConstraints);
      break;
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::EnabledChange:
      if (title_bar_) title_bar_->update();
      if (frame_) frame_->update();
      break;
    case QEvent::Hide:
      if (keyboard_ != KeyboardMode::kNone) EndKeyboard(true);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace loomfold::skin
