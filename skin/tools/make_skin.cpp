// Draws Loomfold's built-in skin and writes it as a SkinStream file:
//   loomfold_make_skin OUTPUT
// The images are painted here in code, so that the skin can be changed and
// rebuilt from this one file (the output is skin/loomfold.lfskin).
#include "skin/skin_format.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace loomfold::skin;

namespace {

using Paint = std::function<void(QPainter&, const QRectF&)>;

// Runs a painter on a transparent canvas of the given size and returns the result as PNG bytes.
// Painters get the full canvas as their rectangle, with its origin at (0, 0), and may leave pixels
// untouched to keep them transparent.
QByteArray Png(int width, int height, const Paint& paint) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is converted and saved, so that all
    // drawing has finished by then.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, width, height));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Painting uses premultiplied alpha, which suits QPainter; PNG stores straight alpha, so the
  // image is converted first.
  image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
  return bytes;
}

// The gradient is fixed to the coordinates of r, so the shape filled with it should span the same
// rectangle. A taller shape would just continue the end colours.
QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// Takes 0xRRGGBB, with opacity given separately from 0 to 255: Rgb(0x3a7bc8) is red 58, green 123,
// blue 200 and opaque, while Rgb(0xffffff, 34) is white at about 13 percent.
QColor Rgb(unsigned rgb, int alpha = 255) {
  QColor c = QColor::fromRgb(static_cast<QRgb>(rgb));
  c.setAlpha(alpha);
  return c;
}

// A rounded box: border colour, fill from top to bottom.
Paint Box(QColor border, QColor top, QColor bottom, qreal radius = 3, qreal inset = 0.5) {
  // Captures by value, because the returned painter runs after Box has returned and its parameters
  // are gone.
  return [=](QPainter& p, const QRectF& r) {
    // Half a pixel of inset centres the 1 pixel pen within the outermost pixels: on a 24 pixel
    // image the box runs from 0.5 to 23.5 and the border fills 0 to 1 and 23 to 24. Without it,
    // half the border would be cut off.
    const QRectF box = r.adjusted(inset, inset, -inset, -inset);
    // A fully transparent border colour means no outline at all.
    p.setPen(border.alpha() ? QPen(border, 1) : QPen(Qt::NoPen));
    p.setBrush(Vertical(box, top, bottom));
    p.drawRoundedRect(box, radius, radius);
  };
}

// The palette shared by the painters and by the colour records in main. frame has the same value
// as title_bottom, and frame_inactive the same as title_bottom_inactive, so the sides of the
// window carry on the colour at the foot of the title bar; change them in pairs.
struct Theme {
  QColor title_top = Rgb(0x3a7bc8), title_bottom = Rgb(0x2b65ad);
  QColor title_top_inactive = Rgb(0x9fb4cc), title_bottom_inactive = Rgb(0x8ea5c0);
  QColor frame = Rgb(0x2b65ad), frame_inactive = Rgb(0x8ea5c0);
  QColor outline = Rgb(0x1b4478), outline_inactive = Rgb(0x72879f);
  QColor window = Rgb(0xedf2f8);
  QColor text = Rgb(0x1e2b3a), text_disabled = Rgb(0x9aa6b3);
  QColor accent = Rgb(0x2f72c0), accent_dark = Rgb(0x245a98);
  QColor line = Rgb(0xb4c6db);
};
const Theme kTheme;

// ------------------------------------------------------------ frame, title

Paint Frame(bool active) {
  return [active](QPainter& p, const QRectF& r) {
    const QColor outline = active ? kTheme.outline : kTheme.outline_inactive;
    const QColor fill = active ? kTheme.frame : kTheme.frame_inactive;
    const QColor top = active ? kTheme.title_top : kTheme.title_top_inactive;
    // Png switches antialiasing on; it is turned off here so that the one-pixel lines fill whole
    // pixels and do not blur over two.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, fill);
    // The top edge runs into the title bar's gradient.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 4), top);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // The outline is drawn one pixel beyond the rectangle's width and height, so these are reduced
    // by one: on a 16 pixel image the right and bottom lines fall on pixel 15.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Rgb(0xffffff, active ? 60 : 40));
    p.drawLine(QPointF(r.left() + 1, r.top() + 1), QPointF(r.right() - 1, r.top() + 1));
  };
}

