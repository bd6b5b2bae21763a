#include "skin/title_bar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace loomfold::skin {
namespace {

// Manhattan distance in pixels: a move of (1, 1) adds up to 2 and is still a click, (2, 1) reaches
// 3 and is a drag.
constexpr int kMoveThreshold = 3;

SkinElement ElementOf(CaptionButtonKind kind) {
  switch (kind) {
    case CaptionButtonKind::kClose: return SkinElement::kCaptionClose;
    case CaptionButtonKind::kMaximize: return SkinElement::kCaptionMaximize;
    case CaptionButtonKind::kMinimize: return SkinElement::kCaptionMinimize;
    case CaptionButtonKind::kRestore: return SkinElement::kCaptionRestore;
  }
  return SkinElement::kCaptionClose;
}

QFont CaptionFont(const Skin& skin) {
  QFont font = QApplication::font();
  // The metric is in tenths of a point, so 95 gives 9.5 points.
  font.setPointSizeF(skin.Metric(SkinMetric::kCaptionFontPoint) / 10.0);
  font.setBold(skin.Metric(SkinMetric::kCaptionFontBold) != 0);
  return font;
}

}  // namespace

CaptionButton::CaptionButton(CaptionButtonKind kind, std::shared_ptr<const Skin> skin,
                                       QWidget* parent)
    : QAbstractButton(parent), kind_(kind), skin_(std::move(skin)) {
  setFocusPolicy(Qt::NoFocus);
  // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent needs because
  // it reads underMouse().
  setAttribute(Qt::WA_Hover);
  SetKind(kind);
}

void CaptionButton::SetKind(CaptionButtonKind kind) {
  kind_ = kind;
  // Indexed by the enum's numeric value, so the names must stay in the order in which
  // CaptionButtonKind declares its values.
  static const char* const kNames[] = {"SkinCaptionClose", "SkinCaptionMaximize",
                                       "SkinCaptionMinimize", "SkinCaptionRestore"};
  setObjectName(QString::fromLatin1(kNames[static_cast<int>(kind)]));
  setAccessibleName(CaptionHintText(kind));
  update();
}

QSize CaptionButton::sizeHint() const {
  return {skin_->Metric(SkinMetric::kCaptionButtonWidth),
          skin_->Metric(SkinMetric::kCaptionButtonHeight)};
}

void CaptionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  SkinState state = SkinState::kNormal;
  // The order sets the precedence: a disabled button never looks pressed or hovered, and a held
  // one looks pressed although the pointer is also over it.
  if (!isEnabled()) {
    state = SkinState::kDisabled;
  } else if (isDown()) {
    state = SkinState::kPressed;
  } else if (underMouse()) {
    state = SkinState::kHover;
  }
  skin_->Draw(painter, rect(), ElementOf(kind_), state);
}

// Only observes: every event still goes on to QAbstractButton. Left can be emitted twice in a row,
// as when a press is followed by the pointer leaving, so its receiver must accept repeats.
bool CaptionButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter: emit Rested(this); break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
    case QEvent::EnabledChange: emit Left(); break;
    default: break;
  }
  return QAbstractButton::event(event);
}

// ---------------------------------------------------------------- title bar

TitleBar::TitleBar(QWidget* window, std::shared_ptr<const Skin> skin, bool hints)
    : WindowChrome(window, std::move(skin), SkinElement::kTitleBar, QStringLiteral("SkinTitleBar")) {
  const Qt::WindowFlags flags = window->windowFlags();
  auto make = [this](CaptionButtonKind kind) {
    auto* button = new CaptionButton(kind, skin_, this);
    connect(button, &QAbstractButton::clicked, this, [this, button] { ButtonClicked(button); });
    return button;
  };
  if (flags & Qt::WindowMinimizeButtonHint) minimize_ = make(CaptionButtonKind::kMinimize);
  if (flags & Qt::WindowMaximizeButtonHint) maximize_ = make(CaptionButtonKind::kMaximize);
  if (flags & Qt::WindowCloseButtonHint) close_ = make(CaptionButtonKind::kClose);
  if (hints) {
    hint_ = new CaptionHint(skin_, this);
    for (CaptionButton* button : {minimize_, maximize_, close_}) {
      if (!button) continue;
      connect(button, &CaptionButton::Rested, hint_,
              [this](CaptionButton* b) { hint_->Arm(CaptionHintText(b->Kind())); });
      connect(button, &CaptionButton::Left, hint_, &CaptionHint::Disarm);
    }
  }
  UpdateState();
}

CaptionButton* TitleBar::Button(CaptionButtonKind kind) const {
  switch (kind) {
    case CaptionButtonKind::kClose: return close_;
    case CaptionButtonKind::kMinimize: return minimize_;
    case CaptionButtonKind::kMaximize:
    case CaptionButtonKind::kRestore:
      // One button serves both kinds, so asking for the kind it does not show at the moment gives
      // nullptr.
      return maximize_ && maximize_->Kind() == kind ? maximize_ : nullptr;
  }
  return nullptr;
}

