#include "skin/title_bar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QStyle>

namespace loomfold::skin {
namespace {

HintPauses g_hint_pauses;
constexpr int kMoveThreshold = 3;

SkinElement ElementOf(CaptionButton kind) {
  switch (kind) {
    case CaptionButton::kClose: return SkinElement::kCaptionClose;
    case CaptionButton::kMaximize: return SkinElement::kCaptionMaximize;
    case CaptionButton::kMinimize: return SkinElement::kCaptionMinimize;
    case CaptionButton::kRestore: return SkinElement::kCaptionRestore;
  }
  return SkinElement::kCaptionClose;
}

QFont CaptionFont(const Skin& skin) {
  QFont font = QApplication::font();
  font.setPointSizeF(skin.Metric(SkinMetric::kCaptionFontPoint) / 10.0);
  font.setBold(skin.Metric(SkinMetric::kCaptionFontBold) != 0);
  return font;
}

}  // namespace

QString CaptionHintText(CaptionButton button) {
  switch (button) {
    case CaptionButton::kClose: return QStringLiteral("Close");
    case CaptionButton::kMaximize: return QStringLiteral("Maximize");
    case CaptionButton::kMinimize: return QStringLiteral("Minimize");
    case CaptionButton::kRestore: return QStringLiteral("Restore");
  }
  return {};
}

HintPauses ApplicationHintPauses() { return g_hint_pauses; }
void SetApplicationHintPauses(HintPauses pauses) { g_hint_pauses = pauses; }

// ---------------------------------------------------------------- hints

HintLabel::HintLabel(std::shared_ptr<const Skin> skin, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), skin_(std::move(skin)) {
  setObjectName(QStringLiteral("SkinHint"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void HintLabel::ShowText(const QString& text, const QPoint& global_pos) {
  text_ = text;
  const QFontMetrics metrics(font());
  const QSize size(metrics.horizontalAdvance(text_) + 12, metrics.height() + 6);
  QPoint pos = global_pos;
  if (const QScreen* screen = QGuiApplication::screenAt(global_pos)) {
    const QRect area = screen->availableGeometry();
    pos.setX(qMin(pos.x(), area.right() - size.width()));
    if (pos.y() + size.height() > area.bottom()) pos.setY(global_pos.y() - size.height() - 24);
  }
  setGeometry(QRect(pos, size));
  show();
  update();
}

void HintLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  skin_->Draw(painter, rect(), SkinElement::kHint, SkinState::kNormal);
  painter.setPen(skin_->Color(SkinColor::kHintText));
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

CaptionHint::CaptionHint(std::shared_ptr<const Skin> skin, QWidget* owner)
    : QObject(owner), skin_(std::move(skin)), owner_(owner) {
  show_timer_.setSingleShot(true);
  hide_timer_.setSingleShot(true);
  show_timer_.setTimerType(Qt::PreciseTimer);
  hide_timer_.setTimerType(Qt::PreciseTimer);
  connect(&show_timer_, &QTimer::timeout, this, [this] {
    if (!label_) label_ = new HintLabel(skin_, nullptr);
    label_->ShowText(text_, QCursor::pos() + QPoint(0, 20));
    emit Shown(text_);
  });
  connect(&hide_timer_, &QTimer::timeout, this, [this] {
    const bool was_visible = Visible();
    if (label_) label_->hide();
    if (was_visible) emit Hidden();
  });
}

CaptionHint::~CaptionHint() { delete label_; }

void CaptionHint::Arm(const QString& text) {
  Disarm();
  text_ = text;
  const HintPauses pauses = ApplicationHintPauses();
  show_timer_.start(pauses.ShowDelay());
  hide_timer_.start(pauses.HideDelay());
}

void CaptionHint::Disarm() {
  show_timer_.stop();
  hide_timer_.stop();
  const bool was_visible = Visible();
  if (label_) label_->hide();
  if (was_visible) emit Hidden();
}

bool CaptionHint::Visible() const { return label_ && label_->isVisible(); }
QString CaptionHint::Text() const { return Visible() ? label_->Text() : QString(); }

// ---------------------------------------------------------- caption buttons

TSkinCaptionButton::TSkinCaptionButton(CaptionButton kind, std::shared_ptr<const Skin> skin,
                                       QWidget* parent)
    : QAbstractButton(parent), kind_(kind), skin_(std::move(skin)) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  SetKind(kind);
}

void TSkinCaptionButton::SetKind(CaptionButton kind) {
  kind_ = kind;
  static const char* const kNames[] = {"SkinCaptionClose", "SkinCaptionMaximize",
                                       "SkinCaptionMinimize", "SkinCaptionRestore"};
  setObjectName(QString::fromLatin1(kNames[static_cast<int>(kind)]));
  setAccessibleName(CaptionHintText(kind));
  update();
}

QSize TSkinCaptionButton::sizeHint() const {
  return {skin_->Metric(SkinMetric::kCaptionButtonWidth),
          skin_->Metric(SkinMetric::kCaptionButtonHeight)};
}

void TSkinCaptionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  SkinState state = SkinState::kNormal;
  if (!isEnabled()) {
    state = SkinState::kDisabled;
  } else if (isDown()) {
    state = SkinState::kPressed;
  } else if (underMouse()) {
    state = SkinState::kHover;
  }
  skin_->Draw(painter, rect(), ElementOf(kind_), state);
}

bool TSkinCaptionButton::event(QEvent* event) {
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

TSkinTitleBar::TSkinTitleBar(QWidget* window, std::shared_ptr<const Skin> skin, bool hints)
    : QWidget(window), window_(window), skin_(std::move(skin)) {
  setObjectName(QStringLiteral("SkinTitleBar"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  const Qt::WindowFlags flags = window->windowFlags();
  auto make = [this](CaptionButton kind) {
    auto* button = new TSkinCaptionButton(kind, skin_, this);
    connect(button, &QAbstractButton::clicked, this, [this, button] { ButtonClicked(button); });
    return button;
  };
  if (flags & Qt::WindowMinimizeButtonHint) minimize_ = make(CaptionButton::kMinimize);
  if (flags & Qt::WindowMaximizeButtonHint) maximize_ = make(CaptionButton::kMaximize);
  if (flags & Qt::WindowCloseButtonHint) close_ = make(CaptionButton::kClose);
  if (hints) {
    hint_ = new CaptionHint(skin_, this);
    for (TSkinCaptionButton* button : {minimize_, maximize_, close_}) {
      if (!button) continue;
      connect(button, &TSkinCaptionButton::Rested, hint_,
              [this](TSkinCaptionButton* b) { hint_->Arm(CaptionHintText(b->Kind())); });
      connect(button, &TSkinCaptionButton::Left, hint_, &CaptionHint::Disarm);
    }
  }
  UpdateState();
}

TSkinCaptionButton* TSkinTitleBar::Button(CaptionButton kind) const {
  switch (kind) {
    case CaptionButton::kClose: return close_;
    case CaptionButton::kMinimize: return minimize_;
    case CaptionButton::kMaximize:
    case CaptionButton::kRestore:
      return maximize_ && maximize_->Kind() == kind ? maximize_ : nullptr;
  }
  return nullptr;
}

void TSkinTitleBar::UpdateState() {
  if (maximize_) {
    const CaptionButton kind =
        window_->isMaximized() ? CaptionButton::kRestore : CaptionButton::kMaximize;
    if (maximize_->Kind() != kind) {
      maximize_->SetKind(kind);
      if (hint_ && maximize_->underMouse()) hint_->Arm(CaptionHintText(kind));
    }
  }
  update();
}

QString TSkinTitleBar::Caption() const { return window_->windowTitle(); }

QRect TSkinTitleBar::IconRect() const {
  const int size = skin_->Metric(SkinMetric::kTitleIconSize);
  if (size == 0) return {};
  return {6, (height() - size) / 2, size, size};
}

void TSkinTitleBar::LayoutButtons() {
  int x = width() - skin_->Metric(SkinMetric::kCaptionButtonRight);
  const int spacing = skin_->Metric(SkinMetric::kCaptionButtonSpacing);
  for (TSkinCaptionButton* button : {close_, maximize_, minimize_}) {
    if (!button) continue;
    const QSize size = button->sizeHint();
    x -= size.width();
    button->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    x -= spacing;
  }
}

void TSkinTitleBar::resizeEvent(QResizeEvent*) { LayoutButtons(); }

void TSkinTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool active = window_->isActiveWindow();
  const SkinState state = active ? SkinState::kNormal : SkinState::kDisabled;
  skin_->Draw(painter, rect(), SkinElement::kTitleBar, state);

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
  for (const TSkinCaptionButton* button : {minimize_, maximize_, close_}) {
    if (button) text_right = qMin(text_right, button->geometry().left() - 6);
  }
  painter.setFont(CaptionFont(*skin_));
  painter.setPen(skin_->Color(SkinColor::kCaptionText, state));
  const QRect text_rect(text_left, 0, qMax(0, text_right - text_left), height());
  const QString text =
      painter.fontMetrics().elidedText(Caption(), Qt::ElideRight, text_rect.width());
  painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TSkinTitleBar::ButtonClicked(TSkinCaptionButton* button) {
  if (hint_) hint_->Disarm();
  switch (button->Kind()) {
    case CaptionButton::kClose: emit CloseRequested(); break;
    case CaptionButton::kMinimize: emit MinimizeRequested(); break;
    case CaptionButton::kMaximize: emit MaximizeRequested(); break;
    case CaptionButton::kRestore: emit RestoreRequested(); break;
  }
}

void TSkinTitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  if (IconRect().contains(event->position().toPoint())) {
    emit MenuRequested(mapToGlobal(QPoint(IconRect().left(), height())));
    return;
  }
  pressed_ = true;
  dragging_ = false;
  press_global_ = event->globalPosition().toPoint();
}

void TSkinTitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
    pressed_ = dragging_ = false;
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  if (!dragging_) {
    // Less than the drag distance of drag and drop: the window should follow
    // the pointer from the start.
    if ((global - press_global_).manhattanLength() < kMoveThreshold) return;
    dragging_ = true;
    emit DragStarted(press_global_, global);
    if (!dragging_) return;  // the platform took the drag over
  }
  emit DragMoved(global);
}

void TSkinTitleBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool was_dragging = dragging_;
  pressed_ = dragging_ = false;
  if (was_dragging) emit DragFinished();
}

void TSkinTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = dragging_ = false;
  if (IconRect().contains(event->position().toPoint())) {
    emit IconDoubleClicked();
  } else {
    emit DoubleClicked();
  }
}

void TSkinTitleBar::contextMenuEvent(QContextMenuEvent* event) {
  emit MenuRequested(event->globalPos());
}

// -------------------------------------------------------------------- frame

TSkinFrame::TSkinFrame(QWidget* window, std::shared_ptr<const Skin> skin)
    : QWidget(window), window_(window), skin_(std::move(skin)) {
  setObjectName(QStringLiteral("SkinFrame"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
}

void TSkinFrame::SetResizable(Qt::Orientations directions) {
  if (directions == directions_) return;
  const bool had_border = Resizable();
  directions_ = directions;
  unsetCursor();  // the next move sets it again where an edge is left
  if (had_border != Resizable()) UpdateMask();
}

Qt::Edges TSkinFrame::EdgesAt(const QPoint& pos) const {
  if (!Resizable()) return {};
  // Corners reach a little further along the edges, as users expect.
  const int border = qMax(skin_->Metric(SkinMetric::kFrameWidth),
                          skin_->Metric(SkinMetric::kResizeBorder));
  const int corner = border + 8;
  Qt::Edges edges;
  const bool near_left = pos.x() < corner, near_right = pos.x() >= width() - corner;
  const bool near_top = pos.y() < corner, near_bottom = pos.y() >= height() - corner;
  if (pos.x() < border) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - border) edges |= Qt::RightEdge;
  if (pos.y() < border) edges |= Qt::TopEdge;
  if (pos.y() >= height() - border) edges |= Qt::BottomEdge;
  if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    if (near_top) edges |= Qt::TopEdge;
    if (near_bottom) edges |= Qt::BottomEdge;
  }
  if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    if (near_left) edges |= Qt::LeftEdge;
    if (near_right) edges |= Qt::RightEdge;
  }
  if (!(directions_ & Qt::Horizontal)) edges &= ~Qt::Edges(Qt::LeftEdge | Qt::RightEdge);
  if (!(directions_ & Qt::Vertical)) edges &= ~Qt::Edges(Qt::TopEdge | Qt::BottomEdge);
  return edges;
}