// Colour changes only from top to bottom, so all columns of the image are alike and it can be
// widened without visible distortion.
Paint TitleBar(bool active) {
  return [active](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Vertical(r, active ? kTheme.title_top : kTheme.title_top_inactive,
                           active ? kTheme.title_bottom : kTheme.title_bottom_inactive));
    // A soft sheen over the upper half.
    QRectF sheen(r.left(), r.top(), r.width(), r.height() / 2);
    p.fillRect(sheen, Vertical(sheen, Rgb(0xffffff, 34), Rgb(0xffffff, 8)));
  };
}

// Caption buttons: a soft plate behind a white glyph.
enum class Glyph { kClose, kMaximize, kMinimize, kRestore };

// Draws around the centre of r in fixed pixel sizes, not scaled to r. The same shapes therefore
// serve the 34x24 caption buttons, centred on (17, 12), and the 16x16 menu icons, centred on (8,
// 8). The largest glyph, Restore, reaches 5.5 pixels from the centre plus half the pen, which
// still fits the smaller image.
void DrawGlyph(QPainter& p, const QRectF& r, Glyph glyph, const QColor& color, qreal width) {
  const QPointF c = r.center();
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::kClose: {
      const qreal s = 4.5;
      // Replaces the square-capped pen set above: the diagonals get round ends and a slightly
      // heavier stroke, 1.8 for a caption button drawn with 1.6.
      p.setPen(QPen(color, width + 0.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
      p.drawLine(QPointF(c.x() + s, c.y() - s), QPointF(c.x() - s, c.y() + s));
      break;
    }
    case Glyph::kMaximize: {
      const QRectF box(c.x() - 5, c.y() - 4.5, 10, 9);
      p.drawRect(box);
      // A second line one pixel below the top edge thickens it into the title bar of the little
      // window.
      p.drawLine(QPointF(box.left(), box.top() + 1), QPointF(box.right(), box.top() + 1));
      break;
    }
    case Glyph::kMinimize:
      // Two overlapping lines one pixel apart form a single bar; with a 1.6 pen it is 2.6 pixels
      // thick, from 2.7 to 5.3 below the centre.
      p.drawLine(QPointF(c.x() - 5, c.y() + 3.5), QPointF(c.x() + 5, c.y() + 3.5));
      p.drawLine(QPointF(c.x() - 5, c.y() + 4.5), QPointF(c.x() + 5, c.y() + 4.5));
      break;
    case Glyph::kRestore: {
      const QRectF back(c.x() - 2.5, c.y() - 5.5, 8, 7);
      const QRectF front(c.x() - 5.5, c.y() - 2, 8, 7);
      // The windows are not filled, so hidden parts of the back one would show through the front
      // one and are left out. Its top and right edges are drawn whole, its left edge only down to
      // the front window's top (from -5.5 to -2), and its bottom edge only from the front window's
      // right side (from 2.5 to 5.5).
      p.drawLine(back.topLeft(), back.topRight());
      p.drawLine(back.topRight(), back.bottomRight());
      p.drawLine(QPointF(back.left(), back.top()), QPointF(back.left(), front.top()));
      p.drawLine(QPointF(front.right(), back.bottom()), back.bottomRight());
      p.setBrush(Qt::NoBrush);
      p.drawRect(front);
      p.drawLine(QPointF(front.left(), front.top() + 1), QPointF(front.right(), front.top() + 1));
      break;
    }
  }
}

Paint CaptionButtonImage(Glyph glyph, SkinState state) {
  return [glyph, state](QPainter& p, const QRectF& r) {
    const QRectF plate = r.adjusted(1, 1, -1, -1);
    const bool close = glyph == Glyph::kClose;
    QColor glyph_color = Rgb(0xffffff);
    // Hover and pressed put a plate behind the glyph. Normal and disabled leave the background
    // transparent, so the title bar shows through, and disabled only fades the glyph.
    switch (state) {
      case SkinState::kHover:
        // Close gets opaque red plates; the other buttons get translucent ones that tint whatever
        // title bar colour lies below.
        p.setPen(QPen(close ? Rgb(0xa82828) : Rgb(0xffffff, 90), 1));
        p.setBrush(close ? Vertical(plate, Rgb(0xee5a52), Rgb(0xd63a33))
                         : Vertical(plate, Rgb(0xffffff, 80), Rgb(0xffffff, 40)));
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        break;
      case SkinState::kPressed:
        p.setPen(QPen(close ? Rgb(0x8a1f1f) : Rgb(0x12335c, 160), 1));
        // The close gradient runs from dark to light, the reverse of the hover plate, which makes
        // the button look pushed in.
        p.setBrush(close ? Vertical(plate, Rgb(0xb52a25), Rgb(0xc9332d))
                         : Vertical(plate, Rgb(0x0f2e55, 110), Rgb(0x0f2e55, 70)));
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        break;
      case SkinState::kDisabled:
        glyph_color = Rgb(0xffffff, 90);
        break;
      case SkinState::kNormal:
        break;
    }
    DrawGlyph(p, r, glyph, glyph_color, 1.6);
  };
}

// ---------------------------------------------------------------- controls

Paint Button(SkinState state) {
  switch (state) {
    case SkinState::kHover: return Box(Rgb(0x4a8ad6), Rgb(0xffffff), Rgb(0xd9e8fa));
    case SkinState::kPressed: return Box(Rgb(0x3a72b8), Rgb(0xc4d8f0), Rgb(0xdbe7f6));
    case SkinState::kDisabled: return Box(Rgb(0xc8d2dd), Rgb(0xf4f6f9), Rgb(0xeceff3));
    case SkinState::kNormal: break;
  }
  // The normal state adds a white line to the plain box. At y = 1.5 it fills the row just under
  // the border, and it stays 3 pixels from each side to keep clear of the rounded corners.
  return [](QPainter& p, const QRectF& r) {
    Box(Rgb(0x8fa9c9), Rgb(0xffffff), Rgb(0xe2ebf6))(p, r);
    p.setPen(Rgb(0xffffff, 200));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1.5), QPointF(r.right() - 3, r.top() + 1.5));
  };
}

