/*
 * Puts a drawn frame and title bar around a widget window in place of the system's and takes them
 * off again. Attach widens the window's margins, limits and size by the frame, adds two child
 * widgets to draw it and starts filtering the window's events; Detach undoes this. In between, the
 * children's signals and a window menu drive moving, sizing and state changes, while the event
 * filter keeps the frame's geometry right and regrows limits the window resets. The sizes rest on
 * added_, which must stay unchanged from Attach until Detach has shrunk them.
 */
#include "app/skin/window_agent.h"

#include "app/skin/skin_data.h"
#include "app/skin/skin_engine.h"
#include "app/skin/skin_style.h"
#include "app/skin/title_bar.h"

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

// Detach gives a window that still wears the frame its own look back. The menu has no parent
// widget, so the agent has to delete it.
WindowAgent::~WindowAgent() {
  if (attached_) Detach();
  delete menu_;
}

void WindowAgent::SetFlags(Qt::WindowFlags flags) {
  // Not setWindowFlags: that re-creates the native window and hides it,
  // which would end a dialog's exec() if it came at the wrong moment.
  window_->overrideWindowFlags(flags);
  // Overriding only records the flags in the widget, so an existing native window is told
  // separately; one created later takes them from the widget.
  if (QWindow* handle = window_->windowHandle()) handle->setFlags(flags);
}

// Adds the frame to a size limit, each axis apart. Zero (no minimum) and QWIDGETSIZE_MAX (no
// maximum) stay as they are. With margins of 4 left, right and bottom and 28 on top, 300 x 200
// becomes 308 x 232, and 300 x 0 becomes 308 x 0.
QSize WindowAgent::Grow(QSize size) const {
  const int dx = added_.left() + added_.right(), dy = added_.top() + added_.bottom();
  if (size.width() > 0 && size.width() < QWIDGETSIZE_MAX) size.rwidth() += dx;
  if (size.height() > 0 && size.height() < QWIDGETSIZE_MAX) size.rheight() += dy;
  return size.boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// The inverse of Grow for the same added_; an axis smaller than the frame ends at 0 rather than
// below.
QSize WindowAgent::Shrink(QSize size) const {
  const int dx = added_.left() + added_.right(), dy = added_.top() + added_.bottom();
  if (size.width() > 0 && size.width() < QWIDGETSIZE_MAX) size.setWidth(qMax(0, size.width() - dx));
  if (size.height() > 0 && size.height() < QWIDGETSIZE_MAX)
    size.setHeight(qMax(0, size.height() - dy));
  return size;
}

// The old state is saved before anything changes, since Detach and CheckConstraints go back to it.
// The event filter goes in after the sizes are set, so Attach's own resizing is not taken for a
// change by the window, and Layout is called by hand.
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
  // Set only when a size was given explicitly. Without it Qt still picks the size itself at first
  // show, and a resize here would take that away.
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
  // Only where they change: an explicit limit would stop a layout from
  // managing the window's minimum.
  if (applied_max_ != saved_.max) w->setMaximumSize(applied_max_);
  // After the maximum: in a window of fixed size the grown minimum is larger than the old maximum.
  if (applied_min_ != saved_.min) w->setMinimumSize(applied_min_);
  if (applied_base_ != saved_.base) w->setBaseSize(applied_base_);
  if (resized) {
    w->resize(size.grownBy(added_));
    w->setAttribute(Qt::WA_Resized);
  }

  frame_ = new TSkinFrame(w, skin_);
  // Lowest of the children, because it covers the whole window and would otherwise lie over the
  // window's own widgets.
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
  frame_->SetResizable(Resizable());
  attached_ = true;
}

// reparented keeps the flags the window has now and drops only the frameless one; otherwise the
// flags saved by Attach come back, also in the native window. Limits are shrunk from their present
// values, not restored from saved_, so those changed while the frame was on are kept.
void WindowAgent::Detach(bool reparented) {
  if (!attached_) return;
  attached_ = false;
  if (keyboard_ != KeyboardMode::kNone) EndKeyboard(true);
  if (!window_) return;
  QWidget* w = window_;
  // Before any size changes: the filter would see the client limits come back and grow them again.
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
  if (min != w->minimumSize()) w->setMinimumSize(min);
  if (max != w->maximumSize()) w->setMaximumSize(max);
  if (base != w->baseSize()) w->setBaseSize(base);
  if (!w->isMaximized()) w->resize(size);
  w->setAttribute(Qt::WA_Resized, resized);
  w->setPalette(saved_.had_palette ? saved_.palette : QPalette());
  // With no margins left, a CheckConstraints still waiting in a zero timer grows nothing.
  added_ = {};
}

// The frame widget spans the window; the title bar lies inside it. With a frame of 4 and a title
// height of 24, a window 308 wide gets a title bar 300 x 24 at (4, 4).
void WindowAgent::Layout() {
  QWidget* w = window_;
  const int frame = skin_->Metric(SkinMetric::kFrameWidth);
  if (frame_) frame_->setGeometry(w->rect());
  if (title_bar_) {
    title_bar_->setGeometry(frame, frame, qMax(0, w->width() - 2 * frame),
                            skin_->Metric(SkinMetric::kTitleHeight));
  }
}

