// A parsed skin: the colours, sizes and images that the skin engine draws with.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>

#include <array>
#include <cstdint>
#include <optional>

class QPainter;
class QRect;

namespace loomfold::skin {

// The state a piece is drawn in. A missing hover falls back to normal, a
// missing pressed to hover (then normal), a missing disabled to normal.
enum class SkinState : std::uint8_t {
  kNormal = 0,
  kHover = 1,
  kPressed = 2,
  kDisabled = 3,
};
inline constexpr int kSkinStateCount = 4;

// The pieces with an image. Numbers are the ids in the skin data.
enum class SkinElement : std::uint8_t {
  kFrame = 0,             // window frame, nine-slice; disabled = inactive window
  kTitleBar = 1,          // title bar, nine-slice; disabled = inactive window
  kCaptionClose = 2,      // caption buttons, glyph included
  kCaptionMinimize = 3,
  kCaptionMaximize = 4,
  kCaptionRestore = 5,
  kButton = 6,            // push button, nine-slice; pressed also = checked
  kGroupBox = 7,          // group box frame, nine-slice
  kTab = 8,               // button-style tab; pressed = selected
  kTabPane = 9,           // the page under the tabs
  kStatusBar = 10,        // status bar background, nine-slice
  kStatusPanel = 11,      // one status bar panel, nine-slice
  kEdit = 12,             // line edit, nine-slice; pressed = has focus
  kScrollTrackH = 13,     // scroll bar groove, horizontal and vertical
  kScrollTrackV = 14,
  kScrollThumbH = 15,     // scroll bar slider
  kScrollThumbV = 16,
  kScrollButton = 17,     // scroll bar arrow button; arrow drawn in kScrollArrow
  kMenu = 18,             // window menu panel, nine-slice
  kMenuHighlight = 19,    // the item under the pointer
  kMenuIconRestore = 20,  // window menu item images
  kMenuIconMaximize = 21,
  kMenuIconMinimize = 22,
  kMenuIconClose = 23,
  kHint = 24,             // caption-button hint background, nine-slice
};
inline constexpr int kSkinElementCount = 25;

// The colours. Numbers are the ids in the skin data; colours have states too.
enum class SkinColor : std::uint8_t {
  kWindow = 0,         // window background
  kWindowText = 1,     // text on the window background (labels)
  kCaptionText = 2,    // title bar caption; disabled = inactive window
  kButtonText = 3,
  kGroupBoxText = 4,
  kTabText = 5,
  kStatusText = 6,
  kEditBase = 7,       // text area of edits and views
  kEditText = 8,
  kHighlight = 9,      // selected text
  kHighlightedText = 10,
  kScrollArrow = 11,
  kMenuText = 12,      // hover = text of the item under the pointer
  kMenuSeparator = 13,
  kHintText = 14,
  kLink = 15,
};
inline constexpr int kSkinColorCount = 16;

// Sizes in pixels. Numbers are the ids in the skin data.
enum class SkinMetric : std::uint8_t {
  kFrameWidth = 0,        // frame thickness on every side, 0..16
  kTitleHeight = 1,       // 16..64
  kCaptionButtonWidth = 2,   // 8..64
  kCaptionButtonHeight = 3,  // 8..64
  kCaptionButtonSpacing = 4, // gap between caption buttons, 0..16
  kCaptionButtonRight = 5,   // gap right of the last caption button, 0..32
  kTitleIconSize = 6,     // 0 (no icon) ..32
  kCaptionFontPoint = 7,  // caption font size in tenths of a point, 60..240
  kCaptionFontBold = 8,   // 0 or 1
  kScrollBarExtent = 9,   // 8..32
  kMenuItemHeight = 10,   // 16..48
  kResizeBorder = 11,     // width of the grip at the edges of a resizable window, 1..16
};
inline constexpr int kSkinMetricCount = 12;

struct SkinMetricRange {
  int min;
  int max;
};
// The allowed range of each metric, indexed by SkinMetric.
SkinMetricRange MetricRange(SkinMetric metric);

// One image of one state, with its nine-slice margins: the margins keep their
// size, the edges stretch along one side, the centre in both directions.
struct SkinImage {
  QImage image;  // premultiplied ARGB32
  QMargins margins;
};

class Skin {
 public:
  // The image to draw element in state, after fallbacks; nullptr only when the
  // element has no image at all (never for a parsed skin).
  const SkinImage* Image(SkinElement element, SkinState state) const;
  QColor Color(SkinColor color, SkinState state = SkinState::kNormal) const;
  int Metric(SkinMetric metric) const { return metrics_[static_cast<int>(metric)]; }

  // Draws element in state stretched over rect by its nine-slice margins.
  void Draw(QPainter& painter, const QRect& rect, SkinElement element, SkinState state) const;

  void SetImage(SkinElement element, SkinState state, SkinImage image);
  void SetColor(SkinColor color, SkinState state, QColor value);
  void SetMetric(SkinMetric metric, int value) { metrics_[static_cast<int>(metric)] = value; }
  bool HasImage(SkinElement element, SkinState state) const;
  bool HasColor(SkinColor color, SkinState state) const;

 private:
  static int Fallback(int state);
  std::array<std::array<std::optional<SkinImage>, kSkinStateCount>, kSkinElementCount> images_;
  std::array<std::array<std::optional<QColor>, kSkinStateCount>, kSkinColorCount> colors_;
  std::array<int, kSkinMetricCount> metrics_{};
};

// Draws image over target by its nine-slice margins; margins larger than the
// target shrink in proportion.
void DrawNineSlice(QPainter& painter, const QRect& target, const QImage& image,
                   const QMargins& margins);

}  // namespace loomfold::skin