Paint Tab(SkinState state) {
  switch (state) {
    // This dark plate belongs with the white kTabText that main records for the same state; a
    // lighter fill would make that text unreadable.
    case SkinState::kPressed: return Box(kTheme.accent_dark, Rgb(0x4686d2), Rgb(0x2f6fb9));
    case SkinState::kHover: return Box(Rgb(0x6c9bd3), Rgb(0xffffff), Rgb(0xdde9f8));
    case SkinState::kDisabled: return Box(Rgb(0xc8d2dd), Rgb(0xf4f6f9), Rgb(0xeceff3));
    case SkinState::kNormal: break;
  }
  return Box(Rgb(0x9fb5d0), Rgb(0xfbfdff), Rgb(0xe6eef8));
}

Paint Edit(SkinState state) {
  QColor border = Rgb(0xa7bad1);
  QColor fill = Rgb(0xffffff);
  qreal width = 1;
  switch (state) {
    case SkinState::kHover: border = Rgb(0x6e9bd1); break;
    case SkinState::kPressed: border = kTheme.accent; width = 1.6; break;
    case SkinState::kDisabled: border = Rgb(0xc9d3de); fill = Rgb(0xf1f4f7); break;
    case SkinState::kNormal: break;
  }
  return [=](QPainter& p, const QRectF& r) {
    p.setPen(QPen(border, width));
    p.setBrush(fill);
    // The pen is centred on the path, so an inset of half its width keeps the border's outer edge
    // on the image edge: a width of 1.6 is inset by 0.8 and covers 0 to 1.6.
    const qreal inset = width / 2;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), 2, 2);
  };
}

Paint GroupBox(bool enabled) {
  // The white fill is translucent, so the window colour shows through and the box appears only
  // slightly lighter than its surroundings.
  return Box(enabled ? kTheme.line : Rgb(0xd3dbe5), Rgb(0xffffff, 110), Rgb(0xffffff, 60), 4);
}

Paint TabPane() {
  return [](QPainter& p, const QRectF& r) {
    Box(kTheme.line, Rgb(0xf5f8fc), Rgb(0xeef3f9), 3)(p, r);
  };
}

// The dark and light lines take up the top two rows, inside the 3 pixel top margin that main gives
// this image.
Paint StatusBar() {
  return [](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Vertical(r, Rgb(0xe3ebf5), Rgb(0xd5e0ec)));
    p.setPen(kTheme.line);
    p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
    p.setPen(Rgb(0xffffff, 180));
    p.drawLine(QPointF(r.left(), r.top() + 1), QPointF(r.right(), r.top() + 1));
  };
}