void TitleBar::UpdateState() {
  if (maximize_) {
    const CaptionButtonKind kind =
        window_->isMaximized() ? CaptionButtonKind::kRestore : CaptionButtonKind::kMaximize;
    if (maximize_->Kind() != kind) {
      maximize_->SetKind(kind);
      // The pointer is already on the button, so no new Enter event will come to replace the
      // hint's text.
      if (hint_ && maximize_->underMouse()) hint_->Arm(CaptionHintText(kind));
    }
  }
  update();
}

QString TitleBar::Caption() const { return window_->windowTitle(); }

QRect TitleBar::IconRect() const {
  const int size = skin_->Metric(SkinMetric::kTitleIconSize);
  if (size == 0) return {};
  return {6, (height() - size) / 2, size, size};
}

void TitleBar::LayoutButtons() {
  // Places buttons from the right edge inwards. With width 400, right gap 3, buttons 34 wide and
  // spacing 1, close lands at x = 363, maximize at 328 and minimize at 293. An absent button takes
  // no space.
  int x = width() - skin_->Metric(SkinMetric::kCaptionButtonRight);
  const int spacing = skin_->Metric(SkinMetric::kCaptionButtonSpacing);
  for (CaptionButton* button : {close_, maximize_, minimize_}) {
    if (!button) continue;
    const QSize size = button->sizeHint();
    x -= size.width();
    button->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    x -= spacing;
  }
}

void TitleBar::resizeEvent(QResizeEvent*) { LayoutButtons(); }

void TitleBar::PaintOver(QPainter& painter, SkinState state) {
  const bool active = state == SkinState::kNormal;
  int text_left = 8;
  const QRect icon_rect = IconRect();
  if (!icon_rect.isEmpty()) {
    QIcon icon = window_->windowIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (!icon.isNull()) {
      icon.paint(&painter, icon_rect, Qt::AlignCenter, active ? QIcon::Normal : QIcon::Disabled);
    }
    text_left = icon_rect.right() + 7;
  }
  int text_right = width() - 8;
  for (const CaptionButton* button : {minimize_, maximize_, close_}) {
    if (button) text_right = qMin(text_right, button->geometry().left() - 6);
  }
  painter.setFont(CaptionFont(*skin_));
  painter.setPen(skin_->Color(SkinColor::kCaptionText, state));
  const QRect text_rect(text_left, 0, qMax(0, text_right - text_left), height());
  const QString text =
      painter.fontMetrics().elidedText(Caption(), Qt::ElideRight, text_rect.width());
  painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TitleBar::ButtonClicked(CaptionButton* button) {
  if (hint_) hint_->Disarm();
  switch (button->Kind()) {
    case CaptionButtonKind::kClose: emit CloseRequested(); break;
    case CaptionButtonKind::kMinimize: emit MinimizeRequested(); break;
    case CaptionButtonKind::kMaximize: emit MaximizeRequested(); break;
    case CaptionButtonKind::kRestore: emit RestoreRequested(); break;
  }
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // A press on the icon opens the menu and leaves pressed_ unset, so it cannot grow into a drag.
  // Without an icon the rectangle is empty and contains no point.
  if (IconRect().contains(event->position().toPoint())) {
    emit MenuRequested(mapToGlobal(QPoint(IconRect().left(), height())));
    return;
  }
  pressed_ = true;
  dragging_ = false;
  press_global_ = event->globalPosition().toPoint();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  // Covers a press that began elsewhere and a release that never reached the bar.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
    pressed_ = dragging_ = false;
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  if (!dragging_) {
    // Less than the drag distance of drag and drop: the window should follow
    // the pointer from the start.
    if ((global - press_global_).manhattanLength() < kMoveThreshold) return;
    if (StartSystemMove()) {
      pressed_ = false;  // the platform moves the window from here on
      return;
    }
    // Set once per press, so the system move is tried only at the threshold; this same event then
    // also emits DragMoved.
    dragging_ = true;
    emit DragStarted(press_global_, global);
  }
  emit DragMoved(global);
}

// A maximized window stays where it is.
bool TitleBar::StartSystemMove() {
  if (window_->isMaximized()) return false;
  QWindow* handle = window_->windowHandle();
  return handle && handle->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool was_dragging = dragging_;
  pressed_ = dragging_ = false;
  if (was_dragging) emit DragFinished();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Ends the press, so that moving the pointer with the button still held does not start a drag.
  pressed_ = dragging_ = false;
  if (IconRect().contains(event->position().toPoint())) {
    emit IconDoubleClicked();
  } else {
    emit DoubleClicked();
  }
}

void TitleBar::contextMenuEvent(QContextMenuEvent* event) {
  emit MenuRequested(event->globalPos());
}

bool InTitleBar(const QWidget* widget) {
  for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
    if (qobject_cast<const TitleBar*>(widget) != nullptr) return true;
  }
  return false;
}

}  // namespace loomfold::skin
