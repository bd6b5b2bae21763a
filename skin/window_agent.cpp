#include "skin/window_agent.h"

#include "skin/skin_style.h"
#include "skin/title_bar.h"
#include "skin/window_frame.h"
#include "skin/window_policy.h"

#include <QTimer>
#include <QWindow>

namespace loomfold::skin {
namespace {

Qt::Edges EdgesAlong(Qt::Edges edges, Qt::Orientations directions) {
  if (!(directions & Qt::Horizontal)) edges &= ~Qt::Edges(Qt::LeftEdge | Qt::RightEdge);
  if (!(directions & Qt::Vertical)) edges &= ~Qt::Edges(Qt::TopEdge | Qt::BottomEdge);
  return edges;
}

}  // namespace

WindowAgent::WindowAgent(QWidget* window, const Options& options, std::shared_ptr<const Skin> skin,
                         QStyle* menu_style)
    : window_(window),
      options_(options),
      skin_(std::move(skin)),
      menu_(*this, skin_, options.controls & ControlKind::kWindowMenu ? menu_style : nullptr),
      keyboard_(*this) {}

WindowAgent::~WindowAgent() {
  if (attached_) Detach();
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
  has_policy_ = WindowPolicyOf(*w).has_value();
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
  // A window with a policy takes its limits from the new margins itself.
  w->setContentsMargins(saved_.margins + added_);
  // Otherwise the size limits set so far are those of the client area; the
  // frame adds to them.
  const QSize min = has_policy_ ? saved_.min : Grow(saved_.min);
  const QSize max = has_policy_ ? saved_.max : Grow(saved_.max);
  const QSize base = has_policy_ ? saved_.base : Grow(saved_.base);
  // The window grows by the frame once, here, before its minimum rises: a
  // higher minimum first would have Qt grow a window that is at its minimum
  // on its own. Limits only where they change: an explicit limit would stop
  // a layout from managing the window's minimum.
  if (max != saved_.max) w->setMaximumSize(max);
  if (resized) {
    w->resize(size.grownBy(added_));
    w->setAttribute(Qt::WA_Resized);
  }
  if (min != saved_.min) w->setMinimumSize(min);
  if (base != saved_.base) w->setBaseSize(base);

  frame_ = new WindowFrame(w, skin_);
  frame_->lower();
  title_bar_ = new TitleBar(w, skin_, options_.caption_button_hints);
  title_bar_->raise();
  Layout();
  frame_->show();
  title_bar_->show();

  w->setPalette(SkinPalette(skin, w->palette()));
  w->installEventFilter(this);

  connect(title_bar_, &TitleBar::CloseRequested, this, &WindowAgent::Close);
  connect(title_bar_, &TitleBar::MinimizeRequested, this, &WindowAgent::Minimize);
  connect(title_bar_, &TitleBar::MaximizeRequested, this, &WindowAgent::Maximize);
  connect(title_bar_, &TitleBar::RestoreRequested, this, &WindowAgent::Restore);
  connect(title_bar_, &TitleBar::DoubleClicked, this, &WindowAgent::ToggleMaximize);
  connect(title_bar_, &TitleBar::IconDoubleClicked, this, [this] {
    menu_.Close();
    if (CanClose()) Close();
  });
  connect(title_bar_, &TitleBar::MenuRequested, this, &WindowAgent::OpenMenu);
  connect(title_bar_, &TitleBar::DragStarted, this, &WindowAgent::StartMove);
  connect(title_bar_, &TitleBar::DragMoved, this, &WindowAgent::ContinueMove);
  connect(title_bar_, &TitleBar::DragFinished, this, [this] { moving_ = false; });
  connect(frame_, &WindowFrame::ResizeStarted, this, &WindowAgent::StartResize);
  connect(frame_, &WindowFrame::ResizeMoved, this, &WindowAgent::ContinueResize);
  connect(frame_, &WindowFrame::ResizeFinished, this, [this] { resizing_ = false; });
  frame_->SetResizable(ResizeDirections());
  attached_ = true;
}

void WindowAgent::Detach(bool reparented) {
  if (!attached_) return;
  attached_ = false;
  keyboard_.End(true);
  if (!window_) return;
  QWidget* w = window_;
  w->removeEventFilter(this);
  menu_.Destroy();
  delete title_bar_;
  delete frame_;
  if (reparented) {
    w->overrideWindowFlags(w->windowFlags() & ~Qt::FramelessWindowHint);
  } else {
    SetFlags(saved_.flags);
  }
  const bool resized = w->testAttribute(Qt::WA_Resized);
  const QSize size = w->size().shrunkBy(added_);
  if (has_policy_) {
    // Its limits drop with the margins.
    w->setContentsMargins(saved_.margins);
    if (!w->isMaximized()) w->resize(size);
  } else {
    const QSize min = Shrink(w->minimumSize()), max = Shrink(w->maximumSize());
    const QSize base = Shrink(w->baseSize());
    w->setContentsMargins(saved_.margins);
    // The mirror of Attach: the minimum drops before the window shrinks, the
    // maximum after, so that Qt never bounds the window on its own.
    if (min != w->minimumSize()) w->setMinimumSize(min);
    if (base != w->baseSize()) w->setBaseSize(base);
    if (!w->isMaximized()) w->resize(size);
    if (max != w->maximumSize()) w->setMaximumSize(max);
  }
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

// The size increment may have changed, which no event tells.
void WindowAgent::UpdateResizable() {
  if (frame_) frame_->SetResizable(ResizeDirections());
}

bool WindowAgent::CanMaximize() const {
  if (!window_ || !(window_->windowFlags() & Qt::WindowMaximizeButtonHint)) return false;
  const std::optional<WindowPolicy> policy = WindowPolicyOf(*window_);
  return !policy || policy->maximizable;
}
bool WindowAgent::CanMinimize() const {
  return window_ && (window_->windowFlags() & Qt::WindowMinimizeButtonHint);
}
bool WindowAgent::CanClose() const {
  return window_ && (window_->windowFlags() & Qt::WindowCloseButtonHint);
}
Qt::Orientations WindowAgent::ResizeDirections() const {
  return window_ ? skin::ResizeDirections(*window_) : Qt::Orientations();
}

bool WindowAgent::Resizable() const { return ResizeDirections() != Qt::Orientations(); }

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

// Reached when the platform did not take the move (the title bar asks it
// first). A maximized window stays where it is, and so does one under a
// compositor that alone places windows (Wayland): moves of our own would
// only send it geometry that it ignores.
void WindowAgent::StartMove(const QPoint& press_global, const QPoint& /*global*/) {
  moving_ = window_ && !window_->isMaximized() && !CompositorPlacesWindows();
  if (moving_) move_offset_ = press_global - window_->pos();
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
  const QSize size = AllowedSize(*window_, wanted, start.size(), dragged);
  // The edge opposite the dragged one stays where it was.
  QRect r = start;
  r.setSize(size);
  if (resize_edges_ & Qt::LeftEdge) r.moveRight(start.right());
  if (resize_edges_ & Qt::TopEdge) r.moveBottom(start.bottom());
  window_->setGeometry(r);
}

void WindowAgent::OpenMenu(const QPoint& global_pos) {
  if (window_) menu_.Open(global_pos);
}

void WindowAgent::OpenMenuAtTitle() {
  if (!window_ || !title_bar_) return;
  const QRect icon = title_bar_->IconRect();
  OpenMenu(title_bar_->mapToGlobal(QPoint(icon.isEmpty() ? 0 : icon.left(), title_bar_->height())));
}

bool WindowAgent::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Resize:
      Layout();
      UpdateResizable();
      break;
    case QEvent::LayoutRequest:
      UpdateResizable();
      break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
      if (title_bar_) title_bar_->UpdateState();
      // After the window's own handler, which may set its limits again.
      QTimer::singleShot(0, this, &WindowAgent::UpdateResizable);
      break;
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::EnabledChange:
      if (title_bar_) title_bar_->update();
      if (frame_) frame_->update();
      break;
    case QEvent::Hide:
      keyboard_.End(true);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace loomfold::skin