Paint StatusPanel() {
  return [](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Rgb(0xaebfd3));
    p.drawLine(QPointF(r.right() - 1, r.top() + 3), QPointF(r.right() - 1, r.bottom() - 3));
    p.setPen(Rgb(0xffffff, 200));
    p.drawLine(QPointF(r.right(), r.top() + 3), QPointF(r.right(), r.bottom() - 3));
  };
}

Paint Track(bool horizontal) {
  return [horizontal](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Rgb(0xeef3f8));
    p.setPen(Rgb(0xdae3ee));
    // The edge line runs along the length of the bar: on the top row of a horizontal track, in the
    // left column of a vertical one.
    if (horizontal) {
      p.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
    } else {
      p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
    }
  };
}

Paint Thumb(bool horizontal, SkinState state) {
  QColor fill = Rgb(0xbccde1);
  switch (state) {
    case SkinState::kHover: fill = Rgb(0x97b4d8); break;
    case SkinState::kPressed: fill = Rgb(0x6f95c6); break;
    case SkinState::kDisabled: fill = Rgb(0xdde4ec); break;
    case SkinState::kNormal: break;
  }
  return [=](QPainter& p, const QRectF& r) {
    // Trims 4 pixels from each long side and 1 from each end. A 24x17 horizontal image leaves a
    // thumb of 22x9, which a corner radius of 4 makes almost round at its ends; the 6 pixel
    // margins in main take in the gap and the corner.
    const QRectF thumb = horizontal ? r.adjusted(1, 4, -1, -4) : r.adjusted(4, 1, -4, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(thumb, 4, 4);
  };
}

Paint ScrollButton(SkinState state) {
  return [state](QPainter& p, const QRectF& r) {
    // Normal and disabled draw nothing and give a fully transparent image. No arrow is painted in
    // any state; main records its colours separately as kScrollArrow.
    if (state == SkinState::kHover || state == SkinState::kPressed) {
      p.setPen(Qt::NoPen);
      p.setBrush(state == SkinState::kHover ? Rgb(0xd8e4f2) : Rgb(0xbfd2e9));
      p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
  };
}

// The icon column spans x = 3 to 31, so the left margin of 34 given in main takes it in whole.
// With 4 on the right, 2 of the image's 40 pixel columns remain between the margins.
Paint Menu() {
  return [](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, Rgb(0xffffff));
    // The icon column.
    p.fillRect(QRectF(r.left() + 3, r.top() + 3, 28, r.height() - 6), Rgb(0xf0f4f9));
    p.setPen(Rgb(0x8ea8c8));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  };
}

Paint MenuHighlight() { return Box(Rgb(0x9cbfe8), Rgb(0xe6f0fc), Rgb(0xd3e4f8), 3); }

Paint MenuIcon(Glyph glyph, bool enabled) {
  return [glyph, enabled](QPainter& p, const QRectF& r) {
    // Disabled icons share one grey; close gives up its red there too.
    const QColor color = enabled ? (glyph == Glyph::kClose ? Rgb(0xc0392b) : Rgb(0x2f4a6b))
                                 : Rgb(0xb3bdc8);
    DrawGlyph(p, r, glyph, color, 1.4);
  };
}

Paint Hint() {
  return [](QPainter& p, const QRectF& r) {
    Box(Rgb(0x7f9cc0), Rgb(0xfdfeff), Rgb(0xeaf1fa), 3)(p, r);
  };
}

// The states for which main writes images of the fully interactive elements. A state missing from
// this list gets no image for them.
constexpr SkinState kAllStates[] = {SkinState::kNormal, SkinState::kHover, SkinState::kPressed,
                                    SkinState::kDisabled};

}  // namespace

