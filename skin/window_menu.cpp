/*
 * Shows the window menu and carries out its Move and Size from the keyboard. Open has Update build
 * the menu if there is none, pick the items that fit the window's flags and set which are enabled.
 * A chosen item reaches WindowAgent through the event queue; for Move and Size the agent calls
 * KeyboardMoveSize::Begin, which grabs the keyboard for the title bar and filters its events.
 * Arrow keys then go through Key until End releases the grab.
 */
#include "skin/window_menu.h"

#include "skin/title_bar.h"
#include "skin/window_agent.h"
#include "skin/window_policy.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>

#include <optional>
#include <utility>

namespace loomfold::skin {
namespace {

constexpr int kKeyboardStep = 8;

QIcon MenuIcon(const Skin& skin, SkinElement element) {
  QIcon icon;
  if (const SkinImage* image = skin.Image(element, SkinState::kNormal)) {
    icon.addPixmap(QPixmap::fromImage(image->image), QIcon::Normal);
  }
  // Without a pixmap for the disabled state, QIcon derives a greyed one from the normal pixmap.
  if (skin.HasImage(element, SkinState::kDisabled)) {
    icon.addPixmap(QPixmap::fromImage(skin.Image(element, SkinState::kDisabled)->image),
                   QIcon::Disabled);
  }
  return icon;
}

}  // namespace

WindowMenu::WindowMenu(WindowAgent& agent, std::shared_ptr<const Skin> skin, QStyle* style)
    : agent_(agent), skin_(std::move(skin)), style_(style) {}

WindowMenu::~WindowMenu() { Destroy(); }

// The actions are the menu's children and go with it; deleting null is harmless, so a menu never
// opened needs no check.
void WindowMenu::Destroy() { delete menu_; }

void WindowMenu::Close() {
  if (menu_) menu_->close();
}

void WindowMenu::Create() {
  menu_ = new QMenu(nullptr);
  menu_->setObjectName(QStringLiteral("SkinWindowMenu"));
  const bool skinned = style_ != nullptr;
  if (skinned) menu_->setStyle(style_);
  auto add = [&](const char* name, const QString& text, std::optional<SkinElement> icon) {
    QAction* action = menu_->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (skinned && icon) action->setIcon(MenuIcon(*skin_, *icon));
    return action;
  };
  restore_ = add("SkinMenuRestore", QStringLiteral("还原(&R)"), SkinElement::kMenuIconRestore);
  move_ = add("SkinMenuMove", QStringLiteral("移动(&M)"), std::nullopt);
  size_ = add("SkinMenuSize", QStringLiteral("大小(&S)"), std::nullopt);
  minimize_ = add("SkinMenuMinimize", QStringLiteral("最小化(&N)"), SkinElement::kMenuIconMinimize);
  maximize_ = add("SkinMenuMaximize", QStringLiteral("最大化(&X)"), SkinElement::kMenuIconMaximize);
  separator_ = menu_->addSeparator();
  // Text after the tab only shows in the shortcut column; it binds no key.
  close_ = add("SkinMenuClose", QStringLiteral("关闭(&C)\tAlt+F4"), SkinElement::kMenuIconClose);
  menu_->setDefaultAction(close_);
  // Queued, so that the menu has closed before the window changes.
  WindowAgent* agent = &agent_;
  connect(restore_, &QAction::triggered, agent, &WindowAgent::Restore, Qt::QueuedConnection);
  // With the agent as context object, a call still queued is dropped if the agent is destroyed
  // first.
  connect(move_, &QAction::triggered, agent,
          [agent] { agent->BeginKeyboard(KeyboardMode::kMove); }, Qt::QueuedConnection);
  connect(size_, &QAction::triggered, agent,
          [agent] { agent->BeginKeyboard(KeyboardMode::kSize); }, Qt::QueuedConnection);
  connect(minimize_, &QAction::triggered, agent, &WindowAgent::Minimize, Qt::QueuedConnection);
  connect(maximize_, &QAction::triggered, agent, &WindowAgent::Maximize, Qt::QueuedConnection);
  connect(close_, &QAction::triggered, agent, &WindowAgent::Close, Qt::QueuedConnection);
}

// The items are those of the window's own system menu: a dialog without
// caption boxes has Move, Size where it can be resized, and Close; restore
// and maximize come with a maximize box, minimize with a minimize box. A
// window with a maximize box keeps Size among them, greyed while its border
// is fixed, as a main window's menu does.
void WindowMenu::Update() {
  if (!menu_) Create();
  const QWidget* window = agent_.Window();
  const Qt::WindowFlags flags = window->windowFlags();
  const bool maximize_box = flags & Qt::WindowMaximizeButtonHint;
  const bool minimize_box = flags & Qt::WindowMinimizeButtonHint;
  const bool resizable = agent_.Resizable();
  const std::pair<QAction*, bool> items[] = {
      {restore_, maximize_box},
      {move_, true},
      {size_, resizable || maximize_box},
      {minimize_, minimize_box},
      {maximize_, maximize_box},
      {separator_, true},
      {close_, true},
  };
  // Removing an action does not delete it, so the items can be put back in the table's order on
  // each opening. The loop runs over a copy of the list.
  for (QAction* action : menu_->actions()) menu_->removeAction(action);
  for (const auto& [action, applies] : items) {
    if (applies) menu_->addAction(action);
  }
  const bool maximized = window->isMaximized(), minimized = window->isMinimized();
  restore_->setEnabled(maximized || minimized);
  move_->setEnabled(!maximized && !CompositorPlacesWindows());
  size_->setEnabled(!maximized && !minimized && resizable);
  minimize_->setEnabled(agent_.CanMinimize() && !minimized);
  maximize_->setEnabled(agent_.CanMaximize() && !maximized);
  close_->setEnabled(agent_.CanClose());
}

void WindowMenu::Open(const QPoint& global_pos) {
  Update();
  // The window's own popup: a Wayland compositor places it by the window's
  // surface, and so where it was asked for.
  menu_->winId();
  // windowHandle() is null until winId() has created the native window. Set on each opening, so
  // that a handle the window has re-created since is picked up.
  menu_->windowHandle()->setTransientParent(agent_.Window()->windowHandle());
  menu_->popup(global_pos);
}

// ------------------------------------------------------ keyboard move, size

void KeyboardMoveSize::Begin(KeyboardMode mode) {
  QWidget* window = agent_.Window();
  QWidget* bar = agent_.Bar();
  // A second session is refused while one runs: it would overwrite the geometry that Escape
  // returns to.
  if (!window || !bar || mode_ != KeyboardMode::kNone) return;
  if (mode == KeyboardMode::kMove && (window->isMaximized() || CompositorPlacesWindows())) return;
  if (mode == KeyboardMode::kSize && !agent_.Resizable()) return;
  mode_ = mode;
  start_ = window->geometry();
  grabber_ = bar;
  // While the bar holds the keyboard grab, key events are sent to it, and this filter sees them
  // first.
  bar->installEventFilter(this);
  bar->grabKeyboard();
}

void KeyboardMoveSize::End(bool keep) {
  // The agent also calls this when the window hides or is detached, whether or not a session runs;
  // without one it does nothing.
  if (mode_ == KeyboardMode::kNone) return;
  mode_ = KeyboardMode::kNone;
  if (grabber_) {
    grabber_->releaseKeyboard();
    grabber_->removeEventFilter(this);
  }
  grabber_ = nullptr;
  if (QWidget* window = agent_.Window(); !keep && window) window->setGeometry(start_);
}

bool KeyboardMoveSize::Key(QKeyEvent* event) {
  QWidget* window = agent_.Window();
  const int step = (event->modifiers() & Qt::ControlModifier) ? 1 : kKeyboardStep;
  QPoint delta;
  switch (event->key()) {
    case Qt::Key_Left: delta = {-step, 0}; break;
    case Qt::Key_Right: delta = {step, 0}; break;
    case Qt::Key_Up: delta = {0, -step}; break;
    case Qt::Key_Down: delta = {0, step}; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: End(true); return true;
    case Qt::Key_Escape: End(false); return true;
    default: return true;  // swallowed while moving or sizing
  }
  // Tested only here, so that Enter and Escape end the session even when the window is gone.
  if (!window) return true;
  if (mode_ == KeyboardMode::kMove) {
    window->move(window->pos() + delta);
  } else {
    // Where the window grows in steps, each key is one step.
    const QSize increment = window->sizeIncrement();
    // The increment replaces the step, with or without Ctrl, and keeps its sign: with an increment
    // of 10, Left turns -8 into -10.
    if (delta.x() && increment.width() > 1) {
      delta.setX(delta.x() > 0 ? increment.width() : -increment.width());
    }
    if (delta.y() && increment.height() > 1) {
      delta.setY(delta.y() > 0 ? increment.height() : -increment.height());
    }
    Qt::Orientations directions = agent_.ResizeDirections();
    if (!delta.x()) directions &= ~Qt::Orientations(Qt::Horizontal);
    if (!delta.y()) directions &= ~Qt::Orientations(Qt::Vertical);
    // Right and Down grow the window, Left and Up shrink it, with the top-left corner in place:
    // from 400x300, Left asks for 392x300 where the width has no increment.
    const QSize current = window->size();
    const QSize size =
        AllowedSize(*window, current + QSize(delta.x(), delta.y()), current, directions);
    if (size != current) window->resize(size);
  }
  return true;
}

bool KeyboardMoveSize::eventFilter(QObject* watched, QEvent* event) {
  if (watched != grabber_ || mode_ == KeyboardMode::kNone) return false;
  switch (event->type()) {
    case QEvent::KeyPress: return Key(static_cast<QKeyEvent*>(event));
    // Swallowed like the presses, so that the bar gets no release without its press.
    case QEvent::KeyRelease: return true;
    // A click on the bar keeps the geometry reached so far and then goes on to the bar as usual.
    case QEvent::MouseButtonPress: End(true); return false;
    default: return false;
  }
}

}  // namespace loomfold::skin
