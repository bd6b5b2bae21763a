/*
 * Keeps a skin's images and colours by piece and state, picks the best one for a requested state
 * and paints images as nine slices. Lookups walk a chain of fallback states, so a skin may leave
 * states out, while the setters and Has methods address one exact slot. Enum values index the
 * arrays directly, so they must stay below the counts in the header.
 */
#include "skin/skin.h"

#include <QPainter>
#include <QRect>

#include <utility>

namespace loomfold::skin {

SkinMetricRange MetricRange(SkinMetric metric) {
  switch (metric) {
    case SkinMetric::kFrameWidth: return {0, 16};
    case SkinMetric::kTitleHeight: return {16, 64};
    case SkinMetric::kCaptionButtonWidth: return {8, 64};
    case SkinMetric::kCaptionButtonHeight: return {8, 64};
    case SkinMetric::kCaptionButtonSpacing: return {0, 16};
    case SkinMetric::kCaptionButtonRight: return {0, 32};
    case SkinMetric::kTitleIconSize: return {0, 32};
    case SkinMetric::kCaptionFontPoint: return {60, 240};
    case SkinMetric::kCaptionFontBold: return {0, 1};
    case SkinMetric::kScrollBarExtent: return {8, 32};
    case SkinMetric::kMenuItemHeight: return {16, 48};
    case SkinMetric::kResizeBorder: return {1, 16};
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return {0, 0};
}

// Gives the next state to try, or -1 to end the loops in Image and Color: pressed (2) leads to
// hover (1), normal (0), then -1; disabled (3) skips hover.
int Skin::Fallback(int state) {
  switch (static_cast<SkinState>(state)) {
    case SkinState::kPressed: return static_cast<int>(SkinState::kHover);
    case SkinState::kHover:
    case SkinState::kDisabled: return static_cast<int>(SkinState::kNormal);
    case SkinState::kNormal: break;
  }
  return -1;
}

// The result points into images_, so it must not be kept past this Skin's life or a SetImage on
// the same slot.
const SkinImage* Skin::Image(SkinElement element, SkinState state) const {
  const auto& states = images_[static_cast<int>(element)];
  for (int s = static_cast<int>(state); s >= 0; s = Fallback(s)) {
    if (states[s]) return &*states[s];
  }
  return nullptr;
}

QColor Skin::Color(SkinColor color, SkinState state) const {
  const auto& states = colors_[static_cast<int>(color)];
  for (int s = static_cast<int>(state); s >= 0; s = Fallback(s)) {
    if (states[s]) return *states[s];
  }
  // An invalid QColor tells the caller that neither the state nor its fallbacks have a colour.
  return {};
}

void Skin::Draw(QPainter& painter, const QRect& rect, SkinElement element, SkinState state) const {
  if (const SkinImage* image = Image(element, state)) {
    DrawNineSlice(painter, rect, image->image, image->margins);
  }
}

void Skin::SetImage(SkinElement element, SkinState state, SkinImage image) {
  images_[static_cast<int>(element)][static_cast<int>(state)] = std::move(image);
}

void Skin::SetColor(SkinColor color, SkinState state, QColor value) {
  colors_[static_cast<int>(color)][static_cast<int>(state)] = value;
}

// Ignores fallbacks, so this can be false where Image still finds something to draw.
bool Skin::HasImage(SkinElement element, SkinState state) const {
  return images_[static_cast<int>(element)][static_cast<int>(state)].has_value();
}

bool Skin::HasColor(SkinColor color, SkinState state) const {
  return colors_[static_cast<int>(color)][static_cast<int>(state)].has_value();
}

namespace {

// Splits a length into head, middle and tail, shrinking head and tail in
// proportion when they do not fit.
struct Span3 {
  int head, middle, tail;
};
Span3 Split(int total, int head, int tail) {
  if (head + tail > total) {
    const int sum = head + tail;
    head = sum > 0 ? head * total / sum : 0;
    // Taking the remainder absorbs the rounding, so the parts still add up: Split(5, 3, 4) gives
    // head 3 * 5 / 7 = 2, tail 3 and middle 0.
    tail = total - head;
  }
  return {head, total - head - tail, tail};
}

}  // namespace

void DrawNineSlice(QPainter& painter, const QRect& target, const QImage& image,
                   const QMargins& m) {
  if (image.isNull() || target.isEmpty()) return;
  const int sw = image.width(), sh = image.height();
  const int sx[4] = {0, m.left(), sw - m.right(), sw};
  const int sy[4] = {0, m.top(), sh - m.bottom(), sh};
  const Span3 w = Split(target.width(), m.left(), m.right());
  const Span3 h = Split(target.height(), m.top(), m.bottom());
  // The far edge is left() + width() because QRect::right() lies one pixel short of it;
  // neighbouring cells share a boundary and leave no gap.
  const int tx[4] = {target.left(), target.left() + w.head, target.left() + w.head + w.middle,
                     target.left() + target.width()};
  const int ty[4] = {target.top(), target.top() + h.head, target.top() + h.head + h.middle,
                     target.top() + target.height()};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect source(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      const QRect dest(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]);
      // A zero margin, or a target too small for a middle, leaves cells without area.
      if (source.isEmpty() || dest.isEmpty()) continue;
      painter.drawImage(dest, image, source);
    }
  }
}

}  // namespace loomfold::skin