// Builds the whole skin in memory, parses it back as a check and only then opens the output, so a
// skin that fails the check leaves an existing file as it was. Returns 0 on success, 1 if the
// check or the writing fails and 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  // Has to come before the QGuiApplication, which chooses its platform plugin when constructed.
  // The offscreen one needs no display, and the final 1 overrides a value already in the
  // environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  SkinWriter w;
  const QMargins none;

  // Colours.
  using C = SkinColor;
  using S = SkinState;
  w.Color(C::kWindow, S::kNormal, kTheme.window);
  w.Color(C::kWindowText, S::kNormal, kTheme.text);
  w.Color(C::kWindowText, S::kDisabled, kTheme.text_disabled);
  w.Color(C::kCaptionText, S::kNormal, Rgb(0xffffff));
  // TitleBar asks for this state when its window is inactive, so the colour has to be readable on
  // the inactive gradient.
  w.Color(C::kCaptionText, S::kDisabled, Rgb(0xf2f5f9));
  w.Color(C::kButtonText, S::kNormal, kTheme.text);
  w.Color(C::kButtonText, S::kPressed, Rgb(0x17324f));
  w.Color(C::kButtonText, S::kDisabled, kTheme.text_disabled);
  w.Color(C::kGroupBoxText, S::kNormal, kTheme.accent_dark);
  w.Color(C::kGroupBoxText, S::kDisabled, kTheme.text_disabled);
  w.Color(C::kTabText, S::kNormal, kTheme.text);
  w.Color(C::kTabText, S::kPressed, Rgb(0xffffff));
  w.Color(C::kTabText, S::kDisabled, kTheme.text_disabled);
  w.Color(C::kStatusText, S::kNormal, Rgb(0x2e4259));
  w.Color(C::kEditBase, S::kNormal, Rgb(0xffffff));
  w.Color(C::kEditBase, S::kDisabled, Rgb(0xf1f4f7));
  w.Color(C::kEditText, S::kNormal, kTheme.text);
  w.Color(C::kEditText, S::kDisabled, kTheme.text_disabled);
  w.Color(C::kHighlight, S::kNormal, Rgb(0x3a7bc8));
  w.Color(C::kHighlight, S::kDisabled, Rgb(0xb9c8da));
  w.Color(C::kHighlightedText, S::kNormal, Rgb(0xffffff));
  w.Color(C::kScrollArrow, S::kNormal, Rgb(0x5b7390));
  w.Color(C::kScrollArrow, S::kHover, kTheme.accent);
  w.Color(C::kScrollArrow, S::kPressed, kTheme.accent_dark);
  w.Color(C::kScrollArrow, S::kDisabled, Rgb(0xb8c3cf));
  w.Color(C::kMenuText, S::kNormal, kTheme.text);
  w.Color(C::kMenuText, S::kHover, Rgb(0x0f2a4d));
  w.Color(C::kMenuText, S::kDisabled, Rgb(0xa4aeb9));
  w.Color(C::kMenuSeparator, S::kNormal, Rgb(0xd3dde8));
  w.Color(C::kHintText, S::kNormal, kTheme.text);
  w.Color(C::kLink, S::kNormal, Rgb(0x1e5faf));

  // Sizes.
  using M = SkinMetric;
  // Several sizes are repeated as image sizes below: 30 for the title bar's height, 34x24 for
  // caption buttons and 17 across the scroll bar. Change both places together, or the images will
  // no longer match the space they are drawn for.
  w.Metric(M::kFrameWidth, 4);
  w.Metric(M::kTitleHeight, 30);
  w.Metric(M::kCaptionButtonWidth, 34);
  w.Metric(M::kCaptionButtonHeight, 24);
  w.Metric(M::kCaptionButtonSpacing, 1);
  // Together with the two values above, three buttons take 3 * 34 + 2 * 1 + 3 = 107 pixels at the
  // right end of the bar.
  w.Metric(M::kCaptionButtonRight, 3);
  w.Metric(M::kTitleIconSize, 16);
  // In tenths of a point: 95 is 9.5 points.
  w.Metric(M::kCaptionFontPoint, 95);
  w.Metric(M::kCaptionFontBold, 1);
  w.Metric(M::kScrollBarExtent, 17);
  w.Metric(M::kMenuItemHeight, 26);
  w.Metric(M::kResizeBorder, 6);

  // Images.
  using E = SkinElement;
  // The margins of 4 equal kFrameWidth and the height of the strip that Frame paints in the title
  // colour, so these three numbers belong together.
  w.Image(E::kFrame, S::kNormal, Png(16, 16, Frame(true)), QMargins(4, 4, 4, 4));
  w.Image(E::kFrame, S::kDisabled, Png(16, 16, Frame(false)), QMargins(4, 4, 4, 4));
  w.Image(E::kTitleBar, S::kNormal, Png(8, 30, TitleBar(true)), QMargins(0, 0, 0, 0));
  w.Image(E::kTitleBar, S::kDisabled, Png(8, 30, TitleBar(false)), QMargins(0, 0, 0, 0));
  const struct {
    E element;
    Glyph glyph;
  } captions[] = {{E::kCaptionClose, Glyph::kClose},
                  {E::kCaptionMinimize, Glyph::kMinimize},
                  {E::kCaptionMaximize, Glyph::kMaximize},
                  {E::kCaptionRestore, Glyph::kRestore}};
  for (const auto& c : captions) {
    // Four glyphs in four states make 16 images.
    for (S state : kAllStates) w.Image(c.element, state, Png(34, 24, CaptionButtonImage(c.glyph, state)), none);
  }
  for (S state : kAllStates) {
    w.Image(E::kButton, state, Png(24, 24, Button(state)), QMargins(5, 5, 5, 5));
    w.Image(E::kTab, state, Png(24, 24, Tab(state)), QMargins(5, 5, 5, 5));
    w.Image(E::kEdit, state, Png(12, 12, Edit(state)), QMargins(4, 4, 4, 4));
    w.Image(E::kScrollThumbH, state, Png(24, 17, Thumb(true, state)), QMargins(6, 6, 6, 6));
    w.Image(E::kScrollThumbV, state, Png(17, 24, Thumb(false, state)), QMargins(6, 6, 6, 6));
    w.Image(E::kScrollButton, state, Png(17, 17, ScrollButton(state)), QMargins(5, 5, 5, 5));
  }
  // From here on, elements get only the states their painters tell apart: enabled and disabled for
  // the group box, a single image for the pane, bars and tracks.
  w.Image(E::kGroupBox, S::kNormal, Png(16, 16, GroupBox(true)), QMargins(6, 6, 6, 6));
  w.Image(E::kGroupBox, S::kDisabled, Png(16, 16, GroupBox(false)), QMargins(6, 6, 6, 6));
  w.Image(E::kTabPane, S::kNormal, Png(16, 16, TabPane()), QMargins(5, 5, 5, 5));
  w.Image(E::kStatusBar, S::kNormal, Png(8, 22, StatusBar()), QMargins(0, 3, 0, 3));
  w.Image(E::kStatusPanel, S::kNormal, Png(8, 20, StatusPanel()), QMargins(0, 4, 3, 4));
  w.Image(E::kScrollTrackH, S::kNormal, Png(8, 17, Track(true)), QMargins(0, 2, 0, 2));
  w.Image(E::kScrollTrackV, S::kNormal, Png(17, 8, Track(false)), QMargins(2, 0, 2, 0));
  w.Image(E::kMenu, S::kNormal, Png(40, 16, Menu()), QMargins(34, 4, 4, 4));
  w.Image(E::kMenuHighlight, S::kNormal, Png(16, 16, MenuHighlight()), QMargins(5, 5, 5, 5));
  const struct {
    E element;
    Glyph glyph;
  } icons[] = {{E::kMenuIconRestore, Glyph::kRestore},
               {E::kMenuIconMaximize, Glyph::kMaximize},
               {E::kMenuIconMinimize, Glyph::kMinimize},
               {E::kMenuIconClose, Glyph::kClose}};
  for (const auto& icon : icons) {
    w.Image(icon.element, S::kNormal, Png(16, 16, MenuIcon(icon.glyph, true)), none);
    w.Image(icon.element, S::kDisabled, Png(16, 16, MenuIcon(icon.glyph, false)), none);
  }
  w.Image(E::kHint, S::kNormal, Png(12, 12, Hint()), QMargins(4, 4, 4, 4));

  // Reading the stream back with the parser catches a skin it would reject while it is being
  // built, and reports the error with its offset.
  const QByteArray stream = w.Stream();
  const SkinParseResult check = ParseSkinStream(
      {reinterpret_cast<const std::byte*>(stream.constData()), static_cast<std::size_t>(stream.size())});
  if (check.error != SkinError::kNone) {
    std::fprintf(stderr, "the skin does not parse: %s at %zu\n", SkinErrorName(check.error), check.offset);
    return 1;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  // The write is tried only if the file opened, and a count below the stream's size is treated as
  // failure too.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(stream) != stream.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %lld bytes, %d records\n", argv[1], static_cast<long long>(stream.size()),
              w.RecordCount());
  return 0;
}
