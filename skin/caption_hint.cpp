#include "skin/caption_hint.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace loomfold::skin {
namespace {

HintPauses& CurrentHintPauses() {
  static HintPauses pauses;
  return pauses;
}

}  // namespace

QString CaptionHintText(CaptionButtonKind button) {
  switch (button) {
    case CaptionButtonKind::kClose: return QStringLiteral("Close");
    case CaptionButtonKind::kMaximize: return QStringLiteral("Maximize");
    case CaptionButtonKind::kMinimize: return QStringLiteral("Minimize");
    case CaptionButtonKind::kRestore: return QStringLiteral("Restore");
  }
  return {};
}

const HintPauses& ApplicationHintPauses() { return CurrentHintPauses(); }

ScopedHintPauses::ScopedHintPauses(HintPauses replacement)
    : ScopedDefault(CurrentHintPauses(), replacement) {}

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
    // With a bottom of 1079, a height of 20 and y = 1070, 1090 is too low, so y becomes 1026. The
    // caller's point is 20 below the cursor (1050), so the label ends just above it.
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
    // The label gets no parent, so the destructor has to delete it.
    if (!label_) label_ = new HintLabel(skin_, nullptr);
    label_->ShowText(text_, QCursor::pos() + QPoint(0, 20));
    emit Shown(text_);
  });
  connect(&hide_timer_, &QTimer::timeout, this, [this] {
    // Read before hiding; afterwards it would always be false and Hidden would never be emitted.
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
  // Both delays run from this moment, so the hint stays up for HideDelay minus ShowDelay.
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

}  // namespace loomfold::skin