void TSkinFrame::resizeEvent(QResizeEvent*) { UpdateMask(); }

void TSkinFrame::UpdateMask() {
  const int border = qMax(skin_->Metric(SkinMetric::kFrameWidth),
                          Resizable() ? skin_->Metric(SkinMetric::kResizeBorder) : 0);
  const QRect outer = rect();
  const QRegion ring =
      QRegion(outer).subtracted(QRegion(outer.adjusted(border, border, -border, -border)));
  // An empty mask would mean no mask at all: the frame would cover the window.
  if (ring.isEmpty()) {
    hide();
  } else {
    setMask(ring);
    show();
  }
}

void TSkinFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const SkinState state = window_->isActiveWindow() ? SkinState::kNormal : SkinState::kDisabled;
  skin_->Draw(painter, rect(), SkinElement::kFrame, state);
}

void TSkinFrame::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !edges) {
    event->ignore();
    return;
  }
  resizing_ = true;
  emit ResizeStarted(edges, event->globalPosition().toPoint());
}

void TSkinFrame::mouseMoveEvent(QMouseEvent* event) {
  if (resizing_) {
    if (event->buttons() & Qt::LeftButton) {
      emit ResizeMoved(event->globalPosition().toPoint());
      return;
    }
    resizing_ = false;
  }
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if (!edges) {
    unsetCursor();
  } else if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else {
    setCursor(Qt::SizeVerCursor);
  }
}

void TSkinFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && resizing_) {
    resizing_ = false;
    emit ResizeFinished();
  }
}

}  // namespace loomfold::skin