// Tells limits the window set from those the agent applied last. With 300 x 200 saved and 308 x
// 232 applied, a minimum of 300 x 200 is grown to 308 x 232 again, while 400 x 250 is taken as it
// stands.
void WindowAgent::CheckConstraints() {
  if (!window_) return;
  QWidget* w = window_;
  const QSize min = w->minimumSize(), max = w->maximumSize(), base = w->baseSize();
  if (min == applied_min_ && max == applied_max_ && base == applied_base_) return;
  // A window that sets its own client limits again (as the main window does
  // after it was maximized) gets the frame added once more; other limits,
  // such as those a message box computes from its layout, already include it.
  QSize new_min = min, new_max = max, new_base = base;
  if (min != applied_min_ && min == saved_.min) new_min = Grow(min);
  if (max != applied_max_ && max == saved_.max) new_max = Grow(max);
  if (base != applied_base_ && base == saved_.base) new_base = Grow(base);
  // Stored before the setters run: they can resize the window, which brings the event filter back
  // here, and that nested call has to compare with the new values.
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
  if (frame_) frame_->SetResizable(Resizable());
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
bool WindowAgent::Resizable() const {
  if (!window_ || window_->isMaximized() || window_->minimumSize() == window_->maximumSize())
    return false;
  // A size increment larger than the desktop leaves no size to drag to: the
  // border is fixed although the limits differ.
  const QScreen* screen = window_->screen();
  const QSize desktop = screen ? screen->virtualSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QSize step = window_->sizeIncrement();
  return step.width() <= desktop.width() || step.height() <= desktop.height();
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
  // Distance from the window's corner to the press. Pressed at (510, 310) with the window at (500,
  // 300) it is (10, 10), so a pointer at (600, 400) puts the window at (590, 390).
  move_offset_ = press_global - window_->pos();
  // Where the platform can move the window itself it takes over the pointer, so the title bar's
  // drag is ended and moving_ stays false. Otherwise ContinueMove does it step by step.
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
  if (!window_ || !Resizable()) return;
  resizing_ = false;
  // As for a move: when the platform takes over, resizing_ stays false and ContinueResize ignores
  // what the frame still reports.
  if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemResize(edges)) return;
  resizing_ = true;
  resize_edges_ = edges;
  resize_press_ = global;
  resize_start_ = window_->geometry();
}

// Each step starts from the geometry at the press, so a pointer that overshoots a limit and
// returns finds the edge where it left it. The edge is bounded so that the opposite one stays put:
// with left 100, right 499 and a minimum width of 300, the left edge stops at 499 + 1 - 300 = 200.
void WindowAgent::ContinueResize(const QPoint& global) {
  if (!resizing_ || !window_) return;
  const QPoint delta = global - resize_press_;
  QRect r = resize_start_;
  const QSize min = window_->minimumSize(), max = window_->maximumSize();
  if (resize_edges_ & Qt::LeftEdge) {
    r.setLeft(qBound(r.right() + 1 - max.width(), r.left() + delta.x(), r.right() + 1 - min.width()));
  }
  if (resize_edges_ & Qt::RightEdge) {
    r.setRight(qBound(r.left() - 1 + min.width(), r.right() + delta.x(), r.left() - 1 + max.width()));
  }
  if (resize_edges_ & Qt::TopEdge) {
    r.setTop(qBound(r.bottom() + 1 - max.height(), r.top() + delta.y(), r.bottom() + 1 - min.height()));
  }
  if (resize_edges_ & Qt::BottomEdge) {
    r.setBottom(qBound(r.top() - 1 + min.height(), r.bottom() + delta.y(), r.top() - 1 + max.height()));
  }
  window_->setGeometry(r);
}

// ------------------------------------------------------------ window menu

void WindowAgent::UpdateMenu() {
  // Built at first use and kept; later calls only refresh which entries are enabled, as the
  // window's state may have changed since.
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

// Moves or sizes the window by arrow keys. The title bar grabs the keyboard and this object
// filters its events, so the keys reach KeyboardKey and not the focused widget. A second start is
// ignored, which keeps keyboard_start_ the geometry Escape goes back to.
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

// Steps are 8 pixels, or 1 with Ctrl. When sizing, the top left corner stays and only the size
// changes, within the limits: 300 wide with a minimum of 296, Left asks for 292 and gets 296.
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
    const QSize size = (window_->size() + QSize(delta.x(), delta.y()))
                           .expandedTo(window_->minimumSize())
                           .boundedTo(window_->maximumSize());
    window_->resize(size);
  }
  return true;
}

// Runs ahead of the window's own handlers and returns false for the window's events, so the window
// still gets them. Only keys during a keyboard move or size are swallowed.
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
      QTimer::singleShot(0, this, [this] {
        CheckConstraints();
        if (frame_) frame_->SetResizable(Resizable());
      });
      break;
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::EnabledChange:
      if (title_bar_) title_bar_->update();
      if (frame_) frame_->update();
      break;
    case QEvent::Hide:
      // A hidden window must not hold on to the keyboard grab.
      if (keyboard_ != KeyboardMode::kNone) EndKeyboard(true);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace loomfold::skin
